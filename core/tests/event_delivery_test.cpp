// Event delivery: the record for every asset, direct calls to handlers of
// the publishing process, wake-ups of another process's proxy thread.
#include <gtest/gtest.h>

#include <atomic>

#include "controllers_support.h"
#include "tavo/core/rpc/tavo_internal_rpc.h"
#include "tavo/tavo_asset_impl.h"

using namespace tavo;
using namespace tavo::testkit;
using namespace tavo::test;
using tavo::core::rpc::TavoInternalRpc;

namespace {

std::atomic<int> starts{0}, stops{0}, resets{0};
std::shared_ptr<tavo::ITavoAssetController> answering;
void on_start() {
    ++starts;
    if (answering) answering->start_feedback("Local", true);  // takes the master lock
}
void on_stop() { ++stops; }
void on_reset() { ++resets; }
void on_start_other() { starts += 100; }

tavo::data::TavoAssetEventCallbacks callbacks_of(void (*start)(), void (*stop)(), void (*reset)()) {
    tavo::data::TavoAssetEventCallbacks c{};
    c.start = uint64_t(uintptr_t(start));
    c.stop = uint64_t(uintptr_t(stop));
    c.reset = uint64_t(uintptr_t(reset));
    return c;
}

class Delivery : public MasterProcess {
protected:
    void SetUp() override {
        MasterProcess::SetUp();
        starts = stops = resets = 0;
    }
    void TearDown() override {
        answering.reset();
        MasterProcess::TearDown();
    }
    std::string flock() { return read_file(dir().seg_path("flock.bin")); }
    std::vector<int32_t> wake_counters() { return counters(dir().seg_path("flock.bin")); }
};

TEST_F(Delivery, WithoutCallbacksOnlyTheRecordChanges) {
    ASSERT_TRUE(assets_->asset_register_polling("Poller"));
    ev(0).event_feedback = true;
    std::string before = flock();
    tavo::core::rpc::notify(md_, 0, TavoAssetEvent_Stop);
    EXPECT_EQ(TavoAssetEvent_Stop, ev(0).event);
    EXPECT_FALSE(ev(0).event_feedback);
    EXPECT_EQ(before, flock());
    EXPECT_EQ(0, count_log(*md_, "Notify Event"));
    // A free slot is left alone.
    ev(1).event = 9;
    tavo::core::rpc::notify(md_, 1, TavoAssetEvent_Start);
    EXPECT_EQ(9, ev(1).event);
}

TEST_F(Delivery, SameProcessHandlerRunsBeforeNotifyReturns) {
    auto callbacks = callbacks_of(&on_start, &on_stop, &on_reset);
    ASSERT_TRUE(assets_->asset_register("Local", callbacks));
    // The master process starts no proxy thread.
    EXPECT_EQ(0, count_log(*md_, "TavoInternalRpc Thread: Start"));
    tavo::core::rpc::notify(md_, 0, TavoAssetEvent_Start);
    EXPECT_EQ(1, starts);
    EXPECT_EQ(1, count_log(*md_, " tavo::core::rpc::notify] Notify Event: Start asset=Local"));
    tavo::core::rpc::notify(md_, 0, TavoAssetEvent_Error);
    EXPECT_EQ(1, starts);
    EXPECT_EQ(0, stops + resets);
    EXPECT_EQ((std::vector<int32_t>{1, 0, 0, 0, 0}), wake_counters());

    // Through a request: the handler may answer, since it runs after the
    // master lock is released.
    answering = assets_;
    ASSERT_TRUE(events_->start());
    EXPECT_EQ(2, starts);
    EXPECT_TRUE(ev(0).event_feedback);
    EXPECT_TRUE(step());
    EXPECT_EQ(TavoSim_Running, state());
    ASSERT_TRUE(events_->stop());
    EXPECT_EQ(1, stops);
    EXPECT_EQ(1, count_log(*md_, "Notify Event: Stop asset=Local"));
}

// An event published in this process between the slot's allocation and the
// start of its delivery: the hook publishes it at exactly that point.
void publish_start_at_once(int32_t id) {
    tavo::core::rpc::notify(tavo::master_data_ptr, id, TavoAssetEvent_Start);
}

TEST_F(Delivery, EventPublishedRightAfterAllocationIsHandled) {
    auto callbacks = callbacks_of(&on_start, &on_stop, &on_reset);
    tavo::asset_register_allocated_hook = &publish_start_at_once;
    bool ok = assets_->asset_register("Local", callbacks);
    tavo::asset_register_allocated_hook = nullptr;
    ASSERT_TRUE(ok);
    EXPECT_EQ(1, starts);
    EXPECT_EQ(1, count_log(*md_, "Notify Event: Start asset=Local"));
    // Once registered, the slot's own handlers serve, and only once.
    tavo::core::rpc::notify(md_, 0, TavoAssetEvent_Stop);
    EXPECT_EQ(1, stops);
    EXPECT_EQ(1, starts);
}

// Delivery does not depend on the configuration's content: a broken one is
// reported once and the handlers are still called.
TEST_F(Delivery, BrokenConfigurationIsReportedOnceAndDeliveryGoesOn) {
    auto callbacks = callbacks_of(&on_start, &on_stop, &on_reset);
    dir().write_config("{ not json");
    OutputCapture cap;
    bool ok = assets_->asset_register("Local", callbacks);
    std::string out = cap.out();
    ASSERT_TRUE(ok);
    auto lines = split_lines(out);
    ASSERT_EQ(1u, lines.size()) << out;
    EXPECT_EQ(0u, lines[0].find("JSON parsing error: [json.exception.parse_error.")) << out;
    tavo::core::rpc::notify(md_, 0, TavoAssetEvent_Start);
    EXPECT_EQ(1, starts);
}

TEST_F(Delivery, HandlersComeFromThisProcessNotFromTheRecord) {
    auto callbacks = callbacks_of(&on_start, &on_stop, &on_reset);
    ASSERT_TRUE(assets_->asset_register("Local", callbacks));
    // Whatever another process writes there is never called.
    rec().assets[0].callbacks.start = 0x1234;
    tavo::core::rpc::notify(md_, 0, TavoAssetEvent_Start);
    EXPECT_EQ(1, starts);
}

TEST_F(Delivery, FirstHandlerOfAnEventStays) {
    auto callbacks = callbacks_of(&on_start, &on_stop, &on_reset);
    int32_t id = md_->alloc_asset("Local", 1, &callbacks);
    ASSERT_EQ(0, id);
    auto rpc = std::make_shared<TavoInternalRpc>(id, md_);
    rpc->register_callback(TavoAssetEvent_Start, &on_start);
    rpc->register_callback(TavoAssetEvent_Start, &on_start_other);
    rpc->start();
    rpc->stop();  // does nothing in the master process but withdraw the handlers
    tavo::core::rpc::notify(md_, id, TavoAssetEvent_Start);
    EXPECT_EQ(0, starts);
    rpc->start();
    tavo::core::rpc::notify(md_, id, TavoAssetEvent_Start);
    EXPECT_EQ(1, starts);
    rpc.reset();
    tavo::core::rpc::notify(md_, id, TavoAssetEvent_Start);
    EXPECT_EQ(1, starts);
}

// A handler that answers at once and then lets the master take a step, as
// a master thread could at that moment.
TavoSimulationEventController *stepping = nullptr;
std::vector<int32_t> seen;  // state, then event and answer of slot 1
void answer_then_step() {
    answering->start_feedback("Local", true);
    TavoSimulationState prev, next;
    stepping->do_event_handling(prev, next);
    auto *r = tavo::master_data_ptr->layout();
    seen = {r->state, r->assets_ev[1].event, r->assets_ev[1].event_feedback};
}

TEST_F(Delivery, CallbacksRunOnlyOnceEveryAssetHasItsEvent) {
    auto callbacks = callbacks_of(&answer_then_step, &on_stop, &on_reset);
    ASSERT_TRUE(assets_->asset_register("Local", callbacks));
    ASSERT_TRUE(assets_->asset_register_polling("Poller"));
    answering = assets_;
    stepping = events_.get();
    // Both answered the previous transition.
    ev(0).event_feedback = true;
    ev(1).event_feedback = true;
    ASSERT_TRUE(events_->start());
    EXPECT_EQ((std::vector<int32_t>{TavoSim_Starting, TavoAssetEvent_Start, 0}), seen);
    EXPECT_EQ(TavoSim_Starting, state());
    EXPECT_FALSE(step());
    ASSERT_TRUE(assets_->start_feedback("Poller", true));
    EXPECT_TRUE(step());
    EXPECT_EQ(TavoSim_Running, state());
}

TEST_F(Delivery, OtherProcessWakeCounterRisesByOne) {
    // The asset's process registers with callbacks and ends, leaving its
    // slot registered: nothing takes the wake.
    auto r = run_process(hub_probe(), {"callbacks", "Gone", "exit", dir().path("quit")}, 20000);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(1, count_lines(r.out, "CALLBACKS END"));
    EXPECT_EQ(0, count_lines(r.out, "HANDLER start"));
    EXPECT_EQ((std::vector<int32_t>{1, 0, 0, 0, 0}), wake_counters());
    EXPECT_EQ(1, count_log(*md_, "TavoInternalRpc Thread: End"));

    tavo::core::rpc::notify(md_, 0, TavoAssetEvent_Start);
    EXPECT_EQ((std::vector<int32_t>{1, 1, 0, 0, 0}), wake_counters());
    EXPECT_EQ(TavoAssetEvent_Start, ev(0).event);
    EXPECT_EQ(0, count_log(*md_, "Notify Event"));
}

TEST_F(Delivery, ProxyThreadRunsTheHandlers) {
    std::string quit = dir().path("quit");
    Process asset(hub_probe(), {"callbacks", "Remote", "wait", quit});
    ASSERT_TRUE(asset.wait_for_output("REGISTERED")) << asset.out_so_far();
    ASSERT_TRUE(
        wait_until([&] { return count_log(*md_, "TavoInternalRpc Thread: Start") == 1; }, 20000));
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(events_->start());
        ASSERT_TRUE(wait_until([&] { return step(), state() == TavoSim_Running; }, 20000))
            << asset.out_so_far();
        ASSERT_TRUE(events_->stop());
        ASSERT_TRUE(wait_until([&] { return step(), state() == TavoSim_Stopped; }, 20000));
        ASSERT_TRUE(events_->reset());
        ASSERT_TRUE(wait_until([&] { return step(), state() == TavoSim_Stopped; }, 20000));
    }
    write_file(quit, "");
    auto r = asset.wait(20000);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(2, count_lines(r.out, "HANDLER start"));
    EXPECT_EQ(2, count_lines(r.out, "HANDLER stop"));
    EXPECT_EQ(2, count_lines(r.out, "HANDLER reset"));
    EXPECT_EQ((std::vector<int32_t>{1, 0, 0, 0, 0}), wake_counters());
}

