// penvarra through the stand-in host, without a simulation: the ribbon and
// its enabling rules, Activate, Start and Deactivate with their outside
// programs refused or standing in, the failure paths, the drone model and
// the cameras at the pose all zero, the joystick, the sounds and the
// proximity detection.

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "penvarra_fixture.h"
#include "rsim_common/drone_math.h"

namespace {

using namespace penvarra_test;
namespace rsim = tavo::rsim;

// --- ribbon

TEST_F(PenvarraTest, StartBuildsTheRibbonAndRegistersInTheHostsOrder) {
    // LoadAndStart must come before the call list is read, because the list below covers
    // everything from GetAPI to the last event registration of a single start.
    LoadAndStart();
    // The callback numbers run from 1 to 8 in the order the plugin registers them, and the stop
    // test expects the same numbers back. The tab is looked up by name before it is created, so
    // CreateTab belongs here only because no tab of that name exists yet. The sizes 30, 66, 60 and
    // 50 are the ones the next test derives from top 2, width 60 and height 22.
    const std::vector<std::string> expected = {
        "GetAPI()",
        "RshApplicationServicesRegisterCallbackPluginAbleMenus(app, callback 1)",
        "RshApplicationServicesGetMainForm(app)",
        "RshMainFormProxyGetMainRibbonMenu(form)",
        "RshMainRibbonProxyGetTabByName(ribbon, \"CppAPI\")",
        "RshMainRibbonProxyCreateTab(ribbon, \"CppAPI\", 10000)",
        "RshMainRibbonTabProxySetCaption(tab:CppAPI, \"C++ API\")",
        "RshMainRibbonTabProxyCreateGroup(tab:CppAPI, \"GroupDrone\", 100)",
        "RshMainRibbonGroupProxySetCaption(group:GroupDrone, \"Drone Player\")",
        "RshMainRibbonGroupProxyCreatePanel(group:GroupDrone, \"PanelmainCameraOp1\")",
        "RshMainRibbonGroupProxyCreatePanel(group:GroupDrone, \"PanelmainCameraOp2\")",
        "RshMainRibbonPanelProxyCreateButton(panel:PanelmainCameraOp1, \"ButtonDroneActivate\")",
        "RshMainRibbonButtonProxySetCaption(button:ButtonDroneActivate, \"Activate\")",
        "RshMainRibbonButtonProxySetCallbackOnClick(button:ButtonDroneActivate, callback 2)",
        "RshMainRibbonPanelProxyCreateButton(panel:PanelmainCameraOp1, "
        "\"ButtonDroneStartPlaying\")",
        "RshMainRibbonControlProxyGetTop(button:ButtonDroneActivate)",
        "RshMainRibbonControlProxyGetHeight(button:ButtonDroneActivate)",
        "RshMainRibbonControlProxySetTop(button:ButtonDroneStartPlaying, 30)",
        "RshMainRibbonButtonProxySetCaption(button:ButtonDroneStartPlaying, \"Start\")",
        "RshMainRibbonButtonProxySetCallbackOnClick(button:ButtonDroneStartPlaying, callback 3)",
        "RshMainRibbonPanelProxyCreateButton(panel:PanelmainCameraOp2, \"ButtonDroneDeactivate\")",
        "RshMainRibbonButtonProxySetCaption(button:ButtonDroneDeactivate, \"Deactivate\")",
        "RshMainRibbonButtonProxySetCallbackOnClick(button:ButtonDroneDeactivate, callback 4)",
        "RshMainRibbonControlProxyGetWidth(button:ButtonDroneActivate)",
        "RshMainRibbonControlProxySetWidth(panel:PanelmainCameraOp1, 66)",
        "RshMainRibbonControlProxyGetHeight(button:ButtonDroneActivate)",
        "RshMainRibbonControlProxySetHeight(panel:PanelmainCameraOp1, 50)",
        "RshMainRibbonControlProxyGetWidth(button:ButtonDroneDeactivate)",
        "RshMainRibbonControlProxySetWidth(panel:PanelmainCameraOp2, 60)",
        "RshMainRibbonControlProxyGetHeight(button:ButtonDroneDeactivate)",
        "RshMainRibbonControlProxySetHeight(panel:PanelmainCameraOp2, 50)",
        "RshMainFormProxyRegisterEventJoystickButtonDown(form, callback 5)",
        "RshMainFormProxyRegisterEventJoystickMove(form, callback 6)",
        "RshApplicationServicesGetSimulationCore(app)",
        "RshSimulationCoreProxyGetTrafficSimulation(core)",
        "RshTrafficSimulationProxyRegisterEventTransientWorldMove(traffic, callback 7)",
        "RshTrafficSimulationProxyRegisterEventTransientWorldAfterMove(traffic, callback 8)",
    };
    // The whole list is compared in order, so an added, missing or moved call fails the test even
    // when the finished ribbon would look the same.
    EXPECT_EQ(without_releases(host->Calls()), expected);
    // Eight registrations are one for the menu callback, three button clicks, two joystick events
    // and two world move events.
    EXPECT_EQ(host->Registrations(), 8u);
    // Start sets no enabled state: the host's default stands.
    EXPECT_EQ(Buttons(), (Enabled{true, true, true}));
}

// The layout rules behind the table: Start's top is top + height + 6, the first panel's width is
// width + 6, the second panel's width is the button's own width, and both panels are 2 * height +
// 6 high. For top 5, width 80 and height 30 that gives 41, 86, 80 and 66.
TEST_F(PenvarraTest, ButtonsAndPanelsTakeTheirPlacesFromTheButtonsSizes) {
    // The three rows differ in top, width and height together, so a position fixed in the plugin,
    // or one taken from the wrong size, fails in at least one of them. The last row, with top 0
    // and size 1, shows that the gap of 6 does not shrink with the button: 0 + 1 + 6 = 7.
    struct Case {
        int32_t top, width, height;
        int32_t start_top, panel1_width, panel1_height, panel2_width, panel2_height;
    } cases[] = {
        {2, 60, 22, 30, 66, 50, 60, 50},
        {5, 80, 30, 41, 86, 66, 80, 66},
        {0, 1, 1, 7, 7, 8, 1, 8},
    };
    for (const Case &c : cases) {
        // The sizes must be in the options before the plugin starts, since it reads the buttons'
        // top, width and height while it builds the ribbon and does not measure again here.
        options.control_top = c.top;
        options.control_width = c.width;
        options.control_height = c.height;
        Make();
        LoadAndStart();
        auto ribbon = host->Ribbon();
        // The size checks are ASSERTs because the lines after them index into the vectors; an
        // EXPECT would go on and read past the end of a ribbon that was not built.
        ASSERT_EQ(ribbon.size(), 1u);
        EXPECT_EQ(ribbon[0].name, "CppAPI");
        EXPECT_EQ(ribbon[0].caption, "C++ API");
        EXPECT_EQ(ribbon[0].number, 10000);
        ASSERT_EQ(ribbon[0].groups.size(), 1u);
        const auto &g = ribbon[0].groups[0];
        EXPECT_EQ(g.name, "GroupDrone");
        EXPECT_EQ(g.caption, "Drone Player");
        EXPECT_EQ(g.number, 100);
        ASSERT_EQ(g.panels.size(), 2u);
        const auto &p1 = g.panels[0], &p2 = g.panels[1];
        EXPECT_EQ(p1.name, "PanelmainCameraOp1");
        EXPECT_EQ(p2.name, "PanelmainCameraOp2");
        ASSERT_EQ(p1.buttons.size(), 2u);
        ASSERT_EQ(p2.buttons.size(), 1u);
        EXPECT_EQ(p1.buttons[0].name, "ButtonDroneActivate");
        EXPECT_EQ(p1.buttons[0].caption, "Activate");
        // Activate and Deactivate keep the top the host gave them, for each is the first button of
        // its panel. Only Start is moved, to stand below Activate.
        EXPECT_EQ(p1.buttons[0].top, c.top);
        EXPECT_EQ(p1.buttons[1].name, "ButtonDroneStartPlaying");
        EXPECT_EQ(p1.buttons[1].caption, "Start");
        EXPECT_EQ(p1.buttons[1].top, c.start_top);
        EXPECT_EQ(p2.buttons[0].name, "ButtonDroneDeactivate");
        EXPECT_EQ(p2.buttons[0].caption, "Deactivate");
        EXPECT_EQ(p2.buttons[0].top, c.top);
        EXPECT_EQ(p1.width, c.panel1_width);
        EXPECT_EQ(p1.height, c.panel1_height);
        EXPECT_EQ(p2.width, c.panel2_width);
        EXPECT_EQ(p2.height, c.panel2_height);
        for (auto *b : {&p1.buttons[0], &p1.buttons[1], &p2.buttons[0]})
            EXPECT_TRUE(b->has_click) << b->name;
        // Stopping and unloading inside the loop lets the next case begin with a new host and an
        // empty ribbon, so that its sizes are not mixed with tabs of the case before.
        host->Stop();
        host->Unload();
    }
}

// The order matters: the joystick and world events go first, then the click callbacks, then the
// buttons, the group and the tab, and last the menu callback. So no callback is left attached to a
// button by the time that button is deleted. The numbers must be those handed out at the start, 5
// to 8, 2 to 4 and then 1.
TEST_F(PenvarraTest, StopTakesEverythingAwayInTheHostsOrder) {
    LoadAndStart();
    // The count is taken after the start, so that CallsSince leaves out the building of the ribbon
    // and returns only what Stop caused.
    size_t from = CallCount();
    host->Stop();
    const std::vector<std::string> expected = {
        "RshApplicationServicesGetMainForm(app)",
        "RshMainFormProxyUnregisterEventJoystickButtonDown(form, 5)",
        "RshMainFormProxyUnregisterEventJoystickMove(form, 6)",
        "RshApplicationServicesGetSimulationCore(app)",
        "RshSimulationCoreProxyGetTrafficSimulation(core)",
        "RshTrafficSimulationProxyUnregisterEventTransientWorldMove(traffic, 7)",
        "RshTrafficSimulationProxyUnregisterEventTransientWorldAfterMove(traffic, 8)",
        "RshMainRibbonButtonProxyUnsetCallbackOnClick(button:ButtonDroneActivate, 2)",
        "RshMainRibbonButtonProxyUnsetCallbackOnClick(button:ButtonDroneStartPlaying, 3)",
        "RshMainRibbonButtonProxyUnsetCallbackOnClick(button:ButtonDroneDeactivate, 4)",
        "RshMainRibbonGroupProxyDeleteControl(group:GroupDrone, button:ButtonDroneActivate)",
        "RshMainRibbonGroupProxyDeleteControl(group:GroupDrone, button:ButtonDroneStartPlaying)",
        "RshMainRibbonGroupProxyDeleteControl(group:GroupDrone, button:ButtonDroneDeactivate)",
        "RshMainRibbonTabProxyDeleteGroup(tab:CppAPI, group:GroupDrone)",
        "RshMainRibbonTabProxyGetRibbonGroupsCount(tab:CppAPI)",
        "RshApplicationServicesGetMainForm(app)",
        "RshMainFormProxyGetMainRibbonMenu(form)",
        "RshMainRibbonProxyDeleteTab(ribbon, tab:CppAPI)",
        "RshApplicationServicesUnregisterCallbackPluginAbleMenus(app, 1)",
    };
    // The tab is deleted only after GetRibbonGroupsCount has been asked. Here the count has fallen
    // to none, so DeleteTab follows; with another plugin's group still in the tab it must not.
    auto calls = CallsSince(from);
    // FinalizeAPI follows StopProgram.
    ASSERT_GE(calls.size(), expected.size());
    // Only the beginning of the calls is compared, as long as the expected list. The size check
    // before it keeps the end iterator inside the vector when Stop made fewer calls.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + long(expected.size())),
              expected);
    EXPECT_TRUE(host->Ribbon().empty());
    EXPECT_EQ(host->Registrations(), 0u);
    host->Unload();
    // The handles are counted after Unload, the last moment at which the plugin could still give
    // one back.
    EXPECT_EQ(host->LiveHandles(), 0u);
}

