// The hub core as the asset runtime and the conductor see it: the three
// controller interfaces and the process-wide entry functions that hand them
// out. The first entry function a process calls decides its role: after
// tavo::init the process is the master; when tavo::create_partaker or
// tavo::get_simevent_controller comes first, it opens the segments of a
// running master.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavo/data/tavo_master_data_layout.h"

namespace tavo {

class ITavoAssetController {
public:
    virtual ~ITavoAssetController() = default;
    virtual bool asset_register(const std::string &asset_name,
                                tavo::data::TavoAssetEventCallbacks &callbacks) = 0;
    virtual bool asset_register_polling(const std::string &asset_name) = 0;
    virtual TavoAssetEvent asset_get_event(const std::string &asset_name) = 0;
    virtual bool asset_unregister(const std::string &asset_name) = 0;
    virtual void notify_simtime(const std::string &asset_name, int64_t time_usec) = 0;
    virtual int64_t get_world_time() = 0;
    virtual bool start_feedback(const std::string &asset_name, bool result) = 0;
    virtual bool stop_feedback(const std::string &asset_name, bool result) = 0;
    virtual bool reset_feedback(const std::string &asset_name, bool result) = 0;
    virtual bool create_pdu_channel(int channel_id, size_t pdu_size) = 0;
    virtual bool create_pdu_lchannel(const std::string &robo_name, int channel_id,
                                     size_t pdu_size) = 0;
    virtual int get_channel_id(const std::string &robo_name, int channel_id) = 0;
    virtual bool is_pdu_dirty(const std::string &asset_name, const std::string &robo_name,
                              int channel_id) = 0;
    virtual bool write_pdu(const std::string &asset_name, const std::string &robo_name,
                           int channel_id, const void *pdu_data, size_t len) = 0;
    virtual bool read_pdu(const std::string &asset_name, const std::string &robo_name,
                          int channel_id, void *pdu_data, size_t len) = 0;
    virtual void notify_read_pdu_done(const std::string &asset_name) = 0;
    virtual void notify_write_pdu_done(const std::string &asset_name) = 0;
    virtual bool is_pdu_sync_mode(const std::string &asset_name) = 0;
    virtual bool is_simulation_mode() = 0;
    virtual bool is_pdu_created() = 0;
    virtual bool write_pdu_nosync(const std::string &robo_name, int channel_id,
                                  const void *pdu_data, size_t len) = 0;
    virtual bool read_pdu_nosync(const std::string &robo_name, int channel_id, void *pdu_data,
                                 size_t len) = 0;
};

class ITavoSimulationEventController {
public:
    virtual ~ITavoSimulationEventController() = default;
    virtual TavoSimulationState state() = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual bool reset() = 0;
    virtual bool get_asset_names(std::vector<std::shared_ptr<std::string>> &asset_names) = 0;
    virtual int32_t get_channel_id(const std::string &robo_name, int32_t channel_id) = 0;
    virtual bool write_pdu(int32_t channel_id, const void *pdu_data, uint64_t len) = 0;
    virtual bool read_pdu(int32_t channel_id, void *pdu_data, uint64_t len) = 0;
    virtual int64_t pdu_size(int32_t channel_id) = 0;
    virtual void print_master_data() = 0;
    virtual void print_memory_log() = 0;
};

class ITavoMasterController {
public:
    virtual ~ITavoMasterController() = default;
    virtual bool execute() = 0;
    virtual void set_time_config(int64_t max_delay_usec, int64_t delta_usec) = 0;
    virtual int64_t get_max_delay_usec() = 0;
    virtual int64_t get_delta_usec() = 0;
};

bool init();
std::shared_ptr<ITavoAssetController> create_partaker();
// The hub configuration's path, relative to the working directory, as this
// system spells it.
const char *hub_config_path();
// A process that only looks at a run (its state, its record, its log) turns
// its own shared-log entries off before its first entry function, so that
// watching leaves the log as it was. On at the start of every process.
void set_shared_log_entries(bool on);
std::shared_ptr<ITavoMasterController> create_master();
std::shared_ptr<ITavoSimulationEventController> get_simevent_controller();
void destroy();

}  // namespace tavo
