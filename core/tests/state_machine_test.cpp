// The simulation state machine, row by row: requests in every state, the
// completion of transitions once every asset has answered, and the log
// entries of the requests.
#include <gtest/gtest.h>

#include <filesystem>

#include "controllers_support.h"

using namespace tavo;
using namespace tavo::testkit;
using namespace tavo::test;

namespace {

// Walks the simulation through its states with a master and two registered assets, Plant as id 0
// and Ctrl as id 1. A request through events_ changes the state and puts an event into the asset
// slots; the assets answer through assets_, and step() then completes the transition when no
// answer is missing. The tests read and alter the shared record directly to set up states that
// would otherwise need other processes. State and events are written under the master lock, so a
// lock that cannot be taken leaves both as they were.
class StateMachine : public MasterProcess {
protected:
    void SetUp() override {
        MasterProcess::SetUp();
        ASSERT_TRUE(assets_->asset_register_polling("Plant"));
        ASSERT_TRUE(assets_->asset_register_polling("Ctrl"));
    }
};

// One request in one state. A refused request has the same state in from and to, and -1 as its
// event.
struct RequestRow {
    TavoSimulationState from;
    const char *request;
    bool accepted;
    TavoSimulationState to;
    int32_t event;  // the assets' event afterwards; -1: left as it was
};

TEST_F(StateMachine, RequestsInEveryState) {
    // Six states times three requests give 18 rows. Four are accepted: start from stopped, stop
    // from running, and reset from stopped or from error.
    const RequestRow rows[] = {
        {TavoSim_Stopped, "start", true, TavoSim_Starting, TavoAssetEvent_Start},
        {TavoSim_Stopped, "stop", false, TavoSim_Stopped, -1},
        {TavoSim_Stopped, "reset", true, TavoSim_Resetting, TavoAssetEvent_Reset},
        {TavoSim_Starting, "start", false, TavoSim_Starting, -1},
        {TavoSim_Starting, "stop", false, TavoSim_Starting, -1},
        {TavoSim_Starting, "reset", false, TavoSim_Starting, -1},
        {TavoSim_Running, "start", false, TavoSim_Running, -1},
        {TavoSim_Running, "stop", true, TavoSim_Stopping, TavoAssetEvent_Stop},
        {TavoSim_Running, "reset", false, TavoSim_Running, -1},
        {TavoSim_Stopping, "start", false, TavoSim_Stopping, -1},
        {TavoSim_Stopping, "stop", false, TavoSim_Stopping, -1},
        {TavoSim_Stopping, "reset", false, TavoSim_Stopping, -1},
        {TavoSim_Resetting, "start", false, TavoSim_Resetting, -1},
        {TavoSim_Resetting, "stop", false, TavoSim_Resetting, -1},
        {TavoSim_Resetting, "reset", false, TavoSim_Resetting, -1},
        {TavoSim_Error, "start", false, TavoSim_Error, -1},
        {TavoSim_Error, "stop", false, TavoSim_Error, -1},
        {TavoSim_Error, "reset", true, TavoSim_Stopped, TavoAssetEvent_Reset},
    };
    // A marker written to both slots before each request, so that a refused request can be seen to
    // have left the event alone.
    const int32_t sentinel = 77;
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.request) + " in state " + std::to_string(row.from));
        set_state(row.from);
        for (int id = 0; id < 2; ++id) {
            ev(id).event = sentinel;
            // Set to answered beforehand, because an accepted request has to clear it and a
            // refused one has to leave it set.
            ev(id).event_feedback = true;
        }
        std::string req = row.request;
        std::string word = req == "start" ? "Start" : req == "stop" ? "Stop" : "Reset";
        // The log grows over the rows, so the entries are counted before the request and compared
        // with the count after it. One entry is due per request, whether it is accepted or not.
        int before =
            count_log(*md_, "tavo::TavoSimulationEventController::" + req + "] Event: " + word);
        bool r = req == "start"  ? events_->start()
                 : req == "stop" ? events_->stop()
                                 : events_->reset();
        EXPECT_EQ(row.accepted, r);
        EXPECT_EQ(row.to, state());
        EXPECT_EQ(before + 1, count_log(*md_, "tavo::TavoSimulationEventController::" + req +
                                                  "] Event: " + word));
        for (int id = 0; id < 2; ++id) {
            EXPECT_EQ(row.event < 0 ? sentinel : row.event, ev(id).event);
            EXPECT_EQ(!row.accepted, ev(id).event_feedback);
        }
    }
}