TEST_F(PenvarraTest, AnotherPluginsTabKeepsItsCaptionAndStaysAfterStop) {
    Make();
    // The foreign tab must exist before the plugin starts, so that its lookup by name finds it and
    // takes the path without CreateTab and without a new caption.
    host->AddForeignGroup("CppAPI", "Other API", "GroupOther");
    LoadAndStart();
    auto ribbon = host->Ribbon();
    ASSERT_EQ(ribbon.size(), 1u);
    EXPECT_EQ(ribbon[0].caption, "Other API");
    ASSERT_EQ(ribbon[0].groups.size(), 2u);
    // The plugin's group is added behind the one already there, so it is found at index 1 and the
    // other plugin's group keeps index 0.
    EXPECT_EQ(ribbon[0].groups[1].name, "GroupDrone");
    for (auto &c : host->Calls()) EXPECT_EQ(c.find("CreateTab"), std::string::npos) << c;

    host->Stop();
    ribbon = host->Ribbon();
    ASSERT_EQ(ribbon.size(), 1u);
    // The plugin removes its own group only. One group is left, so the count it asks for is not
    // zero and the tab, with its caption, survives.
    ASSERT_EQ(ribbon[0].groups.size(), 1u);
    EXPECT_EQ(ribbon[0].groups[0].name, "GroupOther");
    EXPECT_EQ(ribbon[0].caption, "Other API");
    EXPECT_EQ(host->Registrations(), 0u);
}

// --- enabling rules