TEST_F(Delivery, StopOfARegisteredSlotRunsNoHandler) {
    // The handlers do not answer, so the slot keeps its Start event: a
    // handler run for the stop's wake would print a second line.
    std::string quit = dir().path("quit");
    Process asset(hub_probe(), {"callbacks", "Remote", "noanswer", quit});
    ASSERT_TRUE(asset.wait_for_output("REGISTERED")) << asset.out_so_far();
    ASSERT_TRUE(events_->start());
    ASSERT_TRUE(asset.wait_for_output("HANDLER start")) << asset.out_so_far();
    write_file(quit, "");
    auto r = asset.wait(20000);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(1, count_lines(r.out, "HANDLER start"));
    EXPECT_EQ(TavoAssetEvent_Start, ev(0).event);
    EXPECT_EQ(1u, rec().asset_num);
    EXPECT_EQ(1, count_log(*md_, "TavoInternalRpc Thread: End"));
}

TEST_F(Delivery, SecondRegistrationWithCallbacksIsRefused) {
    auto r = run_process(hub_probe(), {"callbacks", "First", "second", dir().path("quit")}, 20000);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(1, count_lines(r.out, "SECOND 0"));
    EXPECT_EQ(1u, rec().asset_num);
    EXPECT_EQ(1, count_log(*md_, "can not registered: asset: First2"));

    // In this process too; after the first asset is gone it is accepted.
    // The probe has ended, so A's registration reclaims its slot.
    auto callbacks = callbacks_of(&on_start, &on_stop, &on_reset);
    ASSERT_TRUE(assets_->asset_register("A", callbacks));
    EXPECT_FALSE(assets_->asset_register("B", callbacks));
    EXPECT_EQ(1u, rec().asset_num);
    ASSERT_TRUE(assets_->asset_unregister("A"));
    ASSERT_TRUE(assets_->asset_register("B", callbacks));
    tavo::core::rpc::notify(md_, 0, TavoAssetEvent_Reset);  // B took slot 0
    EXPECT_EQ(1, resets);
}

}  // namespace
