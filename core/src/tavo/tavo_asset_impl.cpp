#include "tavo/tavo_asset_impl.h"

#include <cstdint>

#include "tavo/core/context/tavo_context.h"
#include "tavo/tavo_log.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_shared_access.h"

namespace tavo {

using tavo::core::rpc::EventHandler;
using tavo::core::rpc::TavoInternalRpc;
using tavo::data::TavoMasterData;

namespace {
// A contact time this old is as good as a fresh one against the master's
// 30-second limit.
constexpr int64_t kContactGrainUsec = 1000;

// The callback values are addresses of functions of the registering process,
// which is this one.
EventHandler handler_at(uint64_t address) {
    if (address == 0) return EventHandler();
    return reinterpret_cast<void (*)()>(uintptr_t(address));
}
}  // namespace

void (*asset_register_allocated_hook)(int32_t asset_id) = nullptr;

TavoAssetControllerImpl::TavoAssetControllerImpl(std::shared_ptr<TavoMasterData> master_data)
    : master_data_(std::move(master_data)) {
    for (int32_t id = 0; id < TAVO_DATA_MAX_ASSET_NUM; ++id) forget_slot(id);
}

// Event delivery ends first: a handler still running on the proxy thread
// may be using this controller.
TavoAssetControllerImpl::~TavoAssetControllerImpl() {
    rpc_.reset();
    master_data_.reset();
}

int32_t TavoAssetControllerImpl::asset_id(const std::string &asset_name) {
    if (master_data_->layout() == nullptr) return -1;
    // A slot counts only in the run that this process joined, and only
    // while this process holds it: a process paused past its master's end
    // must not answer or write for the next master's run, nor for an asset
    // of its name that registered after its own slot was freed (a time-out).
    if (!master_data_->is_joined_master_current()) return -1;
    int32_t kept = last_slot_.load(std::memory_order_relaxed);
    // A slot changes hands only while the simulation is stopped or in error,
    // so while it runs the kept slot is still this process's: the step loop
    // then does without reading the slot's event entry, whose line the
    // master is reading on every cycle.
    if (master_data_->is_asset_named(kept, asset_name) &&
        (tavo::shared::load(&master_data_->ref_state_nolock()) == TavoSim_Running ||
         master_data_->is_asset_of_this_process(kept))) {
        return kept;
    }
    auto *asset = master_data_->find_asset(asset_name);
    if (asset == nullptr) return -1;
    int32_t id = int32_t(asset - master_data_->layout()->assets);
    if (!master_data_->is_asset_of_this_process(id)) return -1;
    last_slot_.store(id, std::memory_order_relaxed);
    return id;
}

// Nothing stored yet: the next report stores both times.
void TavoAssetControllerImpl::forget_slot(int32_t id) {
    reported_time_[id].store(INT64_MIN, std::memory_order_relaxed);
    reported_contact_[id].store(INT64_MIN, std::memory_order_relaxed);
}

void TavoAssetControllerImpl::slot_taken(int32_t id) {
    if (id < 0 || id >= TAVO_DATA_MAX_ASSET_NUM) return;
    forget_slot(id);
    last_slot_.store(id, std::memory_order_relaxed);
}

bool TavoAssetControllerImpl::asset_register(const std::string &asset_name,
                                             tavo::data::TavoAssetEventCallbacks &callbacks) {
    std::shared_ptr<TavoInternalRpc> previous;
    {
        std::lock_guard<std::mutex> guard(rpc_mutex_);
        if (rpc_ && rpc_->owns_slot()) {
            // Replacing it would stop a delivery whose asset is still
            // registered.
            TAVO_LOG_ERROR("can not registered: asset: %s", asset_name.c_str());
            return false;
        }
        previous = rpc_;
    }
    // The earlier delivery's asset is gone; its thread must not take a wake
    // meant for the new registration.
    if (previous) previous->stop();
    previous.reset();

    // Staged first: an event published in this process once the slot is
    // visible, before the delivery below is started, still finds its
    // handler. The map's order (start, stop, reset) is that of registration.
    const tavo::core::rpc::EventHandlers handlers = {
        {TavoAssetEvent_Start, handler_at(callbacks.start)},
        {TavoAssetEvent_Stop, handler_at(callbacks.stop)},
        {TavoAssetEvent_Reset, handler_at(callbacks.reset)}};
    tavo::core::rpc::StagedHandlers staged(asset_name, handlers);
    auto predecessors = ended_predecessors_of(asset_name);
    int32_t id = master_data_->alloc_asset(asset_name, 1, &callbacks);
    set_predecessors(id < 0 ? decltype(predecessors)() : std::move(predecessors));
    if (id < 0) {
        TAVO_LOG_ERROR("can not registered: asset: %s", asset_name.c_str());
        return false;
    }
    slot_taken(id);
    if (asset_register_allocated_hook) asset_register_allocated_hook(id);
    TAVO_LOG_INFO("registered: asset: %s", asset_name.c_str());
    auto rpc = std::make_shared<TavoInternalRpc>(id, master_data_);
    for (const auto &h : handlers) rpc->register_callback(h.first, h.second);
    {
        std::lock_guard<std::mutex> guard(rpc_mutex_);
        previous = rpc_;
        rpc_ = rpc;
    }
    previous.reset();
    rpc->start();
    return true;
}

bool TavoAssetControllerImpl::asset_register_polling(const std::string &asset_name) {
    auto predecessors = ended_predecessors_of(asset_name);
    int32_t id = master_data_->alloc_asset(asset_name, 1, nullptr);
    set_predecessors(id < 0 ? decltype(predecessors)() : std::move(predecessors));
    if (id < 0) {
        TAVO_LOG_ERROR("can not registered: asset: %s", asset_name.c_str());
        return false;
    }
    slot_taken(id);
    TAVO_LOG_INFO("registered: asset: %s", asset_name.c_str());
    return true;
}

TavoAssetEvent TavoAssetControllerImpl::asset_get_event(const std::string &asset_name) {
    auto *entry = master_data_->get_asset_event(asset_id(asset_name));
    if (entry == nullptr) return TavoAssetEvent_Error;
    return TavoAssetEvent(tavo::shared::load(&entry->event));
}

bool TavoAssetControllerImpl::asset_unregister(const std::string &asset_name) {
    bool ok = master_data_->free_asset(asset_name);
    if (!ok) {
        TAVO_LOG_ERROR("can not unregistered: asset: %s", asset_name.c_str());
        return false;
    }
    TAVO_LOG_INFO("unregistered: asset: %s", asset_name.c_str());
    std::shared_ptr<TavoInternalRpc> rpc;
    {
        std::lock_guard<std::mutex> guard(rpc_mutex_);
        rpc = rpc_;
    }
    // Only the delivery of the asset just freed ends; the master's
    // controller also frees other processes' assets that timed out.
    if (rpc && !rpc->owns_slot()) rpc->stop();
    return true;
}

void TavoAssetControllerImpl::notify_simtime(const std::string &asset_name, int64_t time_usec) {
    int32_t id = asset_id(asset_name);
    auto *entry = master_data_->get_asset_event(id);
    if (entry == nullptr) return;
    // The step loop reports on every attempt while it waits for the world
    // clock. Storing an unchanged time would only pull the entry's cache line
    // away from the master on each attempt, and the contact time needs no
    // microsecond freshness against a 30-second limit: look at the clock
    // when the time moves (a step may take long), and otherwise on every
    // 256th report. The time goes first and the clock is read while the
    // master takes it in; a contact time that this process stored itself
    // less than kContactGrainUsec ago is left as it is, since a second store
    // right after the first would pull the line back from the master that is
    // reading it.
    bool moved = reported_time_[id].load(std::memory_order_relaxed) != time_usec;
    if (moved) {
        tavo::shared::store(&entry->ctime, time_usec);
        reported_time_[id].store(time_usec, std::memory_order_relaxed);
    } else {
        uint32_t n = unchanged_reports_.load(std::memory_order_relaxed) + 1;
        unchanged_reports_.store(n, std::memory_order_relaxed);
        if ((n & 0xff) != 0) return;
    }
    int64_t now = get_clock_usec();
    int64_t mine = reported_contact_[id].load(std::memory_order_relaxed);
    bool fresh = moved && mine != INT64_MIN && now >= mine && now - mine < kContactGrainUsec &&
                 tavo::shared::load(&entry->update_time) == mine;
    if (!fresh) {
        tavo::shared::store(&entry->update_time, now);
        reported_contact_[id].store(now, std::memory_order_relaxed);
    }
}

int64_t TavoAssetControllerImpl::get_world_time() {
    return tavo::shared::load(&master_data_->ref_time_nolock().current_usec);
}

bool TavoAssetControllerImpl::start_feedback(const std::string &asset_name, bool result) {
    TAVO_LOG_INFO("start feedbak: asset: %s %d", asset_name.c_str(), result ? 1 : 0);
    return feedback(asset_name, result, TavoSim_Starting);
}

bool TavoAssetControllerImpl::stop_feedback(const std::string &asset_name, bool result) {
    TAVO_LOG_INFO("stop feedbak: asset: %s %d", asset_name.c_str(), result ? 1 : 0);
    return feedback(asset_name, result, TavoSim_Stopping);
}

bool TavoAssetControllerImpl::reset_feedback(const std::string &asset_name, bool result) {
    TAVO_LOG_INFO("reset feedbak: asset: %s %d", asset_name.c_str(), result ? 1 : 0);
    return feedback(asset_name, result, TavoSim_Resetting);
}

bool TavoAssetControllerImpl::feedback(const std::string &asset_name, bool result,
                                       TavoSimulationState expected) {
    if (master_data_->layout() == nullptr) return false;
    bool answer = false;
    tavo::data::TavoMasterLockScope held(*master_data_);
    if (!held.held()) return false;
    int32_t state = tavo::shared::load(&master_data_->ref_state_nolock());
    auto *entry = master_data_->get_asset_event(asset_id(asset_name));
    if (entry != nullptr) {
        tavo::shared::store(&entry->update_time, get_clock_usec());
        answer = state == expected;
        tavo::shared::store(&entry->event_feedback, answer && result);
        tavo::shared::store(&entry->event, int32_t(TavoAssetEvent_None));
    }
    return answer;
}

bool TavoAssetControllerImpl::create_pdu_channel(int channel_id, size_t pdu_size) {
    TAVO_LOG_INFO("create pdu channel: channel_id= %d pdu_size=%ld", channel_id, long(pdu_size));
    auto pdu = master_data_->get_pdu_data();
    return pdu && pdu->create_channel(channel_id, pdu_size);
}

bool TavoAssetControllerImpl::create_pdu_lchannel(const std::string &robo_name, int channel_id,
                                                  size_t pdu_size) {
    TAVO_LOG_INFO("create pdu lchannel: robo_name=%s channel_id= %d pdu_size=%ld",
                  robo_name.c_str(), channel_id, long(pdu_size));
    auto pdu = master_data_->get_pdu_data();
    if (!pdu) return false;
    std::vector<uint32_t> predecessors;
    {
        std::lock_guard<std::mutex> guard(predecessors_mutex_);
        predecessors = ended_predecessors_;
    }
    return pdu->create_lchannel(robo_name, channel_id, pdu_size, predecessors);
}

// A slot keeps its name and pid when it is freed or reclaimed, until a
// registration takes it, which may be the caller's: read them before it, under
// the lock so that no entry is read half written. An earlier holder that still
// runs (paused past its time-out, say) may yet write its channels.
std::vector<uint32_t> TavoAssetControllerImpl::ended_predecessors_of(
    const std::string &asset_name) {
    std::vector<uint32_t> found;
    tavo::data::TavoMasterDataLayout *r = master_data_->layout();
    const uint32_t self = tavo::core::context::TavoContext().get_pid();
    if (r == nullptr) return found;
    tavo::data::TavoMasterLockScope held(*master_data_);
    for (int32_t i = 0; held.held() && i < TAVO_DATA_MAX_ASSET_NUM; ++i) {
        uint32_t pid = tavo::shared::load(&r->assets_ev[i].pid);
        if (pid == 0 || pid == self) continue;
        if (*tavo::utils::tavo_fixed2string(r->assets[i].name) != asset_name) continue;
        if (!master_data_->is_asset_alive(i)) found.push_back(pid);
    }
    return found;
}

void TavoAssetControllerImpl::set_predecessors(std::vector<uint32_t> found) {
    std::lock_guard<std::mutex> guard(predecessors_mutex_);
    ended_predecessors_ = std::move(found);
}

int TavoAssetControllerImpl::get_channel_id(const std::string &robo_name, int channel_id) {
    auto pdu = master_data_->get_pdu_data();
    return pdu ? pdu->get_channel_id(robo_name, channel_id) : -1;
}

int TavoAssetControllerImpl::real_channel(tavo::data::TavoPduData &pdu,
                                          const std::string &robo_name, int channel_id) {
    int real = pdu.get_channel_id(robo_name, channel_id);
    if (real != -1) return real;
    bool in_table = channel_id >= 0 && channel_id < TAVO_PDU_CHANNEL_MAX;
    return !in_table || pdu.is_unnamed_channel(channel_id) ? channel_id : -1;
}

// The PDU data lives as long as the master data that this controller holds;
// the per-step calls below use it without taking a reference each time.
bool TavoAssetControllerImpl::is_pdu_dirty(const std::string &asset_name,
                                           const std::string &robo_name, int channel_id) {
    int32_t id = asset_id(asset_name);
    auto *pdu = master_data_->pdu_data();
    if (id < 0 || !pdu) return false;
    int real = real_channel(*pdu, robo_name, channel_id);
    return real != -1 && pdu->is_pdu_dirty(id, real);
}

bool TavoAssetControllerImpl::write_pdu(const std::string &asset_name, const std::string &robo_name,
                                        int channel_id, const void *pdu_data, size_t len) {
    int32_t id = asset_id(asset_name);
    auto *pdu = master_data_->pdu_data();
    if (id < 0 || !pdu) return false;
    int real = real_channel(*pdu, robo_name, channel_id);
    return real != -1 && pdu->write_pdu(real, pdu_data, len);
}

bool TavoAssetControllerImpl::read_pdu(const std::string &asset_name, const std::string &robo_name,
                                       int channel_id, void *pdu_data, size_t len) {
    int32_t id = asset_id(asset_name);
    auto *pdu = master_data_->pdu_data();
    if (id < 0 || !pdu) return false;
    int real = real_channel(*pdu, robo_name, channel_id);
    return real != -1 && pdu->read_pdu(id, real, pdu_data, len);
}

void TavoAssetControllerImpl::notify_read_pdu_done(const std::string &asset_name) {
    int32_t id = asset_id(asset_name);
    auto *pdu = master_data_->pdu_data();
    if (id >= 0 && pdu) pdu->notify_read_pdu_done(id);
}

void TavoAssetControllerImpl::notify_write_pdu_done(const std::string &asset_name) {
    int32_t id = asset_id(asset_name);
    auto *pdu = master_data_->pdu_data();
    if (id >= 0 && pdu) pdu->notify_write_pdu_done(id);
}

bool TavoAssetControllerImpl::is_pdu_sync_mode(const std::string &asset_name) {
    auto *pdu = master_data_->pdu_data();
    // The step loop asks on every attempt; in simulation mode the answer
    // needs no slot.
    if (pdu == nullptr || pdu->is_simulation_mode()) return false;
    int32_t id = asset_id(asset_name);
    return id >= 0 && pdu->is_pdu_sync_mode(id);
}

bool TavoAssetControllerImpl::is_simulation_mode() {
    auto *pdu = master_data_->pdu_data();
    return pdu && pdu->is_simulation_mode();
}

bool TavoAssetControllerImpl::is_pdu_created() {
    auto *pdu = master_data_->pdu_data();
    return pdu && pdu->is_pdu_created();
}

bool TavoAssetControllerImpl::write_pdu_nosync(const std::string &robo_name, int channel_id,
                                               const void *pdu_data, size_t len) {
    auto pdu = master_data_->get_pdu_data();
    if (!pdu) return false;
    int real = pdu->get_channel_id(robo_name, channel_id);
    return real != -1 && pdu->write_pdu_nosync(real, pdu_data, len);
}

bool TavoAssetControllerImpl::read_pdu_nosync(const std::string &robo_name, int channel_id,
                                              void *pdu_data, size_t len) {
    auto pdu = master_data_->get_pdu_data();
    if (!pdu) return false;
    int real = pdu->get_channel_id(robo_name, channel_id);
    return real != -1 && pdu->read_pdu_nosync(real, pdu_data, len);
}

}  // namespace tavo