TEST_F(PenvarraTest, MenuEnablingFollowsTheFlagsInEveryState) {
    LoadAndStart();
    // The three flags of Enabled stand for Activate, Start and Deactivate, in that order.
    // Disabling the menus turns off all three in each state, while enabling them brings back only
    // the buttons that fit the state, for example Start and Deactivate when active.
    struct Case {
        const char *state;
        bool enable;
        Enabled want;
    };
    // Enabled last, so that the next click finds its button enabled.
    const Case idle[] = {{"idle", false, {false, false, false}},
                         {"idle", true, {true, false, false}}};
    const Case active[] = {{"active", false, {false, false, false}},
                           {"active", true, {false, true, true}}};
    const Case playing[] = {{"playing", false, {false, false, false}},
                            {"playing", true, {false, false, true}}};
    // The parameter is a reference to an array of exactly two cases, so the loop knows its length
    // and both the disabled and the enabled case are run for each state.
    auto check = [&](const Case(&cases)[2]) {
        for (const Case &c : cases) {
            host->SetMenusEnabled(c.enable);
            EXPECT_EQ(Buttons(), c.want) << c.state << " enable " << c.enable;
        }
    };
    check(idle);
    ASSERT_TRUE(Click("Activate"));
    check(active);
    ASSERT_TRUE(Click("Start"));
    check(playing);
    ASSERT_TRUE(Click("Deactivate"));
    // The idle table is checked a second time, to show that Deactivate returns to the first state
    // and leaves no flag of the playing state behind.
    check(idle);
}

// SetMenusEnabled is not called in this test. The flags must therefore be right from the clicks
// themselves, without the host asking for them again.
TEST_F(PenvarraTest, EachOperationEndsWithItsOwnEnablingRule) {
    LoadAndStart();
    ASSERT_TRUE(Click("Activate"));
    EXPECT_EQ(Buttons(), (Enabled{false, true, true}));
    ASSERT_TRUE(Click("Start"));
    EXPECT_EQ(Buttons(), (Enabled{false, false, true}));
    ASSERT_TRUE(Click("Deactivate"));
    EXPECT_EQ(Buttons(), (Enabled{true, false, false}));
    // Deactivate straight after Activate is the way out as well.
    ASSERT_TRUE(Click("Activate"));
    ASSERT_TRUE(Click("Deactivate"));
    EXPECT_EQ(Buttons(), (Enabled{true, false, false}));
}

// --- Activate, Start, Deactivate

TEST_F(PenvarraTest, ActivateGoesOnPastEveryFailureAndStaysActive) {
    // Make is called by itself here so that the model can be put into the project before the
    // plugin is loaded and Activate searches for it.
    Make();
    host->AddModel("Drone", {1, 2, 3});
    LoadAndStart();
    // The capture has to begin before the click, because the asset thread that Activate starts
    // prints its lines while it runs, not when the click returns.
    tavo::testkit::OutputCapture cap;
    ASSERT_TRUE(Click("Activate"));
    // The output is read only after the plugin's thread has ended. Read earlier, it could lack the
    // line about tavo_asset_start and the test would fail now and then.
    ASSERT_TRUE(WaitNoPluginThread());
    std::string out = cap.out();

    // Nothing to start: the box, then the wait, the registration's failure
    // (no configuration here) and the asset thread's end.
    EXPECT_EQ(box_texts(*host), std::vector<std::string>{"Failed to start tavo-skyrig-rsim"});
    EXPECT_EQ(host->MessageBoxes()[0].caption, "Drone Plugin");
    EXPECT_EQ(host->RefusedProcesses(), std::vector<std::string>{kSimulatorCommand});
    // This is the time the plugin asked to sleep, not the time that passed: the host can shorten
    // the real wait, as the sleep divisor in the next test shows.
    EXPECT_EQ(host->RequestedSleepMs(), 5000u);
    EXPECT_NE(out.find("INFO: run enter\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ERORR: tavo_asset_register() returns 2."), std::string::npos) << out;
    EXPECT_NE(out.find("INFO: tavo_asset_start() returns 22\n"), std::string::npos) << out;
    // Both lines are known to be present from the checks above, so comparing their positions
    // really compares the order in which they were printed.
    EXPECT_LT(out.find("INFO: run enter"), out.find("ERORR: tavo_asset_register()"));

    EXPECT_EQ(host->NavigationMode(), 0);
    // Activate sets the traffic state to 1 and Deactivate sets it back to 0, which the test of the
    // call order shows for both.
    EXPECT_EQ(host->TrafficState(), 1);
    EXPECT_EQ(Buttons(), (Enabled{false, true, true}));

    // The drone model was found: the first world move while playing puts it
    // at its start position with the pose all zero.
    ASSERT_TRUE(Click("Start"));
    // The host keeps the boxes from Activate, so the list grows. Start adds two, which shows that
    // it goes on to the script although the start command could not be created.
    EXPECT_EQ(box_texts(*host),
              (std::vector<std::string>{"Failed to start tavo-skyrig-rsim",
                                        "Failed to start tavo-cmd", "Failed to start python"}));
    EXPECT_EQ(host->RefusedProcesses(),
              (std::vector<std::string>{kSimulatorCommand, kStartCommand, kScriptCommand}));
    EXPECT_TRUE(host->Processes().empty());
    // One world move while playing is enough to place the model. The pose all zero is an offset
    // from the position Activate stored, so (1, 2, 3) comes back unchanged.
    host->WorldStep(0.1);
    auto m = host->Model(DroneIndex());
    EXPECT_EQ(m.position.x, 1.0);
    EXPECT_EQ(m.position.y, 2.0);
    EXPECT_EQ(m.position.z, 3.0);
    EXPECT_EQ(m.yaw, 0.0);
    EXPECT_EQ(m.pitch, 0.0);
    EXPECT_EQ(m.roll, 0.0);
    // A comparison treats -0.0 and 0.0 as equal, so the check before this one cannot tell them
    // apart. The sign bit shows that the model is given a negative zero, as the negation of a zero
    // roll produces.
    EXPECT_TRUE(std::signbit(m.roll));

    // No record holds a process: Deactivate ends none.
    ASSERT_TRUE(Click("Deactivate"));
    EXPECT_TRUE(host->Terminations().empty());
}

