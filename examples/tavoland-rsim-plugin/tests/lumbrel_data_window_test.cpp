// lumbrel's data window through the stand-in host: the nearby count, the
// window, and the thread that serves it.

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include "lumbrel_fixture.h"

namespace {

using namespace lumbrel_test;

// --- the nearby count and the data window

TEST_F(LumbrelTest, DataWindowOpensWithTitleSizeAndTheCount) {
    REQUIRE_WINDOWS();
    ActivateDrone();
    host->Click("Start");
    // The window is made on a thread of its own, so it may not exist yet when Click returns.
    ASSERT_TRUE(WaitForOpenWindow());
    auto w = OpenWindows()[0];
    EXPECT_EQ(w.title, "DATA");
    EXPECT_EQ(w.width, 400);
    EXPECT_EQ(w.height, 300);
    // No world step has run, so no count has been taken and the first paint shows zero.
    EXPECT_EQ(w.text, "0");
    EXPECT_EQ(w.text_x, 10);
    EXPECT_EQ(w.text_y, 10);
    if (kStandInDesktop) {
        EXPECT_EQ(Desk().ClassRegistrations(L"DataWindowClass"), 1);
        EXPECT_NE(Desk().ClassInstance(L"DataWindowClass"), nullptr);
    }
    host->Click("Stop");
    EXPECT_TRUE(WaitForNoWindow());
}

TEST_F(LumbrelTest, DataWindowShowsTheCountAtItsNextTimer) {
    REQUIRE_WINDOWS();
    host->AddModel("Drone", {100, 0, 0});
    std::vector<int> cars;
    // The cars stand at x 100.0 to 101.1 and z 29. The farthest is sqrt(1.1 * 1.1 + 29 * 29),
    // about 29.02, from the drone and still counts, while the object at 30.5 does not.
    for (int i = 0; i < 12; ++i) cars.push_back(host->AddTrafficObject({100.0 + 0.1 * i, 0, 29.0}));
    int far = host->AddTrafficObject({100, 0, 30.5});
    (void)far;
    LoadAndStart();
    host->Click("Activate");
    host->Click("Start");
    ASSERT_TRUE(WaitForOpenWindow());
    host->WorldStep(0.1);  // twelve within 30.0, one beyond
    EXPECT_TRUE(WindowShows("12")) << OpenWindows()[0].text;
    // At the origin the cars are 100 from the drone, far outside the 30.0, so the next count must
    // fall to zero.
    for (int c : cars) host->SetTrafficObjectPosition(c, {0, 0, 0});
    host->WorldStep(0.1);
    EXPECT_TRUE(WindowShows("0")) << OpenWindows()[0].text;
    // Makes the host answer the query with a value that no real count can have.
    host->OverrideNearbyCount(-3);
    host->WorldStep(0.1);
    EXPECT_TRUE(WindowShows("0")) << "a negative count is none";
    host->Click("Stop");
    EXPECT_TRUE(WaitForNoWindow());
}

TEST_F(LumbrelTest, CountIsTakenWhileActiveWithoutPlaying) {
    REQUIRE_WINDOWS();
    host->AddModel("Drone", {0, 0, 0});
    host->AddTrafficObject({3, 0, 4});
    LoadAndStart();
    host->WorldStep(0.1);  // inactive: no query at all
    auto calls = host->Calls();
    // The text must match the spelling of the host's operation letter for letter: find gives npos
    // for any other spelling, whether or not the query ran.
    for (auto &c : calls) EXPECT_EQ(c.find("GetTransientObjectsArround"), std::string::npos);
    host->Click("Activate");
    // This step comes before Start, so the 1 in the first paint can only have been counted while
    // the plug-in was active but not playing. The object is 5 away (3, 0, 4).
    host->WorldStep(0.1);
    host->Click("Start");
    ASSERT_TRUE(WaitForOpenWindow());
    EXPECT_EQ(OpenWindows()[0].text, "1") << "the first paint shows the count already taken";
    host->Click("Stop");
    EXPECT_TRUE(WaitForNoWindow());
}

TEST_F(LumbrelTest, StopPlayingClosesTheWindowAndStartOpensANewOne) {
    REQUIRE_WINDOWS();
    ActivateDrone();
    for (int round = 0; round < 2; ++round) {
        host->Click("Start");
        ASSERT_TRUE(WaitForOpenWindow()) << round;
        host->Click("Stop");
        ASSERT_TRUE(WaitForNoWindow()) << round;
    }
    // Windows() also keeps those already closed, so two rounds make two, while OpenWindows() is
    // empty by now.
    EXPECT_EQ(host->Windows().size(), 2u);
    if (kStandInDesktop) {
        // The window goes before its thread has left the loop, so the end of the loop is waited
        // for separately.
        EXPECT_TRUE(host->WaitFor([&] { return Desk().LoopThreads() == 0; }));
        EXPECT_EQ(Desk().LiveWindows(), 0u);
        EXPECT_EQ(Desk().ClassRegistrations(L"DataWindowClass"), 1) << "registered once";
    }
}

TEST_F(LumbrelTest, ASecondStartWhileOpenStartsNothing) {
    REQUIRE_STAND_IN_DESKTOP();
    ActivateDrone();
    host->Click("Start");
    ASSERT_TRUE(WaitForOpenWindow());
    // An open window does not yet mean that its thread is counted in the loop; without this wait
    // the count below could be taken too early.
    ASSERT_TRUE(host->WaitFor([&] { return Desk().LoopThreads() == 1; }));
    host->Click("Start");  // still enabled while playing
    // Joystick button 3 is a second way to ask for a start and must be ignored in the same way.
    host->JoystickButtonDown(3);
    // Counts every window made so far, so one opened and quickly closed again would show as well.
    EXPECT_EQ(host->Windows().size(), 1u);
    EXPECT_EQ(Desk().LiveWindows(), 1u);
    EXPECT_EQ(Desk().LoopThreads(), 1u);
    host->Click("Stop");
    EXPECT_TRUE(WaitForNoWindow());
    EXPECT_TRUE(host->WaitFor([&] { return Desk().LoopThreads() == 0; }));
}

TEST_F(LumbrelTest, ClosedByTheUserTheWindowCanBeOpenedAgain) {
    REQUIRE_WINDOWS();
    ActivateDrone();
    host->Click("Start");
    ASSERT_TRUE(WaitForOpenWindow());
    ASSERT_TRUE(host->CloseWindowAsUser(OpenWindows()[0].handle));
    ASSERT_TRUE(WaitForNoWindow());
    // Closing the window by hand does not end play: the buttons stay as they are while playing,
    // and Start can be clicked for a new window.
    EXPECT_EQ(Buttons(), (Enabled{false, true, false, true})) << "still playing";
    ASSERT_TRUE(host->Click("Start"));
    EXPECT_TRUE(WaitForOpenWindow());
    EXPECT_EQ(host->Windows().size(), 2u);
    host->Click("Stop");
    EXPECT_TRUE(WaitForNoWindow());
}

TEST_F(LumbrelTest, StopPlayingBeforeAnyWindowPostsNothing) {
    REQUIRE_STAND_IN_DESKTOP();
    ActivateDrone();
    // Joystick button 2 asks for a stop. No window has existed, so there is no handle to which a
    // close could be posted.
    host->JoystickButtonDown(2);
    EXPECT_EQ(Desk().PostedMessages(), 0u);
}

TEST_F(LumbrelTest, AHandleLeftFromAClosedWindowIsNeverClosedAgain) {
    REQUIRE_STAND_IN_DESKTOP();
    ActivateDrone();
    host->Click("Start");
    ASSERT_TRUE(WaitForOpenWindow());
    uint64_t old = OpenWindows()[0].handle;
    ASSERT_TRUE(host->CloseWindowAsUser(old));
    ASSERT_TRUE(WaitForNoWindow());
    // The handle can pass to another window only once the old one is gone, and the wait also lets
    // its thread finish first.
    ASSERT_TRUE(host->WaitFor([&] { return Desk().LoopThreads() == 0; }));
    // Another window now has the old handle.
    void *other = Desk().CreateForeignWindow(L"someone else's");
    // The premise of the test: the handle value has been given out again. With a different value
    // the checks below would pass without testing anything.
    ASSERT_EQ(reinterpret_cast<uintptr_t>(other), uintptr_t(old));
    host->Click("Stop");
    EXPECT_TRUE(Desk().IsWindow(other));
    // A close message would first wait in the queue, so the window still being there is not proof
    // enough; its queue must be empty too.
    EXPECT_EQ(Desk().PendingMessages(other), 0u);
}

TEST_F(LumbrelTest, AWindowMadeAfterPlayStoppedIsClosedAgain) {
    REQUIRE_STAND_IN_DESKTOP();
    ActivateDrone();
    // Stops the window's thread inside the creation call, so that Stop surely comes while there is
    // no handle yet.
    Desk().HoldWindowCreation(true);
    host->Click("Start");
    ASSERT_TRUE(host->WaitFor([&] { return Desk().CreationWaiting(); }));
    host->Click("Stop");  // no window yet: nothing to post to
    EXPECT_EQ(Desk().PostedMessages(), 0u);
    Desk().HoldWindowCreation(false);
    // Shows that the window was really made after the release. Without this, the wait for no
    // window could succeed before there had ever been one.
    ASSERT_TRUE(host->WaitFor([&] { return host->Windows().size() == 1u; }));
    EXPECT_TRUE(WaitForNoWindow());
    EXPECT_TRUE(
        host->WaitFor([&] { return Desk().LoopThreads() == 0 && Desk().LiveWindows() == 0; }));
}

TEST_F(LumbrelTest, AFailingMessageLoopEndsItsThreadAndWindow) {
    REQUIRE_STAND_IN_DESKTOP();
    ActivateDrone();
    host->Click("Start");
    ASSERT_TRUE(WaitForOpenWindow());
    ASSERT_TRUE(host->WaitFor([&] { return Desk().LoopThreads() == 1; }));
    // GetMessage reports a failure as -1, which is not zero, so a loop that tested only for zero
    // would go on running.
    Desk().FailNextGetMessage();
    host->TickTimers();  // wakes the loop: one timer message, then the failure
    EXPECT_TRUE(WaitForNoWindow());
    EXPECT_TRUE(
        host->WaitFor([&] { return Desk().LoopThreads() == 0 && Desk().LiveWindows() == 0; }));
    host->Click("Start");
    EXPECT_TRUE(WaitForOpenWindow()) << "a new thread serves the next window";
    host->Click("Stop");
    EXPECT_TRUE(WaitForNoWindow());
}

TEST_F(LumbrelTest, PluginStopClosesTheWindowAndUnregistersItsClass) {
    REQUIRE_WINDOWS();
    ActivateDrone();
    host->Click("Start");
    ASSERT_TRUE(WaitForOpenWindow());
    host->Stop();  // returns only once the window's thread has ended
    EXPECT_TRUE(OpenWindows().empty());
    if (kStandInDesktop) {
        // Checked without waiting, because the thread must have ended when Stop returns.
        EXPECT_EQ(Desk().LoopThreads(), 0u);
        EXPECT_EQ(Desk().LiveWindows(), 0u);
        // A window class can be unregistered only when no window of it is left, so this also
        // depends on the thread having closed its window.
        EXPECT_FALSE(Desk().ClassRegistered(L"DataWindowClass"));
    }
    host->Unload();
    EXPECT_EQ(host->LiveHandles(), 0u);
}

TEST_F(LumbrelTest, WindowNotCreatedShowsABoxAndPlayGoesOn) {
    StandInHost::Options options;
    options.lend_desktop = false;  // a system without windows
    // With a real desktop the option above cannot take the windows away, so the test runs only
    // where the system itself has none.
    if (!kStandInDesktop) {
        if (SystemHasWindows()) {
            GTEST_SKIP() << "this desktop creates windows";
        }
        options.system_message_boxes = true;  // headless: the system's box returns at once
    }
    // Builds the host anew with these options, so it has to come before the drone is activated.
    Make(options);
    ActivateDrone();
    host->Click("Start");
    // The box is shown from the window's thread, so it is waited for.
    ASSERT_TRUE(host->WaitFor([&] { return host->MessageBoxes().size() == 1u; }, kWaitMs));
    auto box = host->MessageBoxes()[0];
    EXPECT_FALSE(box.has_caption);
    EXPECT_EQ(box.text, "Window was not created");
    EXPECT_EQ(Buttons(), (Enabled{false, true, false, true})) << "still playing";
    host->WorldStep(0.1);
    // A world step of 0.1 turns the yaw to 0.01, so the flight goes on without a window.
    EXPECT_EQ(host->Model(0).yaw, 0.01);
    // Once the thread has ended, the next start tries again.
    EXPECT_TRUE(host->WaitFor(
        [&] {
            // Clicks again at each poll: the box can be seen before its thread has ended, and a
            // start in that gap opens nothing. Several tries may get through, hence at least two
            // boxes and not exactly two.
            host->Click("Start");
            return host->MessageBoxes().size() >= 2u;
        },
        kWaitMs));
    host->Stop();
    EXPECT_TRUE(host->Windows().empty());
}

// --- Stop, then a quick Start

// Where the window thread is, on its way out of the window that Stop asked
// to close, when the next Start comes.
struct RestartCase {
    const char *name;
    std::optional<tavo::rsim_host::Desktop::HoldPoint> hold;  // none: free run
    // Waits until no thread is left in its loop before the second Start.
    bool after_thread_end;
    int rounds;
};

// googletest finds this overload by the argument's type and prints the name; otherwise a failing
// case would be shown as raw bytes.
void PrintTo(const RestartCase &c, std::ostream *os) { *os << c.name; }

class LumbrelRestartTest : public LumbrelTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(LumbrelRestartTest, StartAfterStopEndsWithOneVisibleWindow) {
    const RestartCase &c = GetParam();
    if (c.hold || c.after_thread_end) {
        REQUIRE_STAND_IN_DESKTOP();
    } else {
        REQUIRE_WINDOWS();
    }
    ActivateDrone();
    // A system's window takes seconds to go under wine.
    const int rounds = kStandInDesktop ? c.rounds : std::min(c.rounds, 5);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(host->Click("Start"));
        ASSERT_TRUE(WaitForOpenWindow());
        // Set before Stop, so the thread cannot get past the point before the hold is in place.
        if (c.hold) Desk().Hold(*c.hold, true);
        ASSERT_TRUE(host->Click("Stop"));
        if (c.hold) {
            // Start must not come before the thread really stands at the hold, or the order under
            // test would be left to chance.
            ASSERT_TRUE(host->WaitFor([&] { return Desk().Waiting(*c.hold); }, kWaitMs));
        }
        if (c.after_thread_end) {
            ASSERT_TRUE(host->WaitFor([&] { return Desk().LoopThreads() == 0; }, kWaitMs));
            // Out of its loop, the thread has only its return left.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(host->Click("Start"));
        // Released only after Start, so the new start has met the old thread while it was still on
        // its way out.
        if (c.hold) Desk().Hold(*c.hold, false);
        // The new window is up once the old one is gone.
        ASSERT_TRUE(host->WaitFor(
            [&] {
                auto open = OpenWindows();
                // Each round makes two windows, one before Stop and one after it, so the total is
                // 2 after round 0 and 4 after round 1. The total keeps the old window, still open,
                // from passing for the new one.
                return open.size() == 1 && open[0].paints >= 1 && open[0].handle != 0 &&
                       host->Windows().size() == size_t(2 * round + 2);
            },
            kWaitMs))
            << host->Windows().size() << " windows so far, " << OpenWindows().size() << " open";
        EXPECT_EQ(OpenWindows()[0].title, "DATA");
        if (kStandInDesktop) {
            // The old thread may still be counted for a moment after the new window is up.
            EXPECT_TRUE(host->WaitFor([&] { return Desk().LoopThreads() == 1; }, kWaitMs));
            EXPECT_EQ(Desk().LiveWindows(), 1u);
        }
        ASSERT_TRUE(host->Click("Stop"));
        // The next round has to begin without a window, or its first wait would be met by this
        // one.
        ASSERT_TRUE(WaitForNoWindow());
    }
}

using HoldPoint = tavo::rsim_host::Desktop::HoldPoint;
// The first three cases pin the old thread at one point, the fourth waits for its end, and the
// last leaves the order to chance and so gets 200 rounds. The names become part of the test names,
// so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Interleavings, LumbrelRestartTest,
    ::testing::Values(RestartCase{"BeforeTheCloseIsTaken", HoldPoint::PostedMessage, false, 20},
                      RestartCase{"AfterTheWindowIsDestroyed", HoldPoint::AfterDestroy, false, 20},
                      RestartCase{"BeforeTheLoopEnds", HoldPoint::Quit, false, 20},
                      RestartCase{"AfterTheThreadEnded", std::nullopt, true, 20},
                      RestartCase{"FreeRunning", std::nullopt, false, 200}),
    [](const ::testing::TestParamInfo<RestartCase> &info) { return info.param.name; });

