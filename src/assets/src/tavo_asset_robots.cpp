#include "tavo_asset_robots.h"

#include <cmath>
#include <limits>

#include "tavo_asset_impl.h"

namespace {

// The library's own conversion to int would wrap a large number and cut a
// fraction silently; a size or channel taken that way would name another
// channel or turn negative on its way to the core.
int32_t get_int32(const nlohmann::json &entry, const char *key) {
    const nlohmann::json &v = entry.at(key);
    if (!v.is_number()) {
        // The library's own line for a value of the wrong type; its
        // conversion would take a boolean for 0 or 1.
        throw nlohmann::json::type_error::create(
            302, std::string("type must be number, but is ") + v.type_name(), &v);
    }
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    bool fits = false;
    if (v.is_number_unsigned()) {
        fits = v.get<uint64_t>() <= static_cast<uint64_t>(hi);
    } else if (v.is_number_integer()) {
        int64_t n = v.get<int64_t>();
        fits = n >= lo && n <= hi;
    } else {
        double d = v.get<double>();
        fits = std::isfinite(d) && d == std::trunc(d) && d >= static_cast<double>(lo) &&
               d <= static_cast<double>(hi);
    }
    if (!fits) {
        throw TavoConfigNumberError(std::string("\"") + key + "\" is " + v.dump() +
                                    ", not a whole number in the signed 32-bit range");
    }
    return v.is_number_float() ? static_cast<int32_t>(v.get<double>()) : v.get<int32_t>();
}

}  // namespace

PduReader create_reader(const nlohmann::json &entry) {
    PduReader r;
    r.type = entry.at("type").get<std::string>();
    r.org_name = entry.at("org_name").get<std::string>();
    r.name = entry.at("name").get<std::string>();
    r.channel_id = get_int32(entry, "channel_id");
    r.pdu_size = get_int32(entry, "pdu_size");
    r.write_cycle = get_int32(entry, "write_cycle");
    return r;
}

PduWriter create_writer(const nlohmann::json &entry) {
    PduWriter w;
    w.type = entry.at("type").get<std::string>();
    w.org_name = entry.at("org_name").get<std::string>();
    w.name = entry.at("name").get<std::string>();
    w.write_cycle = get_int32(entry, "write_cycle");
    w.channel_id = get_int32(entry, "channel_id");
    w.pdu_size = get_int32(entry, "pdu_size");
    w.method_type = entry.at("method_type").get<std::string>();
    return w;
}

void tavo_asset_impl_load_robots(bool is_plant) {
    const nlohmann::json &doc = tavo_asset_instance.param;
    // at() on a document that is no object raises the library's type error,
    // as a robot or entry that is no object does below.
    if (!doc.is_object()) {
        (void)doc.at("robots");
    }
    auto it = doc.find("robots");
    if (it == doc.end()) {
        return;
    }
    const nlohmann::json &robots = *it;
    if (!robots.is_array()) {
        (void)robots.at(0);
    }
    struct ListRole {
        const char *key;
        bool file_writer;
    };
    static const ListRole lists[] = {
        {"shm_pdu_writers", true},
        {"rpc_pdu_writers", true},
        {"shm_pdu_readers", false},
        {"rpc_pdu_readers", false},
    };
    for (const nlohmann::json &element : robots) {
        Robot robot;
        robot.name = element.at("name").get<std::string>();
        for (const ListRole &list : lists) {
            auto lit = element.find(list.key);
            if (lit == element.end()) {
                continue;
            }
            const nlohmann::json &entries = *lit;
            if (!entries.is_array()) {
                (void)entries.at(0);
            }
            // The plant writes what the file lists as writers; every other
            // model writes what it lists as readers.
            bool as_writer = (list.file_writer == is_plant);
            for (const nlohmann::json &entry : entries) {
                if (as_writer) {
                    robot.pdu_writers.push_back(create_writer(entry));
                } else {
                    robot.pdu_readers.push_back(create_reader(entry));
                }
            }
        }
        tavo_asset_instance.robots.push_back(std::move(robot));
    }
}