// Activate as a user lives it: the 5-second wait not shortened, and each
// message box holding the host's thread until it is closed.
TEST_F(PenvarraTest, ActivateWithRealWaitsAndBoxesThatBlockUntilClosed) {
    // With a divisor of 1 the five seconds are really waited. This makes the test slow, but it is
    // the only one here that measures the wait with a clock.
    options.sleep_divisor = 1;
    options.blocking_message_boxes = true;
    Make();
    // The name is one letter too long on purpose. The lookup fails and opens a second box, which
    // marks the point where the wait is over.
    host->AddModel("Drones", {1, 2, 3});
    LoadAndStart();
    using Clock = std::chrono::steady_clock;
    // Closed boxes stay in the host's list, so only those still open are counted. Otherwise the
    // second wait for one box would be confused by the first.
    auto open_boxes = [&] {
        size_t n = 0;
        for (auto &b : host->MessageBoxes()) n += b.open ? 1 : 0;
        return n;
    };
    // The flag is written by the clicking thread and read by the test's thread, so it has to be
    // atomic.
    std::atomic<bool> clicked{false};
    auto start = Clock::now();
    // Click does not return while a box is open. It therefore runs on a thread of its own, and the
    // test's thread is free to look at the boxes and close them.
    std::thread user([&] {
        Click("Activate");
        clicked = true;
    });

    ASSERT_TRUE(host->WaitFor([&] { return open_boxes() == 1; }, 10000));
    EXPECT_EQ(box_texts(*host), std::vector<std::string>{"Failed to start tavo-skyrig-rsim"});
    // The pause gives a click that was not held by the box time to finish or to reach the wait;
    // without it the two checks below could pass merely by being early.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(clicked) << "the box holds the click";
    EXPECT_EQ(host->RequestedSleepMs(), 0u) << "nothing goes on behind the box";
    // The time is taken before the box is closed, so the measured span includes the whole wait of
    // the plugin and cannot come out shorter than it.
    auto first_closed = Clock::now();
    ASSERT_TRUE(host->CloseMessageBox());

    // The wait, the asset that cannot register, then the second box.
    ASSERT_TRUE(host->WaitFor([&] { return open_boxes() == 1; }, 20000));
    auto waited = Clock::now() - first_closed;
    // The bound lies 100 ms below the five seconds, to allow for clocks and sleeps that are not
    // exact to the millisecond.
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_EQ(box_texts(*host),
              (std::vector<std::string>{"Failed to start tavo-skyrig-rsim", "Model not found"}));
    EXPECT_EQ(Buttons(), (Enabled{false, true, true})) << "active before the model is sought";
    EXPECT_FALSE(clicked);
    // Closing the second box lets Activate return. Only then can the join below end.
    ASSERT_TRUE(host->CloseMessageBox());
    user.join();
    EXPECT_FALSE(host->CloseMessageBox()) << "no box left";
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(WaitNoPluginThread());
    ASSERT_TRUE(Click("Deactivate"));
}

TEST_F(PenvarraTest, ActivateTakesTheStartPoseAndWorksInTheHostsOrder) {
    Make();
    host->AddModel("Tree", {9, 9, 9});
    // The last three arguments are roll, pitch and yaw, in that order, as the checks at the end of
    // the test show. They all differ, so an exchange of two angles would be noticed.
    host->AddModel("Drone", {1, 2, 3}, 0.1, 0.2, 0.3);
    LoadAndStart();
    size_t from = CallCount();
    ASSERT_TRUE(Click("Activate"));
    // Navigation, traffic and buttons are dealt with before the project is searched, which is why
    // a missing model still leaves the plugin active. Tree is asked for its name and passed over;
    // Drone matches, and its position and angles are read at once, before any move can change
    // them.
    const std::vector<std::string> expected = {
        "RshApplicationServicesGetMainForm(app)",
        "RshApplicationServicesGetSimulationCore(app)",
        "RshMainFormProxyGetInitialNavigationState(form)",
        "RshNavigationStateTypeSetMode(navigation, 0)",
        "RshMainFormProxySetNavigationState(form, navigation)",
        "RshSimulationCoreProxyGetTrafficSimulation(core)",
        "RshTrafficSimulationProxySetTrafficState(traffic, 1)",
        "RshMainRibbonControlProxySetEnabled(button:ButtonDroneActivate, false)",
        "RshMainRibbonControlProxySetEnabled(button:ButtonDroneStartPlaying, true)",
        "RshMainRibbonControlProxySetEnabled(button:ButtonDroneDeactivate, true)",
        "RshApplicationServicesGetProject(app)",
        "RshProjectProxyGet3DModelInstancesCount(project)",
        "RshProjectProxyGet3DModelInstance(project, 0)",
        "RshObjectInstanceProxyGetName(model:Tree)",
        "RshProjectProxyGet3DModelInstance(project, 1)",
        "RshObjectInstanceProxyGetName(model:Drone)",
        "RshModelInstanceProxyGetPosition(model:Drone)",
        "RshModelInstanceProxyGetRollAngle(model:Drone)",
        "RshModelInstanceProxyGetPitchAngle(model:Drone)",
        "RshModelInstanceProxyGetYawAngle(model:Drone)",
    };
    EXPECT_EQ(CallsSince(from), expected);
    EXPECT_TRUE(host->MessageBoxes().size() == 1u) << "only the refused drone simulator";

    // Deactivate puts the model back as Activate found it.
    ASSERT_TRUE(Click("Start"));
    // The move gives the model the pose all zero, so its angles no longer equal 0.1, 0.2 and 0.3
    // and Deactivate has something to put back.
    host->WorldStep(0.1);
    from = CallCount();
    ASSERT_TRUE(Click("Deactivate"));
    // The pose is restored first and both fan commands are ended before the buttons change.
    // Detection is ended last, after the state is idle again. The commands are sent although
    // neither the fans nor the detection were turned on in this test.
    const std::vector<std::string> back = {
        "RshModelInstanceProxySetPosition(model:Drone, (1, 2, 3))",
        "RshModelInstanceProxySetRollAngle(model:Drone, 0.1)",
        "RshModelInstanceProxySetPitchAngle(model:Drone, 0.2)",
        "RshModelInstanceProxySetYawAngle(model:Drone, 0.3)",
        "RshThreeDModelInstanceProxyDeactivateCommand(model:Drone, \"fan whirring\")",
        "RshThreeDModelInstanceProxyDeactivateCommand(model:Drone, \"fan sound\")",
        "RshApplicationServicesGetMainForm(app)",
        "RshApplicationServicesGetSimulationCore(app)",
        "RshMainFormProxyGetInitialNavigationState(form)",
        "RshNavigationStateTypeSetMode(navigation, 0)",
        "RshMainFormProxySetNavigationState(form, navigation)",
        "RshSimulationCoreProxyGetTrafficSimulation(core)",
        "RshTrafficSimulationProxySetTrafficState(traffic, 0)",
        "RshMainRibbonControlProxySetEnabled(button:ButtonDroneActivate, true)",
        "RshMainRibbonControlProxySetEnabled(button:ButtonDroneStartPlaying, false)",
        "RshMainRibbonControlProxySetEnabled(button:ButtonDroneDeactivate, false)",
        "RshThreeDModelInstanceProxyDeactivateCommand(model:Drone, \"detection\")",
    };
    EXPECT_EQ(CallsSince(from), back);
    auto m = host->Model(DroneIndex());
    EXPECT_EQ(m.position.x, 1.0);
    EXPECT_EQ(m.position.z, 3.0);
    // The angles are compared exactly, since Deactivate has to write back the stored values
    // themselves and not calculate them anew.
    EXPECT_EQ(m.roll, 0.1);
    EXPECT_EQ(m.pitch, 0.2);
    EXPECT_EQ(m.yaw, 0.3);
    EXPECT_EQ(host->TrafficState(), 0);
}