// A window thread that does not end within Stop's wait keeps the library,
// whose window procedure it runs, loaded after the host unloads it.
TEST_F(LumbrelTest, AWindowThreadOutlastingStopsWaitKeepsTheLibrary) {
    REQUIRE_STAND_IN_DESKTOP();
    ActivateDrone();
    host->Click("Start");
    ASSERT_TRUE(WaitForOpenWindow());
    // Keeps the thread from taking the close message, so it cannot end while Stop waits for it.
    Desk().Hold(HoldPoint::PostedMessage, true);
    host->Stop();  // gives up after its bounded wait
    EXPECT_EQ(Desk().LiveWindows(), 1u);
    EXPECT_TRUE(Desk().ClassRegistered(L"DataWindowClass")) << "a window of it is left";
    // The window and its thread are still alive here, and the code they will run lies in the
    // library.
    host->Unload();
    // The thread now runs the window procedure to its end.
    Desk().Hold(HoldPoint::PostedMessage, false);
    // The held close is carried out after all: the loop ends and the window goes, without help
    // from the host.
    EXPECT_TRUE(host->WaitFor(
        [&] { return Desk().LoopThreads() == 0 && Desk().LiveWindows() == 0; }, kWaitMs));
    EXPECT_TRUE(OpenWindows().empty());
}

}  // namespace
