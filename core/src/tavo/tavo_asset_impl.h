// The asset controller: how an asset process uses the shared master data.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "tavo/core/rpc/tavo_internal_rpc.h"
#include "tavo/data/tavo_master_data.h"
#include "tavo/tavo_core.h"

namespace tavo {

// Test seam: when set, asset_register calls it with the slot just allocated,
// before the slot's event delivery is set up.
extern void (*asset_register_allocated_hook)(int32_t asset_id);

class TavoAssetControllerImpl : public ITavoAssetController {
public:
    explicit TavoAssetControllerImpl(std::shared_ptr<tavo::data::TavoMasterData> master_data);
    ~TavoAssetControllerImpl() override;

    // Refused while the asset that this controller registered with callbacks
    // is still registered: one controller delivers for one such asset.
    bool asset_register(const std::string &asset_name,
                        tavo::data::TavoAssetEventCallbacks &callbacks) override;
    bool asset_register_polling(const std::string &asset_name) override;
    TavoAssetEvent asset_get_event(const std::string &asset_name) override;
    bool asset_unregister(const std::string &asset_name) override;
    void notify_simtime(const std::string &asset_name, int64_t time_usec) override;
    int64_t get_world_time() override;
    bool start_feedback(const std::string &asset_name, bool result) override;
    bool stop_feedback(const std::string &asset_name, bool result) override;
    bool reset_feedback(const std::string &asset_name, bool result) override;
    bool create_pdu_channel(int channel_id, size_t pdu_size) override;
    bool create_pdu_lchannel(const std::string &robo_name, int channel_id,
                             size_t pdu_size) override;
    int get_channel_id(const std::string &robo_name, int channel_id) override;
    bool is_pdu_dirty(const std::string &asset_name, const std::string &robo_name,
                      int channel_id) override;
    bool write_pdu(const std::string &asset_name, const std::string &robo_name, int channel_id,
                   const void *pdu_data, size_t len) override;
    bool read_pdu(const std::string &asset_name, const std::string &robo_name, int channel_id,
                  void *pdu_data, size_t len) override;
    void notify_read_pdu_done(const std::string &asset_name) override;
    void notify_write_pdu_done(const std::string &asset_name) override;
    bool is_pdu_sync_mode(const std::string &asset_name) override;
    bool is_simulation_mode() override;
    bool is_pdu_created() override;
    bool write_pdu_nosync(const std::string &robo_name, int channel_id, const void *pdu_data,
                          size_t len) override;
    bool read_pdu_nosync(const std::string &robo_name, int channel_id, void *pdu_data,
                         size_t len) override;

private:
    // The slot of the registered asset of that name, or -1.
    int32_t asset_id(const std::string &asset_name);
    // The real channel of (robot, logical id); the logical id itself when
    // the pair was not declared.
    int real_channel(tavo::data::TavoPduData &pdu, const std::string &robo_name, int channel_id);
    bool feedback(const std::string &asset_name, bool result, TavoSimulationState expected);

    std::shared_ptr<tavo::data::TavoMasterData> master_data_;
    std::shared_ptr<tavo::core::rpc::TavoInternalRpc> rpc_;
    // rpc_ is replaced on the asset's thread and stopped on the master's.
    std::mutex rpc_mutex_;
    // Reports of an unchanged own time since the process started.
    std::atomic<uint32_t> unchanged_reports_{0};
};

}  // namespace tavo