// In these three states a step reports the same state as before and after, returns false and
// prints nothing. An unanswered event and an asset that has been silent for long change nothing,
// and asset_num stays 2.
TEST_F(StateMachine, NoStepInStoppedRunningOrError) {
    for (auto s : {TavoSim_Stopped, TavoSim_Running, TavoSim_Error}) {
        set_state(s);
        ev(0).event_feedback = false;
        ev(0).update_time = get_clock_usec() - 600000000;  // silent for ten minutes
        TavoSimulationState prev, next;
        OutputCapture cap;
        EXPECT_FALSE(step(&prev, &next));
        EXPECT_EQ("", cap.out());
        EXPECT_EQ(s, prev);
        EXPECT_EQ(s, next);
        EXPECT_EQ(2u, rec().asset_num);
    }
}

TEST_F(StateMachine, TransitionsCompleteOnceEveryAssetAnswered) {
    // Member pointers let one loop body run the three transitions: request sends the event, answer
    // is the matching reply of an asset.
    struct Row {
        TavoSimulationState waiting, done;
        bool (ITavoAssetController::*answer)(const std::string &, bool);
        bool (TavoSimulationEventController::*request)();
    };
    // The order matters, since each row starts where the one before it ended: stopped to running,
    // running to stopped, then a reset from stopped.
    const Row rows[] = {
        {TavoSim_Starting, TavoSim_Running, &ITavoAssetController::start_feedback,
         &TavoSimulationEventController::start},
        {TavoSim_Stopping, TavoSim_Stopped, &ITavoAssetController::stop_feedback,
         &TavoSimulationEventController::stop},
        {TavoSim_Resetting, TavoSim_Stopped, &ITavoAssetController::reset_feedback,
         &TavoSimulationEventController::reset},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.waiting);
        ASSERT_TRUE(((*events_).*row.request)());
        EXPECT_EQ(row.waiting, state());
        EXPECT_FALSE(step());
        EXPECT_TRUE(((*assets_).*row.answer)("Plant", true));
        // One answer out of two is not enough; the step must leave the waiting state in place.
        EXPECT_FALSE(step());
        EXPECT_EQ(row.waiting, state());
        EXPECT_TRUE(((*assets_).*row.answer)("Ctrl", true));
        TavoSimulationState prev, next;
        EXPECT_TRUE(step(&prev, &next));
        EXPECT_EQ(row.waiting, prev);
        EXPECT_EQ(row.done, next);
        // The transition is reported once. A further step finds nothing left to do.
        EXPECT_FALSE(step());
    }
}

// Answering a start with stop_feedback() returns false even though the asset passed true. The
// event is used up, but the answer stays negative, so the simulation keeps waiting.
TEST_F(StateMachine, AWrongAnswerIsNegativeAndClearsTheEvent) {
    ASSERT_TRUE(events_->start());
    // Moves the time stamp back by 5 seconds, so that its renewal by the wrong answer shows
    // clearly. Even a rejected answer counts as a sign of life.
    int64_t old = get_clock_usec() - 5000000;
    ev(0).update_time = old;
    EXPECT_FALSE(assets_->stop_feedback("Plant", true));
    EXPECT_FALSE(ev(0).event_feedback);
    EXPECT_EQ(TavoAssetEvent_None, ev(0).event);
    EXPECT_GT(int64_t(ev(0).update_time), old);
    EXPECT_FALSE(step());
    EXPECT_FALSE(assets_->start_feedback("Nobody", true));
    // The text is searched as the code logs it, spelling included. An answer from an unknown name
    // is refused but still leaves its log entry.
    EXPECT_EQ(1, count_log(*md_, "start feedbak: asset: Nobody 1"));
}

