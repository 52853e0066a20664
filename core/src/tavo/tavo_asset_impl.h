// The asset controller: how an asset process uses the shared master data.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    // The slot of the asset of that name that this process registered in
    // the run it joined, or -1. The slot found last is tried first: the step
    // loop asks for the same name on every attempt, and a slot changes hands
    // only between runs.
    int32_t asset_id(const std::string &asset_name);
    // A registration (of this process) now holds the slot: what was kept
    // about its earlier occupant no longer holds.
    void slot_taken(int32_t id);
    void forget_slot(int32_t id);
    // The ended processes that the table names as earlier holders of
    // asset_name, taken before a registration under that name: the
    // channels they declared pass to the registered asset's process.
    std::vector<uint32_t> ended_predecessors_of(const std::string &asset_name);
    // Those of the registration that succeeded last (none after a refusal).
    void set_predecessors(std::vector<uint32_t> found);
    // The real channel of (robot, logical id). When the pair was not
    // declared: the logical id itself where that real id holds a channel
    // made by real id (or lies outside the table, for the transfer to
    // refuse); otherwise -1, since the channel there is another robot's.
    int real_channel(tavo::data::TavoPduData &pdu, const std::string &robo_name, int channel_id);
    bool feedback(const std::string &asset_name, bool result, TavoSimulationState expected);

    std::shared_ptr<tavo::data::TavoMasterData> master_data_;
    std::shared_ptr<tavo::core::rpc::TavoInternalRpc> rpc_;
    // rpc_ is replaced on the asset's thread and stopped on the master's.
    std::mutex rpc_mutex_;
    // Reports of an unchanged own time since the process started. Counted
    // without a locked instruction: a lost count only shifts a refresh.
    std::atomic<uint32_t> unchanged_reports_{0};
    std::atomic<int32_t> last_slot_{-1};
    // What ended_predecessors_of found for this controller's last
    // registration.
    std::mutex predecessors_mutex_;
    std::vector<uint32_t> ended_predecessors_;
    // Per slot, what this process last stored there: the own time, and the
    // contact time. Comparing with these, not with the shared fields, keeps
    // the step loop from reading back a line that the master and, for the
    // slots that share one, another asset are pulling away.
    std::atomic<int64_t> reported_time_[TAVO_DATA_MAX_ASSET_NUM];
    std::atomic<int64_t> reported_contact_[TAVO_DATA_MAX_ASSET_NUM];
};

}  // namespace tavo