TEST_F(PenvarraTest, ModelLookupTakesTheFirstExactDroneOrSaysWhy) {
    // The first three rows fix the name as an exact match: another case, a blank at the end or a
    // longer name does not count. The last row has two models named Drone and expects index 1, the
    // first of them.
    struct Case {
        std::vector<std::string> names;
        bool project_open;
        const char *box;  // null: found
        int found;        // index of the model taken
    } cases[] = {
        {{"drone"}, true, "Model not found", -1},
        {{"Drone "}, true, "Model not found", -1},
        {{"Drones", "DRONE"}, true, "Model not found", -1},
        {{}, true, "Model not found", -1},
        {{"Drone"}, false, "Project not found.", -1},
        {{"Car", "Drone", "Drone"}, true, nullptr, 1},
    };
    for (const Case &c : cases) {
        Make();
        host->SetProjectOpen(c.project_open);
        // Each model gets yaw 0.5, so one that is moved to the pose all zero stands out by its yaw
        // of 0.0. The position in x is only the model's index.
        for (size_t i = 0; i < c.names.size(); ++i)
            host->AddModel(c.names[i], {double(i), 0, 0}, 0, 0, 0.5);
        LoadAndStart();
        ASSERT_TRUE(Click("Activate"));
        auto boxes = box_texts(*host);
        // The refused simulator gives its box in each row. The lookup adds a second one only when
        // it fails, with a different text for a closed project than for a missing model.
        std::vector<std::string> want = {"Failed to start tavo-skyrig-rsim"};
        if (c.box) want.push_back(c.box);
        EXPECT_EQ(boxes, want) << c.names.size();
        // Active all the same.
        EXPECT_EQ(Buttons(), (Enabled{false, true, true}));

        ASSERT_TRUE(Click("Start"));
        // Button 2 toggles the fans and button 6 chooses the drone's view. Together with the move
        // they try the paths that would use a model, also in the rows where none was found.
        host->JoystickButtonDown(2);
        host->JoystickButtonDown(6);
        host->WorldStep(0.1);
        // Only the model taken moves (to its start with the pose all zero).
        for (int i = 0; i < host->ModelCount(); ++i)
            EXPECT_EQ(host->Model(i).yaw, i == c.found ? 0.0 : 0.5) << i;
        if (c.found < 0) {
            EXPECT_FALSE(host->CameraState().has_value()) << "no model, no camera";
        }
        ASSERT_TRUE(Click("Deactivate"));
        // Asking for instances and their names is part of the search and is not counted. What
        // remains are reads and changes of a model that was taken, so there must be some exactly
        // when the lookup succeeded.
        bool model_used = false;
        for (auto &call : without_releases(host->Calls()))
            if (call.find("(model:") != std::string::npos &&
                call.find("GetName") == std::string::npos &&
                call.find("Get3DModelInstance") == std::string::npos)
                model_used = true;
        EXPECT_EQ(model_used, c.found >= 0);
        for (int i = 0; i < host->ModelCount(); ++i) {
            // After Deactivate the moved model has its yaw of 0.5 again, and the others have kept
            // theirs, so a single check holds for every model in the row.
            EXPECT_EQ(host->Model(i).yaw, 0.5) << i;
            EXPECT_TRUE(host->Model(i).active_commands.empty()) << i;
        }
        // The thread Activate started must have ended before Unload, as its code belongs to the
        // library that is about to go away.
        ASSERT_TRUE(WaitNoPluginThread());
        host->Stop();
        host->Unload();
    }
}

TEST_F(PenvarraTest, AModelGoneFromTheProjectIsNotUsedAgain) {
    Make();
    host->AddModel("Drone", {1, 2, 3});
    LoadAndStart();
    ASSERT_TRUE(Click("Activate"));
    ASSERT_TRUE(Click("Deactivate"));
    // Closing the project between two Activates makes the second search fail. The model remembered
    // from the first must be forgotten then, or the steps below would go on using it.
    host->SetProjectOpen(false);
    ASSERT_TRUE(Click("Activate"));
    ASSERT_TRUE(Click("Start"));
    // Counting starts after the second Activate and Start. The move, the fan button and Deactivate
    // each use the model when there is one, so a remembered model would show up in the calls.
    size_t from = CallCount();
    host->WorldStep(0.1);
    host->JoystickButtonDown(2);
    ASSERT_TRUE(Click("Deactivate"));
    for (auto &c : CallsSince(from)) EXPECT_EQ(c.find("model:"), std::string::npos) << c;
}

// --- outside programs

TEST_F(PenvarraTest, TheDroneSimulatorGetsItsCommandLineAndOnlyItsEnvironment) {
    refuse_all = false;
    site->AddWaitingDroneSimulator();
    LoadAndStart();
    ASSERT_TRUE(Click("Activate"));
    auto processes = host->Processes();
    ASSERT_EQ(processes.size(), 1u) << (box_texts(*host).empty() ? "" : box_texts(*host)[0]);
    // A copy is kept, because the vector is read anew further down and the checks there still need
    // the first process id.
    const ProcessView p = processes[0];
    EXPECT_EQ(p.command_line, kSimulatorCommand);
    EXPECT_EQ(p.started, started_text(kSimulatorCommand));
    if (kWindows) {
        // The command processor of the system directory, by its full path.
        std::string program = p.program;
        // The path is compared in lower case, since Windows does not distinguish case in file
        // names and the system directory may be spelled in either.
        std::transform(program.begin(), program.end(), program.begin(), ::tolower);
        const std::string tail = "\\system32\\cmd.exe";
        // This has to stop the test: with a shorter path the subtraction of two unsigned sizes in
        // the next line would wrap around to a huge start position.
        ASSERT_GT(program.size(), tail.size());
        EXPECT_EQ(program.substr(program.size() - tail.size()), tail) << p.program;
        // A drive letter before the path shows that the program was named in full and not left to
        // a search.
        EXPECT_NE(program.find(":\\"), std::string::npos) << p.program;
    } else {
        EXPECT_EQ(p.program, "./tavoland_bin/tavo-skyrig-rsim");
    }
    // The simulator gets an environment block of its own, compared below entry by entry, in order
    // and by its total size. A variable inherited from the host would change both.
    ASSERT_TRUE(p.has_environment);
    std::vector<std::string> env;
    for (auto &e : kSimulatorEnvironment) env.push_back(native_text(e));
    EXPECT_EQ(p.environment, env);
    EXPECT_EQ(p.environment_size, 169u);
    EXPECT_NE(p.process_id, 0u);
    EXPECT_TRUE(process_running(p.process_id));

    // Deactivate after Activate alone ends the simulator's process and
    // finds no script process.
    ASSERT_TRUE(Click("Deactivate"));
    EXPECT_EQ(host->Terminations(), std::vector<uint32_t>{p.process_id});
    processes = host->Processes();
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_TRUE(processes[0].terminated);
    EXPECT_TRUE(processes[0].closed);
    // Termination is asked for and takes effect a little later, so the test waits for the process
    // to vanish, for up to 30 seconds, and does not look just once.
    EXPECT_TRUE(wait_until([&] { return !process_running(p.process_id); }, 30000));

    // The record was emptied: a later Deactivate, after an Activate whose
    // creation failed, terminates nothing.
    refuse_all = true;
    ASSERT_TRUE(Click("Activate"));
    ASSERT_TRUE(Click("Deactivate"));
    // The list still holds the single id from before. A second entry would mean that the old
    // process id was used again after its record should have been emptied, when the system may
    // have given that id to another program.
    EXPECT_EQ(host->Terminations(), std::vector<uint32_t>{p.process_id});
}