using NoAsset = MasterProcess;

// With no asset to wait for, the first step after the request already completes the start.
TEST_F(NoAsset, StartRunsOnTheNextStep) {
    ASSERT_TRUE(events_->start());
    TavoSimulationState prev, next;
    EXPECT_TRUE(step(&prev, &next));
    EXPECT_EQ(TavoSim_Starting, prev);
    EXPECT_EQ(TavoSim_Running, next);
}

TEST_F(StateMachine, ResetFromErrorStopsAtOnceAndKeepsTheErrorEvents) {
    set_state(TavoSim_Starting);
    // The first argument, 7, is not the current state, Starting, and the error transition is
    // carried out all the same. The error event is stored as already answered, so no asset has to
    // reply to it.
    ASSERT_TRUE(
        events_->trigger_event(TavoSimulationState(7), TavoSim_Error, TavoAssetEvent_Error));
    EXPECT_EQ(TavoSim_Error, state());
    EXPECT_EQ(TavoAssetEvent_Error, ev(0).event);
    EXPECT_TRUE(ev(1).event_feedback);
    // A known time value. The execute() call below must return false and leave it at 5000, because
    // the simulation is stopped.
    rec().timeset.current_usec = 5000;
    EXPECT_TRUE(events_->reset());
    EXPECT_EQ(TavoSim_Stopped, state());
    TavoSimulationState prev, next;
    EXPECT_FALSE(step(&prev, &next));
    EXPECT_EQ(TavoSim_Stopped, prev);
    EXPECT_EQ(TavoSim_Stopped, next);
    EXPECT_FALSE(master_->execute());
    EXPECT_EQ(5000, int64_t(rec().timeset.current_usec));
    for (int id = 0; id < 2; ++id) {
        // The reset leaves the error events in the slots, so an asset can still find out about the
        // error. In the request table the slots held the marker instead, and there the same
        // request wrote a reset event.
        EXPECT_EQ(TavoAssetEvent_Error, ev(id).event);
        EXPECT_TRUE(ev(id).event_feedback);
    }
    // A reset from stopped counts them as answered: nothing to wait for.
    EXPECT_TRUE(events_->reset());
    EXPECT_EQ(TavoSim_Resetting, state());
    EXPECT_TRUE(step());
    EXPECT_EQ(TavoSim_Stopped, state());
    // The next start overwrites the error.
    EXPECT_TRUE(events_->start());
    EXPECT_EQ(TavoAssetEvent_Start, ev(0).event);
    EXPECT_FALSE(ev(0).event_feedback);
}

TEST_F(StateMachine, AccessorsOfTheMasterSide) {
    std::vector<std::shared_ptr<std::string>> names;
    // The list is not empty on purpose: the names are appended in order of registration, and what
    // was there stays in front.
    names.push_back(std::make_shared<std::string>("kept"));
    EXPECT_TRUE(events_->get_asset_names(names));
    ASSERT_EQ(3u, names.size());
    EXPECT_EQ("kept", *names[0]);
    EXPECT_EQ("Plant", *names[1]);
    EXPECT_EQ("Ctrl", *names[2]);
    // Robot is not registered as an asset, yet its channel can be created and looked up. Logical
    // channel 1 maps to real channel 0, and an unknown channel or an id of 256 gives -1.
    ASSERT_TRUE(assets_->create_pdu_lchannel("Robot", 1, 48));
    EXPECT_EQ(0, events_->get_channel_id("Robot", 1));
    EXPECT_EQ(-1, events_->get_channel_id("Robot", 2));
    EXPECT_EQ(48, events_->pdu_size(0));
    EXPECT_EQ(-1, events_->pdu_size(256));
    EXPECT_EQ(TavoSim_Stopped, events_->state());
}

