// The robots configuration of an asset: per robot, the PDU channels it
// writes and reads. Plain values built from the asset's JSON file.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

struct PduReader {
    std::string type;
    std::string org_name;
    std::string name;
    int32_t channel_id = 0;
    int32_t pdu_size = 0;
    int32_t write_cycle = 0;
};

// The integer fields stand in another order than PduReader's on purpose:
// write_cycle comes first.
struct PduWriter {
    std::string type;
    std::string org_name;
    std::string name;
    int32_t write_cycle = 0;
    int32_t channel_id = 0;
    int32_t pdu_size = 0;
    std::string method_type;
};

struct Robot {
    std::string name;
    std::vector<PduReader> pdu_readers;
    std::vector<PduWriter> pdu_writers;
};

// A configuration number that is no whole number within the signed 32-bit
// range. Reported on the same path as the JSON library's own errors.
class TavoConfigNumberError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Read one entry, key by key; the first missing key or value of the wrong
// type raises the JSON library's error, a number out of range
// TavoConfigNumberError.
PduReader create_reader(const nlohmann::json &entry);
PduWriter create_writer(const nlohmann::json &entry);

// Builds the robots of the parsed document held in the asset context. Under
// the plant model the file's writer lists are this asset's writers; under
// any other model the roles swap. Raises what create_reader and
// create_writer raise; robots finished before an error stay.
void tavo_asset_impl_load_robots(bool is_plant);
