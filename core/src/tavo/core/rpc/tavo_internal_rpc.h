// Event delivery to asset processes.
//
// Every registered asset learns of a new event from its entry in the master
// record, which it may poll. An asset registered with callbacks is also
// called back: directly when the publisher runs in the asset's own process,
// otherwise through a proxy thread in the asset's process that sleeps on the
// asset's wake counter (1 + slot) of the semaphore file.
//
// Handlers never travel through the shared record. Each process keeps its own
// table of the handlers it registered, per slot; the callback values stored
// in the record only mark a slot as registered with callbacks.
//
// Publication comes in two halves. post_event writes the record and must run
// under the master lock, so that a state change and the events and cleared
// answers that go with it are seen together; deliver_event runs the callbacks
// and must run without the lock, since a callback may take it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "tavo/data/tavo_master_data.h"

namespace tavo::core::rpc {

using EventHandler = std::function<void()>;
using EventHandlers = std::map<TavoAssetEvent, EventHandler>;

// The event delivery of one asset slot in this process.
class TavoInternalRpc {
public:
    TavoInternalRpc(int32_t asset_id, std::shared_ptr<tavo::data::TavoMasterData> master_data);
    // Stops the proxy thread.
    virtual ~TavoInternalRpc();
    TavoInternalRpc(const TavoInternalRpc &) = delete;
    TavoInternalRpc &operator=(const TavoInternalRpc &) = delete;

    // The first handler registered for an event stays.
    void register_callback(TavoAssetEvent event, EventHandler handler);
    // Makes the handlers this process's handlers of the slot and, outside the
    // master process, starts the proxy thread.
    void start();
    // Ends the proxy thread and withdraws the handlers. The thread runs no
    // handler for the wake that stop sends, whether or not the slot is still
    // registered.
    void stop();

    int32_t asset_id() const { return asset_id_; }
    // The slot is still held by the registration this object was made for
    // (same process, same name).
    bool owns_slot() const;

private:
    struct Proxy;  // what the proxy thread needs, shared with it
    static void proxy_thread(std::shared_ptr<Proxy> proxy);

    std::shared_ptr<std::thread> thread_;
    EventHandlers handlers_;
    int32_t asset_id_;
    std::shared_ptr<tavo::data::TavoMasterData> master_data_;
    std::string asset_name_;  // the slot's registration when this object was made
    std::shared_ptr<Proxy> proxy_;
};

// The handlers of a registration of this process that is under way: from
// before its slot is allocated until its delivery has started, an event
// delivered in this process to the slot registered under that name finds
// them, so that none published in between goes unhandled. They leave with
// this object.
class StagedHandlers {
public:
    StagedHandlers(const std::string &asset_name, EventHandlers handlers);
    ~StagedHandlers();
    StagedHandlers(const StagedHandlers &) = delete;
    StagedHandlers &operator=(const StagedHandlers &) = delete;

private:
    uint64_t serial_;
};

// A callback delivery that is due once the master lock is released.
struct PendingEvent {
    int32_t asset_id;
    TavoAssetEvent event;
};

// Caller holds the master lock. For a registered slot: clears its answer,
// then stores the event. True when the asset registered with callbacks, that
// is, when deliver_event is due after the lock is released.
bool post_event(tavo::data::TavoMasterData &master_data, int32_t asset_id, TavoAssetEvent event);
// Caller does not hold the master lock. Calls this process's handler for an
// asset of this process, or raises the asset's wake counter by one.
void deliver_event(const std::shared_ptr<tavo::data::TavoMasterData> &master_data, int32_t asset_id,
                   TavoAssetEvent event);
// post_event under the master lock, then deliver_event. A free slot is left
// alone.
void notify(std::shared_ptr<tavo::data::TavoMasterData> master_data, int32_t asset_id,
            TavoAssetEvent event);

}  // namespace tavo::core::rpc
