// The 30-second rule: while a transition waits for answers, an asset whose
// last contact lies 30 seconds or more back forces the error state and is
// unregistered. The contact times are rewound in the record.
#include <gtest/gtest.h>

#include "controllers_support.h"

using namespace tavo;
using namespace tavo::testkit;
using namespace tavo::test;

namespace {

using Timeout = MasterProcess;

TEST_F(Timeout, SilentAssetsOfOtherProcessesAreUnregistered) {
    std::string quit = dir().path("quit");
    Process a(hub_probe(), {"asset", "Plant", "silent", quit});
    // Each registration is awaited before the next process starts, which fixes the slots: Plant
    // gets 0 and Ctrl gets 1. The rewinding by index and the order of the expected lines depend on
    // it.
    ASSERT_TRUE(a.wait_for_output("REGISTERED")) << a.out_so_far();
    Process b(hub_probe(), {"asset", "Ctrl", "silent", quit});
    ASSERT_TRUE(b.wait_for_output("REGISTERED")) << b.out_so_far();
    ASSERT_TRUE(events_->start());

    // Slot 0 answered 40 s ago, slot 1 never answered and was last seen 31 s ago.
    int64_t now = get_clock_usec();
    // An answer does not exempt an asset: slot 0 is dropped for the age of its contact time
    // although its feedback is set.
    ev(0).event_feedback = true;
    ev(0).update_time = now - 40000000;
    ev(1).update_time = now - 31000000;
    TavoSimulationState prev, next;
    OutputCapture cap;
    bool changed = step(&prev, &next);
    std::string out = cap.out();
    // The step reports no change and Starting on both sides, while the record already holds the
    // error state. A caller that looks only at the step's result does not see the time-out.
    EXPECT_FALSE(changed);
    EXPECT_EQ(TavoSim_Starting, prev);
    EXPECT_EQ(TavoSim_Starting, next);
    EXPECT_EQ("ERROR: timeout asset_id=0stated=1\nERROR: timeout asset_id=1stated=1\n", out);
    EXPECT_EQ(TavoSim_Error, state());
    EXPECT_EQ(0u, rec().asset_num);
    EXPECT_EQ(1, count_log(*md_, "unregistered: asset: Plant"));
    EXPECT_EQ(1, count_log(*md_, "unregistered: asset: Ctrl"));
    write_file(quit, "");
    EXPECT_EQ(0, a.wait(20000).exit_code);
    EXPECT_EQ(0, b.wait(20000).exit_code);
}

struct AgeRow {
    TavoSimulationState waiting;
    int64_t age_usec;
    bool times_out;
};

TEST_F(Timeout, AgeOfTheLastContactInEveryWaitingState) {
    // The rows of 29900000 leave 0.1 s for the step to run before the limit is reached. Those of
    // 30000000 need no margin, since the age can only grow until the step looks at it.
    const AgeRow rows[] = {
        {TavoSim_Starting, 29900000, false},  {TavoSim_Starting, 30000000, true},
        {TavoSim_Stopping, 29900000, false},  {TavoSim_Stopping, 30000000, true},
        {TavoSim_Resetting, 29900000, false}, {TavoSim_Resetting, 45000000, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.waiting) + " age " + std::to_string(row.age_usec));
        set_state(TavoSim_Stopped);
        ASSERT_TRUE(assets_->asset_register_polling("Silent"));
        ASSERT_TRUE(assets_->asset_register_polling("Alive"));
        set_state(row.waiting);
        ev(0).event_feedback = false;
        ev(1).event_feedback = false;
        // Only slot 0 is aged; slot 1 keeps the contact time of its registration just above and so
        // must survive.
        ev(0).update_time = get_clock_usec() - row.age_usec;
        OutputCapture cap;
        EXPECT_FALSE(step());
        std::string out = cap.out();
        if (!row.times_out) {
            EXPECT_EQ("", out);
            EXPECT_EQ(row.waiting, state());
            EXPECT_EQ(2u, rec().asset_num);
            // Both assets leave in the error state, as Alive does after a time-out, so that the
            // next row finds slots 0 and 1 free again.
            set_state(TavoSim_Error);
            ASSERT_TRUE(assets_->asset_unregister("Silent"));
            ASSERT_TRUE(assets_->asset_unregister("Alive"));
            continue;
        }
        EXPECT_EQ("ERROR: timeout asset_id=0stated=" + std::to_string(row.waiting) + "\n", out);
        EXPECT_EQ(TavoSim_Error, state());
        // The asset that stays registered has the error event, answered.
        EXPECT_EQ(1u, rec().asset_num);
        // Slot 0 is emptied in place: Alive stays in slot 1 and does not move down.
        EXPECT_EQ(nullptr, md_->get_asset(0));
        EXPECT_EQ(TavoAssetEvent_Error, assets_->asset_get_event("Alive"));
        EXPECT_TRUE(ev(1).event_feedback);
        ASSERT_TRUE(assets_->asset_unregister("Alive"));
    }
}

}  // namespace