// A master lock that can not be had (the semaphore file has become unusable
// under the master) stops the cycle and a notification from writing: the
// state and the events change only under the lock.
TEST_F(StateMachine, NothingIsWrittenWithoutTheLock) {
    // Request and answers come first, while the lock still works. The next step would then
    // complete the start, so the lock is the only thing that can hold it back.
    ASSERT_TRUE(events_->start());
    ASSERT_TRUE(assets_->start_feedback("Plant", true));
    ASSERT_TRUE(assets_->start_feedback("Ctrl", true));
    // Eight bytes leave room for just two of the int32 counters, so the file is too short to be
    // used.
    std::filesystem::resize_file(dir().seg_path("flock.bin"), 8);
    OutputCapture said;
    EXPECT_FALSE(step());
    EXPECT_EQ(TavoSim_Starting, state());
    tavo::core::rpc::notify(md_, 0, TavoAssetEvent_Stop);
    // None is what the answered start left in the slot; the stop event of the notification must
    // not appear there.
    EXPECT_EQ(TavoAssetEvent_None, ev(0).event);
    EXPECT_TRUE(ev(0).event_feedback);
    // Both the step and the notification failed to get the lock, but the message is printed once.
    EXPECT_EQ(1, count_lines(said.out(), "ERROR: master lock unavailable: semaphore file " +
                                             dir().seg_path("flock.bin") + " can not be used"));
}

// Once the master has begun to end it takes no request, whatever the state
// would allow; its own error transition still goes through.
TEST_F(StateMachine, AClosingMasterRefusesRequests) {
    ASSERT_TRUE(md_->set_master_closing(true));
    EXPECT_TRUE(md_->is_master_closing());
    EXPECT_FALSE(events_->start());
    EXPECT_FALSE(events_->reset());
    EXPECT_EQ(TavoSim_Stopped, state());
    EXPECT_EQ(TavoAssetEvent_None, ev(0).event);
    EXPECT_TRUE(events_->trigger_event(TavoSim_Stopped, TavoSim_Error, TavoAssetEvent_Error));
    EXPECT_EQ(TavoSim_Error, state());
    ASSERT_TRUE(md_->set_master_closing(false));
    // With the mark cleared, the reset leads from error directly to stopped, which is why the
    // start can follow without a step between them.
    EXPECT_TRUE(events_->reset());
    EXPECT_TRUE(events_->start());
}

// An asset answers only in the run it joined, and only for a slot of its
// own process: once the record names another master, nothing it does counts.
TEST_F(StateMachine, AnAssetActsOnlyInTheRunItJoined) {
    ASSERT_TRUE(events_->start());
    tavo::data::TavoMasterDataLayout &r = rec();
    uint32_t pid = r.master_pid, token = r.master_pid_token;
    // Flipping one bit is sure to give a different number, whatever the real process id is.
    r.master_pid = pid ^ 0x40000000u;  // a master that started since
    EXPECT_EQ(TavoAssetEvent_Error, assets_->asset_get_event("Plant"));
    EXPECT_FALSE(assets_->start_feedback("Plant", true));
    // Unlike a wrong answer, a refused one from another run changes nothing: the start event is
    // still there and still unanswered, so it can be fetched again once the record names the
    // joined master.
    EXPECT_EQ(TavoAssetEvent_Start, ev(0).event);
    EXPECT_FALSE(ev(0).event_feedback);
    r.master_pid = pid;
    r.master_pid_token = token;
    EXPECT_EQ(TavoAssetEvent_Start, assets_->asset_get_event("Plant"));
    // A slot of that name registered by another process is not this one's.
    r.assets_ev[1].pid = r.assets_ev[1].pid ^ 0x40000000u;
    EXPECT_EQ(TavoAssetEvent_Error, assets_->asset_get_event("Ctrl"));
    EXPECT_FALSE(assets_->start_feedback("Ctrl", true));
    EXPECT_FALSE(ev(1).event_feedback);
}

}  // namespace