TEST_F(PenvarraTest, StartWaitsForTheStartCommandAndKeepsTheScriptUntilDeactivate) {
    refuse_all = false;
    site->AddScript();
    // A start command that ends at once: the interpreter's stand-in would
    // wait, so the drone simulator's stand-in is not used here.
    fs::copy_file(exe_path("tavo-cmd"), site->bin(std::string("tavo-cmd") + kExe));
    // Only the simulator is refused. The start command is thus the first process in the host's
    // list and the script the second, which the indexes below rely on.
    options.refuse_process = [](const std::string &line) {
        return line.find("tavo-skyrig-rsim") != std::string::npos;
    };
    LoadAndStart();
    ASSERT_TRUE(Click("Activate"));
    // Start has to return only after the start command has ended, so the process list read next
    // already shows it closed and not terminated.
    ASSERT_TRUE(Click("Start"));
    auto processes = host->Processes();
    ASSERT_EQ(processes.size(), 2u) << testing::PrintToString(box_texts(*host));
    // tavo-cmd finds no master and ends; it was waited for and closed.
    EXPECT_EQ(processes[0].command_line, kStartCommand);
    EXPECT_EQ(processes[0].started, started_text(kStartCommand));
    EXPECT_FALSE(processes[0].has_environment);
    EXPECT_TRUE(processes[0].closed);
    EXPECT_FALSE(processes[0].terminated);
    EXPECT_FALSE(process_running(processes[0].process_id));
    // The script runs with the host's environment.
    EXPECT_EQ(processes[1].command_line, kScriptCommand);
    EXPECT_EQ(processes[1].started, started_text(kScriptCommand));
    EXPECT_FALSE(processes[1].has_environment);
    // The script's process stays open in the plugin's record, because Deactivate needs it in order
    // to end the script.
    EXPECT_FALSE(processes[1].closed);
    uint32_t pid = 0;
    std::string args;
    // The id comes from the script itself. It can differ from the id the plugin got when another
    // program, such as the command processor, stands between them.
    ASSERT_TRUE(site->ScriptRecord(pid, args));
    EXPECT_EQ(args, native_text(".\\tavoland_bin\\config_api\\custom.json"));
    EXPECT_TRUE(process_running(pid));
    EXPECT_EQ(box_texts(*host),
              (std::vector<std::string>{"Failed to start tavo-skyrig-rsim", "Model not found"}));

    // Deactivate ends the script and whatever runs it.
    ASSERT_TRUE(Click("Deactivate"));
    EXPECT_EQ(host->Terminations(), std::vector<uint32_t>{processes[1].process_id});
    // The termination names the process the plugin created, while this waits for the script's own
    // id. Both checks are needed to see that ending the one ends the other.
    EXPECT_TRUE(wait_until([&] { return !process_running(pid); }, 30000)) << pid;
    EXPECT_TRUE(host->Processes()[1].closed);
}

// Each load of the library that starts an outside program ties it to the
// host anew; the unload must give back what the tie holds.
TEST_F(PenvarraTest, ReloadsThatStartOutsideProgramsLeaveNoDescriptorsOpen) {
    refuse_all = false;
    site->AddWaitingDroneSimulator();
    // A failed ASSERT leaves only this lambda, not the test. The loop below therefore asks
    // HasFatalFailure before it runs another session.
    auto session = [&] {
        Make();
        LoadAndStart();
        ASSERT_TRUE(Click("Activate"));
        auto processes = host->Processes();
        ASSERT_EQ(processes.size(), 1u);
        EXPECT_TRUE(process_running(processes[0].process_id));
        ASSERT_TRUE(Click("Deactivate"));
        EXPECT_TRUE(wait_until([&] { return !process_running(processes[0].process_id); }, 30000));
        ASSERT_TRUE(WaitNoPluginThread());
        host->Stop();
        host->Unload();
        ExpectNoFaults();
        // The host is destroyed too, so that descriptors of its own are not still open when they
        // are counted.
        host.reset();
    };
    if (open_descriptor_count() < 0) GTEST_SKIP() << "the system does not count descriptors";
    // The first run opens what this process keeps for good.
    session();
    // The count is taken after one complete session. What is opened once and kept is already
    // included, and only growth from one session to the next can change it.
    const int before = open_descriptor_count();
    for (int i = 0; i < 4 && !HasFatalFailure(); ++i) session();
    // The number must be exactly the same after four more sessions. One descriptor left by each
    // load would make it larger by 4.
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST_F(PenvarraTest, ACommandProcessorPlantedInTheWorkingDirectoryNeverRuns) {
    if (!kWindows) GTEST_SKIP() << "no command processor on this system";
    refuse_all = false;
    site->AddScript();
    // A planted cmd.exe would run "/k" as its script and write that.
    fs::copy_file(exe_path("tavo-python-standin"), dir->path("cmd.exe"));
    // The simulator and the start command are refused, so the script is the only program that can
    // write the record read below.
    options.refuse_process = [](const std::string &line) {
        return line.find("tavo-skyrig-rsim") != std::string::npos ||
               line.find("tavo-cmd") != std::string::npos;
    };
    LoadAndStart();
    ASSERT_TRUE(Click("Activate"));
    ASSERT_TRUE(Click("Start"));
    uint32_t pid = 0;
    std::string args;
    ASSERT_TRUE(site->ScriptRecord(pid, args));
    // The record tells which program ran: the script's own argument means that the system's
    // command processor passed it on, while the planted copy would have recorded "/k".
    EXPECT_EQ(args, ".\\tavoland_bin\\config_api\\custom.json");
    ASSERT_TRUE(Click("Deactivate"));
    EXPECT_TRUE(wait_until([&] { return !process_running(pid); }, 30000)) << pid;
}

// --- cameras, pose and joystick at the pose all zero

class PenvarraPlayingTest : public PenvarraTest {
protected:
    void StartPlayingAt(RshVector3 position) {
        Make();
        // None of the three angles is zero, so a test can tell the model's first pose from the
        // pose all zero that a move while playing gives it.
        host->AddModel("Drone", position, 0.4, 0.5, 0.6);
        LoadAndStart();
        ASSERT_TRUE(Click("Activate"));
        ASSERT_TRUE(Click("Start"));
    }
    // The state is optional and is read here without a check. Call this only after a world move
    // while playing, since before that no camera has been set.
    MainCameraState Camera() const { return *host->CameraState(); }
    static void ExpectMatrix(const MainCameraState &s, const glm::dmat4 &want) {
        // The first index of a glm matrix is the column and the second the row. The values are
        // compared exactly, as both sides are expected to come from the same calculation with the
        // same numbers.
        glm::dmat4 got = rsim::CameraMatrix(s);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) EXPECT_EQ(got[c][r], want[c][r]) << c << "," << r;
    }
};

