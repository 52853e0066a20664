#include "tavo/core/rpc/tavo_internal_rpc.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <list>
#include <mutex>
#include <string>

#include "tavo/core/context/tavo_context.h"
#include "tavo/tavo_log.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_core_config.h"
#include "tavo/utils/tavo_share/impl/tavo_sem_flock.h"
#include "tavo/utils/tavo_shared_access.h"
#include "tavo/utils/tavo_string.h"

namespace tavo::core::rpc {

using tavo::data::TavoMasterData;
using tavo::data::TavoMasterLockScope;

namespace {

using SemFunction = void (*)(int32_t sem_id, int32_t asset_id);

// Set once and then always to the same two values; atomics only so that
// threads reading them while another sets them is well defined.
std::atomic<SemFunction> wake_function{nullptr};
std::atomic<SemFunction> wait_function{nullptr};

void set_sem_functions() {
    // The configuration is read as at every entry into the core, but nothing
    // here depends on its content, so a broken one is no reason to fail a
    // registration or a delivery: it is reported, once per process, and the
    // semaphore file's functions serve as always.
    static std::atomic<bool> reported{false};
    nlohmann::json config;
    try {
        tavo::utils::load_core_config(config);
    } catch (const std::exception &e) {
        if (!reported.exchange(true)) {
            std::printf("JSON parsing error: %s\n", e.what());
            std::fflush(stdout);
        }
    }
    wake_function = &tavo::utils::sem::flock::asset_up;
    wait_function = &tavo::utils::sem::flock::asset_down;
}

void wake(int32_t sem_id, int32_t asset_id) {
    if (wake_function.load() == nullptr) set_sem_functions();
    wake_function.load()(sem_id, asset_id);
}

// This process's handlers per slot: the only handlers ever called for a
// slot in this process. Never destroyed, so controllers released during
// process exit still find it.
struct LocalHandlers {
    const TavoInternalRpc *owner = nullptr;
    std::shared_ptr<const EventHandlers> handlers;
};
struct Staged {
    uint64_t serial;
    std::string asset_name;
    std::shared_ptr<const EventHandlers> handlers;
};
struct HandlerTable {
    std::mutex mutex;
    LocalHandlers slots[TAVO_DATA_MAX_ASSET_NUM];
    std::list<Staged> staged;
    uint64_t next_serial = 0;
};
HandlerTable &handler_table() {
    static HandlerTable *table = new HandlerTable();
    return *table;
}

bool valid_slot(int32_t asset_id) { return asset_id >= 0 && asset_id < TAVO_DATA_MAX_ASSET_NUM; }

// The slot's handlers or, while its registration is still under way, the
// ones staged under its name.
EventHandler local_handler(int32_t asset_id, const std::string &name, TavoAssetEvent event) {
    if (!valid_slot(asset_id)) return EventHandler();
    HandlerTable &table = handler_table();
    std::lock_guard<std::mutex> guard(table.mutex);
    const EventHandlers *handlers = table.slots[asset_id].handlers.get();
    for (auto it = table.staged.begin(); handlers == nullptr && it != table.staged.end(); ++it) {
        if (it->asset_name == name) handlers = it->handlers.get();
    }
    if (handlers == nullptr) return EventHandler();
    auto it = handlers->find(event);
    return it == handlers->end() ? EventHandler() : it->second;
}

bool is_master_process(TavoMasterData &master_data) {
    return tavo::core::context::TavoContext().is_same(master_data.get_master_pid());
}

bool has_callbacks(const tavo::data::TavoAssetEntry &asset) {
    return tavo::shared::load(&asset.callbacks.start) != 0;
}

std::string asset_name(TavoMasterData &master_data, int32_t asset_id) {
    auto *asset = master_data.get_asset(asset_id);
    return asset ? *tavo::utils::tavo_fixed2string(asset->name) : std::string();
}

// The slot is registered, by this process, under that name.
bool held_by_this_process(TavoMasterData &master_data, int32_t asset_id, const std::string &name) {
    auto *entry = master_data.get_asset_event(asset_id);
    return entry != nullptr &&
           tavo::core::context::TavoContext().is_same(tavo::shared::load(&entry->pid)) &&
           asset_name(master_data, asset_id) == name;
}

}  // namespace

StagedHandlers::StagedHandlers(const std::string &asset_name, EventHandlers handlers) {
    auto shared = std::make_shared<const EventHandlers>(std::move(handlers));
    HandlerTable &table = handler_table();
    std::lock_guard<std::mutex> guard(table.mutex);
    serial_ = ++table.next_serial;
    table.staged.push_back(Staged{serial_, asset_name, std::move(shared)});
}

StagedHandlers::~StagedHandlers() {
    HandlerTable &table = handler_table();
    std::lock_guard<std::mutex> guard(table.mutex);
    table.staged.remove_if([this](const Staged &s) { return s.serial == serial_; });
}

// Shared by the object and its thread, so that a thread left running owns
// everything it may still touch.
struct TavoInternalRpc::Proxy {
    std::shared_ptr<const EventHandlers> handlers;
    std::shared_ptr<TavoMasterData> master_data;
    int32_t asset_id = -1;
    std::string asset_name;
    int32_t sem_id = -1;
    // stopping and in_handler change under mutex: a handler either begins
    // before stop has said so, and stop then waits for it, or not at all.
    std::mutex mutex;
    std::condition_variable handler_done;
    bool stopping = false;
    bool in_handler = false;
    std::atomic<bool> ended{false};  // the thread has left its loop and logged
};

namespace {
// How long stop() waits for the delivery thread to leave its wait. Past it
// the thread is stuck (on a semaphore file that no longer serves) and is
// left: it runs no handler any more. A handler that is running is waited
// for however long it takes, since what it uses may go once stop returns;
// that is said once the limit has passed.
constexpr int64_t kStopLimitUsec = 3000000;
}  // namespace

TavoInternalRpc::TavoInternalRpc(int32_t asset_id, std::shared_ptr<TavoMasterData> master_data)
    : asset_id_(asset_id), master_data_(std::move(master_data)) {
    if (master_data_) asset_name_ = asset_name(*master_data_, asset_id_);
}

TavoInternalRpc::~TavoInternalRpc() {
    stop();
    thread_.reset();
    master_data_.reset();
}

void TavoInternalRpc::register_callback(TavoAssetEvent event, EventHandler handler) {
    set_sem_functions();
    handlers_.emplace(event, std::move(handler));
}

void TavoInternalRpc::start() {
    if (thread_ || !master_data_) return;
    auto handlers = std::make_shared<const EventHandlers>(handlers_);
    if (valid_slot(asset_id_)) {
        HandlerTable &table = handler_table();
        std::lock_guard<std::mutex> guard(table.mutex);
        table.slots[asset_id_] = LocalHandlers{this, handlers};
    }
    // The master process delivers to its own assets directly.
    if (is_master_process(*master_data_)) return;
    if (wait_function.load() == nullptr) set_sem_functions();
    proxy_ = std::make_shared<Proxy>();
    proxy_->handlers = handlers;
    proxy_->master_data = master_data_;
    proxy_->asset_id = asset_id_;
    proxy_->asset_name = asset_name_;
    proxy_->sem_id = master_data_->get_semid();
    thread_ = std::make_shared<std::thread>(&TavoInternalRpc::proxy_thread, proxy_);
}

void TavoInternalRpc::stop() {
    if (valid_slot(asset_id_)) {
        HandlerTable &table = handler_table();
        std::lock_guard<std::mutex> guard(table.mutex);
        if (table.slots[asset_id_].owner == this) table.slots[asset_id_] = LocalHandlers();
    }
    if (!thread_) return;
    // A handler that ends its own delivery cannot wait for itself; its
    // thread sees the flag once the handler returns.
    bool own_thread = thread_->get_id() == std::this_thread::get_id();
    {
        std::unique_lock<std::mutex> guard(proxy_->mutex);
        proxy_->stopping = true;
        auto limit = std::chrono::microseconds(kStopLimitUsec);
        if (!own_thread &&
            !proxy_->handler_done.wait_for(guard, limit, [this] { return !proxy_->in_handler; })) {
            std::printf("WARN: TavoInternalRpc: waiting for the handler of asset %s to return\n",
                        asset_name_.c_str());
            std::fflush(stdout);
            proxy_->handler_done.wait(guard, [this] { return !proxy_->in_handler; });
        }
    }
    wake(proxy_->sem_id, asset_id_);
    if (own_thread) {
        thread_->detach();
    } else {
        int64_t start = get_clock_usec();
        while (!proxy_->ended && !is_timeout(start, kStopLimitUsec)) tavo_usleep(1000);
        if (proxy_->ended) {
            thread_->join();
        } else {
            std::printf(
                "WARN: TavoInternalRpc: delivery thread of asset %s did not end; left "
                "running\n",
                asset_name_.c_str());
            thread_->detach();
        }
    }
    thread_.reset();
    proxy_.reset();
}

bool TavoInternalRpc::owns_slot() const {
    return master_data_ && held_by_this_process(*master_data_, asset_id_, asset_name_);
}

void TavoInternalRpc::proxy_thread(std::shared_ptr<Proxy> proxy) {
    TAVO_LOG_INFO("TavoInternalRpc Thread: Start");
    while (true) {
        wait_function.load()(proxy->sem_id, proxy->asset_id);
        {
            // The wake of a stop is this thread's own: it is not passed on.
            std::lock_guard<std::mutex> guard(proxy->mutex);
            if (proxy->stopping) break;
        }
        auto *entry = proxy->master_data->get_asset_event(proxy->asset_id);
        if (entry == nullptr) break;
        if (!held_by_this_process(*proxy->master_data, proxy->asset_id, proxy->asset_name)) {
            // The slot was freed and taken by another asset meanwhile: the
            // wake is for that asset's delivery, so pass it on.
            wake(proxy->sem_id, proxy->asset_id);
            break;
        }
        auto event = TavoAssetEvent(tavo::shared::load(&entry->event));
        auto it = proxy->handlers->find(event);
        {
            std::lock_guard<std::mutex> guard(proxy->mutex);
            if (proxy->stopping) break;
            if (it == proxy->handlers->end() || !it->second) continue;
            proxy->in_handler = true;
        }
        it->second();
        {
            std::lock_guard<std::mutex> guard(proxy->mutex);
            proxy->in_handler = false;
        }
        proxy->handler_done.notify_all();
    }
    TAVO_LOG_INFO("TavoInternalRpc Thread: End");
    proxy->ended = true;
}

bool post_event(TavoMasterData &master_data, int32_t asset_id, TavoAssetEvent event) {
    auto *entry = master_data.get_asset_event(asset_id);
    auto *asset = master_data.get_asset(asset_id);
    if (entry == nullptr || asset == nullptr) return false;
    // Answer first: whoever sees the new event also sees it unanswered.
    tavo::shared::store(&entry->event_feedback, false);
    tavo::shared::store(&entry->event, int32_t(event));
    return has_callbacks(*asset);
}

void deliver_event(const std::shared_ptr<TavoMasterData> &master_data, int32_t asset_id,
                   TavoAssetEvent event) {
    if (!master_data) return;
    auto *asset = master_data->get_asset(asset_id);
    auto *entry = master_data->get_asset_event(asset_id);
    if (asset == nullptr || entry == nullptr || !has_callbacks(*asset)) return;
    if (wake_function.load() == nullptr) set_sem_functions();
    if (!tavo::core::context::TavoContext().is_same(tavo::shared::load(&entry->pid))) {
        wake(master_data->get_semid(), asset_id);
        return;
    }
    const char *what = nullptr;
    switch (event) {
        case TavoAssetEvent_Start:
            what = "Start";
            break;
        case TavoAssetEvent_Stop:
            what = "Stop";
            break;
        case TavoAssetEvent_Reset:
            what = "Reset";
            break;
        default:
            return;
    }
    std::string name = *tavo::utils::tavo_fixed2string(asset->name);
    ::tavo::log("INFO", __FILE__, __LINE__, "tavo::core::rpc::notify", "Notify Event: %s asset=%s",
                what, name.c_str());
    EventHandler handler = local_handler(asset_id, name, event);
    if (handler) handler();
}

void notify(std::shared_ptr<TavoMasterData> master_data, int32_t asset_id, TavoAssetEvent event) {
    if (!master_data) return;
    TavoMasterLockScope held(*master_data);
    if (!held.held()) return;
    bool due = post_event(*master_data, asset_id, event);
    held.release();
    if (due) deliver_event(master_data, asset_id, event);
}

}  // namespace tavo::core::rpc
