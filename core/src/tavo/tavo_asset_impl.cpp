#include "tavo/tavo_asset_impl.h"

#include <cstdint>

#include "tavo/tavo_log.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_shared_access.h"

namespace tavo {

using tavo::core::rpc::EventHandler;
using tavo::core::rpc::TavoInternalRpc;
using tavo::data::TavoMasterData;

namespace {
// The callback values are addresses of functions of the registering process,
// which is this one.
EventHandler handler_at(uint64_t address) {
    if (address == 0) return EventHandler();
    return reinterpret_cast<void (*)()>(uintptr_t(address));
}
}  // namespace

TavoAssetControllerImpl::TavoAssetControllerImpl(std::shared_ptr<TavoMasterData> master_data)
    : master_data_(std::move(master_data)) {}

// Event delivery ends first: a handler still running on the proxy thread
// may be using this controller.
TavoAssetControllerImpl::~TavoAssetControllerImpl() {
    rpc_.reset();
    master_data_.reset();
}

int32_t TavoAssetControllerImpl::asset_id(const std::string &asset_name) {
    if (master_data_->layout() == nullptr) return -1;
    auto *asset = master_data_->find_asset(asset_name);
    if (asset == nullptr) return -1;
    return int32_t(asset - master_data_->layout()->assets);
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

    int32_t id = master_data_->alloc_asset(asset_name, 1, &callbacks);
    if (id < 0) {
        TAVO_LOG_ERROR("can not registered: asset: %s", asset_name.c_str());
        return false;
    }
    TAVO_LOG_INFO("registered: asset: %s", asset_name.c_str());
    auto rpc = std::make_shared<TavoInternalRpc>(id, master_data_);
    rpc->register_callback(TavoAssetEvent_Start, handler_at(callbacks.start));
    rpc->register_callback(TavoAssetEvent_Stop, handler_at(callbacks.stop));
    rpc->register_callback(TavoAssetEvent_Reset, handler_at(callbacks.reset));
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
    int32_t id = master_data_->alloc_asset(asset_name, 1, nullptr);
    if (id < 0) {
        TAVO_LOG_ERROR("can not registered: asset: %s", asset_name.c_str());
        return false;
    }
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
    auto *entry = master_data_->get_asset_event(asset_id(asset_name));
    if (entry == nullptr) return;
    // The step loop reports on every attempt while it waits for the world
    // clock. Storing an unchanged time would only pull the entry's cache line
    // away from the master on each attempt, and the contact time needs no
    // microsecond freshness against a 30-second limit: refresh it when the
    // time moves, and otherwise on every 256th report.
    bool moved = tavo::shared::load(&entry->ctime) != time_usec;
    if (moved) tavo::shared::store(&entry->ctime, time_usec);
    if (moved || (++unchanged_reports_ & 0xff) == 0) {
        tavo::shared::store(&entry->update_time, get_clock_usec());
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
    master_data_->lock();
    int32_t state = tavo::shared::load(&master_data_->ref_state_nolock());
    auto *entry = master_data_->get_asset_event(asset_id(asset_name));
    if (entry != nullptr) {
        tavo::shared::store(&entry->update_time, get_clock_usec());
        answer = state == expected;
        tavo::shared::store(&entry->event_feedback, answer && result);
        tavo::shared::store(&entry->event, int32_t(TavoAssetEvent_None));
    }
    master_data_->unlock();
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
    return pdu && pdu->create_lchannel(robo_name, channel_id, pdu_size,
                                       master_data_->last_alloc_rejoined());
}

int TavoAssetControllerImpl::get_channel_id(const std::string &robo_name, int channel_id) {
    auto pdu = master_data_->get_pdu_data();
    return pdu ? pdu->get_channel_id(robo_name, channel_id) : -1;
}

int TavoAssetControllerImpl::real_channel(tavo::data::TavoPduData &pdu,
                                          const std::string &robo_name, int channel_id) {
    int real = pdu.get_channel_id(robo_name, channel_id);
    return real == -1 ? channel_id : real;
}

bool TavoAssetControllerImpl::is_pdu_dirty(const std::string &asset_name,
                                           const std::string &robo_name, int channel_id) {
    int32_t id = asset_id(asset_name);
    auto pdu = master_data_->get_pdu_data();
    if (id < 0 || !pdu) return false;
    return pdu->is_pdu_dirty(id, real_channel(*pdu, robo_name, channel_id));
}

bool TavoAssetControllerImpl::write_pdu(const std::string &asset_name,
                                        const std::string &robo_name, int channel_id,
                                        const void *pdu_data, size_t len) {
    int32_t id = asset_id(asset_name);
    auto pdu = master_data_->get_pdu_data();
    if (id < 0 || !pdu) return false;
    return pdu->write_pdu(real_channel(*pdu, robo_name, channel_id), pdu_data, len);
}

bool TavoAssetControllerImpl::read_pdu(const std::string &asset_name,
                                       const std::string &robo_name, int channel_id,
                                       void *pdu_data, size_t len) {
    int32_t id = asset_id(asset_name);
    auto pdu = master_data_->get_pdu_data();
    if (id < 0 || !pdu) return false;
    return pdu->read_pdu(id, real_channel(*pdu, robo_name, channel_id), pdu_data, len);
}

void TavoAssetControllerImpl::notify_read_pdu_done(const std::string &asset_name) {
    int32_t id = asset_id(asset_name);
    auto pdu = master_data_->get_pdu_data();
    if (id >= 0 && pdu) pdu->notify_read_pdu_done(id);
}

void TavoAssetControllerImpl::notify_write_pdu_done(const std::string &asset_name) {
    int32_t id = asset_id(asset_name);
    auto pdu = master_data_->get_pdu_data();
    if (id >= 0 && pdu) pdu->notify_write_pdu_done(id);
}

bool TavoAssetControllerImpl::is_pdu_sync_mode(const std::string &asset_name) {
    int32_t id = asset_id(asset_name);
    auto pdu = master_data_->get_pdu_data();
    return id >= 0 && pdu && pdu->is_pdu_sync_mode(id);
}

bool TavoAssetControllerImpl::is_simulation_mode() {
    auto pdu = master_data_->get_pdu_data();
    return pdu && pdu->is_simulation_mode();
}

bool TavoAssetControllerImpl::is_pdu_created() {
    auto pdu = master_data_->get_pdu_data();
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