TEST_F(PenvarraPlayingTest, TheCameraFollowsTheChosenView) {
    StartPlayingAt({10, 0, 20});
    const glm::dvec3 drone(10, 0, 20);
    // The rows share one host and run in order, so each begins with the view the row before it
    // chose. Button 3 expects mode 0 only because button 4 came just before; moved behind button 5
    // it would have to expect mode 2.
    struct Case {
        int button;  // 0: none pressed since load
        int32_t mode;
        glm::dmat4 matrix;
    } cases[] = {
        {0, 0, glm::dmat4(0.0)},
        {5, 2, rsim::ChaseViewMatrix(drone, {5, 2, 20})},
        {6, 3, rsim::DroneViewMatrix(drone, 0.0, 0.0)},
        {4, 0, glm::dmat4(0.0)},
        {3, 0, glm::dmat4(0.0)},  // no view of its own: the mode stays
    };
    for (const Case &c : cases) {
        if (c.button) host->JoystickButtonDown(c.button);
        // The state alone could be left over from an earlier move. The count shows that this move
        // set the camera, also in the rows where the matrix is all zero.
        int before = host->CameraStateCount();
        host->WorldStep(0.1);
        ASSERT_EQ(host->CameraStateCount(), before + 1) << "every move sets the camera";
        MainCameraState s = Camera();
        EXPECT_EQ(s.mode, c.mode) << c.button;
        EXPECT_EQ(s.flag, 0);
        for (uint8_t b : s.rest) ASSERT_EQ(b, 0) << "the host's fields stay zero";
        ExpectMatrix(s, c.matrix);
    }
    // The drone view's matrix is the drone's placement: at yaw 0 it turns
    // by -90 degrees about +Y.
    host->JoystickButtonDown(6);
    host->WorldStep(0.1);
    glm::dmat4 m = rsim::CameraMatrix(Camera());
    // A turn by -90 degrees about +Y takes the x axis to +z, so the first column is about (0, 0,
    // 1) and its third entry is 1. The sine and cosine are not exact, hence the tolerance; the
    // position in the last column is copied and compared exactly.
    EXPECT_NEAR(m[0][2], 1.0, 1e-12);
    EXPECT_EQ(m[3][0], 10.0);
    EXPECT_EQ(m[3][2], 20.0);
}

// The camera count and the model's angles are followed through idle, active, playing and idle
// again. Only the move made while playing may raise the count, from 0 to 1, and change the yaw
// from 0.6 to 0.0.
TEST_F(PenvarraPlayingTest, NothingMovesUnlessActiveAndPlaying) {
    Make();
    host->AddModel("Drone", {1, 2, 3}, 0.4, 0.5, 0.6);
    LoadAndStart();
    host->WorldStep(0.1);  // idle
    ASSERT_TRUE(Click("Activate"));
    host->WorldStep(0.1);  // active, not playing
    EXPECT_EQ(host->CameraStateCount(), 0);
    auto m = host->Model(0);
    EXPECT_EQ(m.yaw, 0.6);
    EXPECT_EQ(m.roll, 0.4);
    ASSERT_TRUE(Click("Start"));
    host->WorldStep(0.1);
    EXPECT_EQ(host->CameraStateCount(), 1);
    EXPECT_EQ(host->Model(0).yaw, 0.0);
    ASSERT_TRUE(Click("Deactivate"));
    host->WorldStep(0.1);
    EXPECT_EQ(host->CameraStateCount(), 1);
    // The yaw is 0.6 again because Deactivate put it back, and the move made afterwards did not
    // touch it.
    EXPECT_EQ(host->Model(0).yaw, 0.6);
}

TEST_F(PenvarraPlayingTest, PitchOffsetIsClampedExactlyAndKeptAcrossDeactivate) {
    StartPlayingAt({0, 0, 0});
    host->JoystickButtonDown(6);
    // The pitch offset cannot be read from the plugin, so it is checked through the drone view's
    // matrix. This needs the drone view chosen first and the state playing.
    auto pitch_now = [&](double want) {
        host->WorldStep(0.1);
        ExpectMatrix(Camera(), rsim::DroneViewMatrix({0, 0, 0}, want, 0.0));
    };
    // The expected value is built with the same 149 subtractions of 0.01 the plugin makes.
    // Repeated steps gather rounding errors, so a plain -1.49 might differ in the last digits and
    // fail the exact comparison.
    double short_of_bound = 0.0;
    for (int i = 0; i < 149; ++i) {
        host->JoystickMove({0, 0, 0, 250, 0, 0, 0, 0});
        short_of_bound = rsim::LowerCameraPitch(short_of_bound, 0.01);
    }
    pitch_now(short_of_bound);
    EXPECT_GT(short_of_bound, -1.5);
    // The 150th step ends on the lower bound, exactly -1.5. The move after it deflects both axes
    // further and must change nothing.
    host->JoystickMove({0, 0, 0, 250, 0, 0, 0, 0});
    pitch_now(-1.5);
    host->JoystickMove({0, 0, 0, 400, 400, 0, 0, 0});
    pitch_now(-1.5);
    // Below the threshold nothing changes; the fourth axis wins over the
    // fifth.
    host->JoystickMove({0, 0, 0, 249, 249, 0, 0, 0});
    pitch_now(-1.5);
    // The way back is 150 steps with the fifth axis. It has to end at exactly 0.0, the upper
    // bound, where another step with 300 has no effect.
    for (int i = 0; i < 150; ++i) host->JoystickMove({0, 0, 0, 0, 250, 0, 0, 0});
    pitch_now(0.0);
    host->JoystickMove({0, 0, 0, 0, 300, 0, 0, 0});
    pitch_now(0.0);
    // From 0.0 the fourth axis lowers the offset to -0.01. Had the fifth won, it would have stayed
    // at the bound 0.0. The nines on the other six axes must not matter.
    host->JoystickMove({9, 9, 9, 300, 300, 9, 9, 9});
    pitch_now(-0.01);

    // Kept across Deactivate; moves while only active change nothing.
    ASSERT_TRUE(Click("Deactivate"));
    ASSERT_TRUE(Click("Activate"));
    // This move comes after Activate but before Start. If it counted, the offset would be -0.02 in
    // the last check.
    host->JoystickMove({0, 0, 0, 300, 0, 0, 0, 0});
    ASSERT_TRUE(Click("Start"));
    host->JoystickButtonDown(6);  // Deactivate chose the chase view
    pitch_now(-0.01);
}

TEST_F(PenvarraPlayingTest, DeactivateChoosesTheChaseView) {
    StartPlayingAt({10, 0, 20});
    // The drone view is chosen first, so that mode 2 at the end can only come from Deactivate and
    // not from a view left as it was.
    host->JoystickButtonDown(6);
    ASSERT_TRUE(Click("Deactivate"));
    ASSERT_TRUE(Click("Activate"));
    ASSERT_TRUE(Click("Start"));
    // No button is pressed after the second Start. The first move must already show the chase
    // view, where a newly loaded plugin would have mode 0.
    host->WorldStep(0.1);
    EXPECT_EQ(Camera().mode, 2);
    ExpectMatrix(Camera(), rsim::ChaseViewMatrix({10, 0, 20}, {5, 2, 20}));
}

TEST_F(PenvarraPlayingTest, JoystickButtonsArePrintedAlwaysAndActOnlyWhileActive) {
    Make();
    host->AddModel("Drone", {0, 0, 0});
    LoadAndStart();
    tavo::testkit::OutputCapture cap;
    // Button 7 has no action among these tests but is printed like the others, so the printing
    // does not depend on the button being known.
    for (int b : {2, 5, 6, 7}) host->JoystickButtonDown(b);
    std::string out = cap.out();
    EXPECT_EQ(out,
              "JoystickButtonDown: 2\nJoystickButtonDown: 5\nJoystickButtonDown: 6\n"
              "JoystickButtonDown: 7\n");
    // Button 2 was among those pressed while idle, so a fan command here would mean that the press
    // acted without an active state.
    EXPECT_TRUE(host->Model(0).active_commands.empty());
    ASSERT_TRUE(Click("Activate"));
    ASSERT_TRUE(Click("Start"));
    host->WorldStep(0.1);
    EXPECT_EQ(Camera().mode, 0) << "buttons while idle chose nothing";
    host->JoystickButtonDown(5);
    host->WorldStep(0.1);
    EXPECT_EQ(Camera().mode, 2);
    host->JoystickButtonDown(6);
    host->WorldStep(0.1);
    EXPECT_EQ(Camera().mode, 3);
}

// --- sounds and detection

TEST_F(PenvarraPlayingTest, FanSoundsToggleInOrderAndDeactivateTurnsThemOff) {
    StartPlayingAt({0, 0, 0});
    // The filter matches both ActivateCommand and DeactivateCommand and keeps their order. That
    // order has to be checked here, because the model holds its active commands in a sorted set.
    auto commands = [&](size_t from) {
        std::vector<std::string> out;
        for (auto &c : CallsSince(from))
            if (c.find("Command(") != std::string::npos) out.push_back(c);
        return out;
    };
    size_t from = CallCount();
    host->JoystickButtonDown(2);
    EXPECT_EQ(commands(from),
              (std::vector<std::string>{
                  "RshThreeDModelInstanceProxyActivateCommand(model:Drone, \"fan whirring\", "
                  "{0, 0})",
                  "RshThreeDModelInstanceProxyActivateCommand(model:Drone, \"fan sound\", {0, 0})",
              }));
    EXPECT_EQ(host->Model(0).active_commands, (std::set<std::string>{"fan sound", "fan whirring"}));
    from = CallCount();
    host->JoystickButtonDown(2);
    EXPECT_EQ(commands(from),
              (std::vector<std::string>{
                  "RshThreeDModelInstanceProxyDeactivateCommand(model:Drone, \"fan whirring\")",
                  "RshThreeDModelInstanceProxyDeactivateCommand(model:Drone, \"fan sound\")",
              }));
    EXPECT_TRUE(host->Model(0).active_commands.empty());

    // On, then Deactivate: off, and the next toggle turns them on again.
    host->JoystickButtonDown(2);
    ASSERT_TRUE(Click("Deactivate"));
    EXPECT_TRUE(host->Model(0).active_commands.empty());
    // The press while idle must not flip that note either, or the press after Activate would turn
    // the fans off instead of on.
    host->JoystickButtonDown(2);  // idle: nothing
    EXPECT_TRUE(host->Model(0).active_commands.empty());
    ASSERT_TRUE(Click("Activate"));
    host->JoystickButtonDown(2);
    EXPECT_EQ(host->Model(0).active_commands, (std::set<std::string>{"fan sound", "fan whirring"}));
}

TEST_F(PenvarraPlayingTest, DetectionFollowsTheTrafficWithin30OfTheDrone) {
    Make();
    host->AddModel("Drone", {100, 0, 0});
    // The car is 20 away from the drone at x = 100, inside the radius of 30. Later it is moved to
    // x = 140, which is 40 away and outside.
    int car = host->AddTrafficObject({120, 0, 0});
    LoadAndStart();
    auto detections = [&](size_t from) {
        std::vector<std::string> out;
        // Each detection command becomes "on" when the call's name begins with the activating
        // function, and "off" otherwise. The argument 0 to rfind allows a match only at the very
        // start of the call.
        for (auto &c : CallsSince(from))
            if (c.find("\"detection\"") != std::string::npos)
                out.push_back(c.rfind("RshThreeDModelInstanceProxyActivate", 0) == 0 ? "on"
                                                                                     : "off");
        return out;
    };
    size_t from = CallCount();
    host->WorldStep(0.1);  // idle: no query at all
    EXPECT_TRUE(CallsSince(from).empty());

    // Active, not playing: the car 20 away is near on every move.
    ASSERT_TRUE(Click("Activate"));
    from = CallCount();
    host->WorldStep(0.1);
    host->WorldStep(0.1);
    // Two moves give two commands although the first already turned detection on: the command is
    // sent again on each move and not only when the result changes.
    EXPECT_EQ(detections(from), (std::vector<std::string>{"on", "on"}));
    EXPECT_NE(std::find(host->Calls().begin(), host->Calls().end(),
                        "RshTrafficSimulationProxyGetTransientObjectsArround(traffic, 30, (100, 0, "
                        "0))"),
              host->Calls().end());
    EXPECT_TRUE(host->Model(0).active_commands.count("detection"));

    // The car leaves: off on every move after.
    host->SetTrafficObjectPosition(car, {140, 0, 0});
    from = CallCount();
    host->WorldStep(0.1);
    host->WorldStep(0.1);
    EXPECT_EQ(detections(from), (std::vector<std::string>{"off", "off"}));
    EXPECT_FALSE(host->Model(0).active_commands.count("detection"));

    // A negative count is none.
    host->OverrideNearbyCount(-3);
    from = CallCount();
    host->WorldStep(0.1);
    EXPECT_EQ(detections(from), std::vector<std::string>{"off"});
    // The car is still 40 away, so only the overridden count can turn detection on. The plugin
    // goes by the number the host returns.
    host->OverrideNearbyCount(4);
    from = CallCount();
    host->WorldStep(0.1);
    EXPECT_EQ(detections(from), std::vector<std::string>{"on"});

    // Deactivate turns it off once more; idle moves leave it so.
    ASSERT_TRUE(Click("Deactivate"));
    EXPECT_FALSE(host->Model(0).active_commands.count("detection"));
    // The overridden count of 4 still stands. No command in spite of it shows that an idle move
    // does not act on the traffic.
    from = CallCount();
    host->WorldStep(0.1);
    EXPECT_TRUE(detections(from).empty());
}

}  // namespace
