// lumbrel through the stand-in host: the ribbon and its enabling rules,
// activation, the turning drone and its follow camera, and the joystick.

#include <cmath>

#include "lumbrel_fixture.h"

namespace {

using namespace lumbrel_test;

// --- ribbon

TEST_F(LumbrelTest, StartBuildsTheRibbonInTheHostsOrder) {
    LoadAndStart();
    // The numbers in "callback N" count the registrations in order: 1 for the menu callback, 2 to
    // 5 for the clicks, 6 for the joystick, 7 and 8 for the two world moves. The stop test expects
    // the same numbers back, so a registration added or moved here shifts both lists.
    const std::vector<std::string> expected = {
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
        "RshMainRibbonPanelProxyCreateButton(panel:PanelmainCameraOp2, \"ButtonDroneStopPlaying\")",
        "RshMainRibbonControlProxyGetTop(button:ButtonDroneDeactivate)",
        "RshMainRibbonControlProxyGetHeight(button:ButtonDroneDeactivate)",
        "RshMainRibbonControlProxySetTop(button:ButtonDroneStopPlaying, 30)",
        "RshMainRibbonButtonProxySetCaption(button:ButtonDroneStopPlaying, \"Stop\")",
        "RshMainRibbonButtonProxySetCallbackOnClick(button:ButtonDroneStopPlaying, callback 5)",
        "RshMainRibbonControlProxyGetWidth(button:ButtonDroneActivate)",
        "RshMainRibbonControlProxySetWidth(panel:PanelmainCameraOp1, 66)",
        "RshMainRibbonControlProxyGetHeight(button:ButtonDroneActivate)",
        "RshMainRibbonControlProxySetHeight(panel:PanelmainCameraOp1, 50)",
        "RshMainRibbonControlProxyGetWidth(button:ButtonDroneDeactivate)",
        "RshMainRibbonControlProxySetWidth(panel:PanelmainCameraOp2, 60)",
        "RshMainRibbonControlProxyGetHeight(button:ButtonDroneDeactivate)",
        "RshMainRibbonControlProxySetHeight(panel:PanelmainCameraOp2, 50)",
        "RshMainFormProxyRegisterEventJoystickButtonDown(form, callback 6)",
        "RshApplicationServicesGetSimulationCore(app)",
        "RshSimulationCoreProxyGetTrafficSimulation(core)",
        "RshTrafficSimulationProxyRegisterEventTransientWorldMove(traffic, callback 7)",
        "RshTrafficSimulationProxyRegisterEventTransientWorldAfterMove(traffic, callback 8)",
    };
    // CallsSince is no help here, because the whole log from loading on is wanted, with only the
    // proxy releases filtered out. GetAPI comes from loading and is checked apart from the ribbon
    // calls.
    auto calls = without_releases(host->Calls());
    // front() and begin() + 1 below are undefined on an empty vector, so an empty log has to end
    // the test here.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "GetAPI()");
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()), expected);
}

// Checks the state the host ends up with, where the test above checks the calls that lead to it.
// The size assertions come before the indexing they protect, so a missing group, panel or button
// fails the test instead of reading past a vector.
TEST_F(LumbrelTest, RibbonHasFourButtonsStackedInTwoPanels) {
    LoadAndStart();
    auto ribbon = host->Ribbon();
    ASSERT_EQ(ribbon.size(), 1u);
    EXPECT_EQ(ribbon[0].caption, "C++ API");
    ASSERT_EQ(ribbon[0].groups.size(), 1u);
    // The reference points into the local copy held by ribbon, so that variable has to stay in
    // scope as long as g is used.
    auto &g = ribbon[0].groups[0];
    EXPECT_EQ(g.caption, "Drone Player");
    EXPECT_EQ(g.number, 100);
    ASSERT_EQ(g.panels.size(), 2u);
    struct Want {
        const char *name, *caption;
        int top;
    };
    // The first button of a panel keeps top 2, for which the plug-in makes no SetTop call; the
    // second is moved to 30 after the top and height of the first have been read.
    const Want p1[] = {{"ButtonDroneActivate", "Activate", 2},
                       {"ButtonDroneStartPlaying", "Start", 30}};
    const Want p2[] = {{"ButtonDroneDeactivate", "Deactivate", 2},
                       {"ButtonDroneStopPlaying", "Stop", 30}};
    const Want *wants[] = {p1, p2};
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(g.panels[p].buttons.size(), 2u);
        for (int b = 0; b < 2; ++b) {
            EXPECT_EQ(g.panels[p].buttons[b].name, wants[p][b].name);
            EXPECT_EQ(g.panels[p].buttons[b].caption, wants[p][b].caption);
            EXPECT_EQ(g.panels[p].buttons[b].top, wants[p][b].top);
            EXPECT_TRUE(g.panels[p].buttons[b].has_click);
        }
    }
    // The panels differ in width but not in height: each gets its size after the width and height
    // of its own first button have been read, Activate for the first panel and Deactivate for the
    // second.
    EXPECT_EQ(g.panels[0].width, 66);
    EXPECT_EQ(g.panels[0].height, 50);
    EXPECT_EQ(g.panels[1].width, 60);
    EXPECT_EQ(g.panels[1].height, 50);
    // Start sets no enabled state: the host's default stays.
    EXPECT_EQ(Buttons(), (Enabled{true, true, true, true}));
}

// Teardown runs from the event sources inwards: joystick and world-move callbacks go first, then
// the clicks, then the controls, and the menu callback, registered first at start, goes last. The
// group count is read after the group is deleted, and here it leads to the tab being deleted too.
TEST_F(LumbrelTest, StopTakesEverythingAwayInTheHostsOrder) {
    LoadAndStart();
    // The mark counts calls without the proxy releases, the same filtered list CallsSince indexes,
    // so the two agree. It must be taken before Stop.
    size_t mark = CallCount();
    host->Stop();
    const std::vector<std::string> expected = {
        "RshApplicationServicesGetMainForm(app)",
        "RshMainFormProxyUnregisterEventJoystickButtonDown(form, 6)",
        "RshApplicationServicesGetSimulationCore(app)",
        "RshSimulationCoreProxyGetTrafficSimulation(core)",
        "RshTrafficSimulationProxyUnregisterEventTransientWorldMove(traffic, 7)",
        "RshTrafficSimulationProxyUnregisterEventTransientWorldAfterMove(traffic, 8)",
        "RshMainRibbonButtonProxyUnsetCallbackOnClick(button:ButtonDroneActivate, 2)",
        "RshMainRibbonButtonProxyUnsetCallbackOnClick(button:ButtonDroneStartPlaying, 3)",
        "RshMainRibbonButtonProxyUnsetCallbackOnClick(button:ButtonDroneDeactivate, 4)",
        "RshMainRibbonButtonProxyUnsetCallbackOnClick(button:ButtonDroneStopPlaying, 5)",
        "RshMainRibbonGroupProxyDeleteControl(group:GroupDrone, button:ButtonDroneActivate)",
        "RshMainRibbonGroupProxyDeleteControl(group:GroupDrone, button:ButtonDroneStartPlaying)",
        "RshMainRibbonGroupProxyDeleteControl(group:GroupDrone, button:ButtonDroneDeactivate)",
        "RshMainRibbonGroupProxyDeleteControl(group:GroupDrone, button:ButtonDroneStopPlaying)",
        "RshMainRibbonTabProxyDeleteGroup(tab:CppAPI, group:GroupDrone)",
        "RshMainRibbonTabProxyGetRibbonGroupsCount(tab:CppAPI)",
        "RshApplicationServicesGetMainForm(app)",
        "RshMainFormProxyGetMainRibbonMenu(form)",
        "RshMainRibbonProxyDeleteTab(ribbon, tab:CppAPI)",
        "RshApplicationServicesUnregisterCallbackPluginAbleMenus(app, 1)",
    };
    EXPECT_EQ(CallsSince(mark), expected);
    EXPECT_TRUE(host->Ribbon().empty());
    EXPECT_EQ(host->Registrations(), 0u);
    // The expected calls delete six objects: four buttons, the group and the tab. The other two
    // match the group's two panels, for which no delete call is expected.
    EXPECT_EQ(host->DeletedObjects(), 8u);
}

// The tab is shared by name. When CppAPI already exists, the plug-in adds its group without
// changing the caption, and on stop it removes the tab only if no group is left in it. Here
// GroupOther remains, so the tab does too.
TEST_F(LumbrelTest, AnotherPluginsTabKeepsItsCaptionAndStays) {
    // Has to come before LoadAndStart, so that the plug-in's lookup of the tab by name finds this
    // one and does not create its own.
    host->AddForeignGroup("CppAPI", "Shared tab", "GroupOther");
    LoadAndStart();
    EXPECT_EQ(host->Ribbon()[0].caption, "Shared tab");
    ASSERT_EQ(host->Ribbon()[0].groups.size(), 2u);
    host->Stop();
    auto ribbon = host->Ribbon();
    ASSERT_EQ(ribbon.size(), 1u);
    EXPECT_EQ(ribbon[0].caption, "Shared tab");
    ASSERT_EQ(ribbon[0].groups.size(), 1u);
    EXPECT_EQ(ribbon[0].groups[0].name, "GroupOther");
    EXPECT_EQ(host->Registrations(), 0u);
}

// The call lists elsewhere drop the RshProxyBaseDestroy entries, so a proxy that is never released
// would not show up there. This case catches it by counting live handles once the plug-in is
// unloaded, after activation and a world step have had the chance to take more of them.
TEST_F(LumbrelTest, UnloadGivesEveryProxyBack) {
    ActivateDrone();
    host->WorldStep(0.1);
    host->Stop();
    host->Unload();
    EXPECT_EQ(host->LiveHandles(), 0u);
    EXPECT_EQ(host->Registrations(), 0u);
}

// --- enabling

TEST_F(LumbrelTest, MenuEnablingFollowsTheFlagsInEveryState) {
    host->AddModel("Drone", {0, 0, 0});
    LoadAndStart();
    struct Step {
        const char *state;
        Enabled on;        // with the host's flag true; false disables all four
        const char *next;  // the click into the next state
    } steps[] = {
        {"idle", {true, false, false, false}, "Activate"},
        {"active", {false, true, true, false}, "Start"},
        {"playing", {false, false, false, true}, nullptr},
    };
    // The flag goes to false first and then to true in each state, so the expected buttons must be
    // worked out again from the state and cannot simply be left over from the last click. The true
    // step must also come last, because a disabled button refuses the click that leads on to the
    // next state.
    for (const Step &s : steps) {
        host->SetMenusEnabled(false);
        EXPECT_EQ(Buttons(), (Enabled{false, false, false, false})) << s.state;
        host->SetMenusEnabled(true);
        EXPECT_EQ(Buttons(), s.on) << s.state;
        if (s.next) {
            ASSERT_TRUE(host->Click(s.next)) << s.state;
        }
    }
}

// After a click the buttons follow these rules: Activate needs inactive, Start needs active,
// Deactivate needs active and not playing, Stop needs active and playing. The menu callback in the
// test above differs in one place: while playing it disables Start, which the click leaves
// enabled.
TEST_F(LumbrelTest, EachStateChangeSetsTheButtonsByItsOwnRule) {
    host->AddModel("Drone", {0, 0, 0});
    LoadAndStart();
    ASSERT_TRUE(host->Click("Activate"));
    EXPECT_EQ(Buttons(), (Enabled{false, true, true, false}));
    ASSERT_TRUE(host->Click("Start"));
    // Start stays enabled while playing: only being active decides it here.
    EXPECT_EQ(Buttons(), (Enabled{false, true, false, true}));
    ASSERT_TRUE(host->Click("Stop"));
    EXPECT_EQ(Buttons(), (Enabled{false, true, true, false}));
    ASSERT_TRUE(host->Click("Deactivate"));
    EXPECT_EQ(Buttons(), (Enabled{true, false, false, false}));
    EXPECT_FALSE(host->Click("Start")) << "disabled";
}

// --- activation

TEST_F(LumbrelTest, ActivateSetsNavigationAndTrafficAndFindsTheDrone) {
    // The tree takes index 0, so the lookup has to pass over a model with another name before it
    // reaches the drone at index 1.
    host->AddModel("Tree", {5, 0, 5});
    host->AddModel("Drone", {1, 2, 3});
    LoadAndStart();
    EXPECT_EQ(host->NavigationMode(), 1);
    size_t mark = CallCount();
    ASSERT_TRUE(host->Click("Activate"));
    // The buttons are set before the project is searched, which is why a failed lookup still
    // leaves the plug-in active. The model count is read once, and the search ends at the first
    // match.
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
        "RshMainRibbonControlProxySetEnabled(button:ButtonDroneStopPlaying, false)",
        "RshApplicationServicesGetProject(app)",
        "RshProjectProxyGet3DModelInstancesCount(project)",
        "RshProjectProxyGet3DModelInstance(project, 0)",
        "RshObjectInstanceProxyGetName(model:Tree)",
        "RshProjectProxyGet3DModelInstance(project, 1)",
        "RshObjectInstanceProxyGetName(model:Drone)",
    };
    EXPECT_EQ(CallsSince(mark), expected);
    EXPECT_EQ(host->NavigationMode(), 0);
    EXPECT_EQ(host->TrafficState(), 1);
    EXPECT_TRUE(host->MessageBoxes().empty());

    ASSERT_TRUE(host->Click("Deactivate"));
    // Deactivate puts the traffic state back to 0 but does not restore navigation mode 1, which
    // was set before activation.
    EXPECT_EQ(host->NavigationMode(), 0);
    EXPECT_EQ(host->TrafficState(), 0);
}

struct LookupCase {
    bool project;
    std::vector<std::string> models;
    const char *box;  // null: none
    int turning;      // index of the model that turns, -1 none
};

// The name must match exactly, including case and trailing spaces, and the lowest index wins: with
// Car, Drone, Drone only index 1 turns. A missing project and a missing model give different
// messages.
TEST_F(LumbrelTest, ModelLookupTakesTheFirstExactDroneOrSaysWhy) {
    const LookupCase cases[] = {
        {false, {"Drone"}, "Project not found.", -1},
        {true, {}, "Model not found", -1},
        {true, {"drone", "Drone ", "DRONE"}, "Model not found", -1},
        {true, {"Car", "Drone", "Drone"}, nullptr, 1},
    };
    for (const LookupCase &c : cases) {
        // Each case needs a fresh host, since models, message boxes and the camera state count
        // would otherwise carry over from the case before.
        Make(StandInHost::Options());
        host->SetProjectOpen(c.project);
        for (auto &m : c.models) host->AddModel(m, {0, 0, 0});
        LoadAndStart();
        ASSERT_TRUE(host->Click("Activate"));
        auto boxes = host->MessageBoxes();
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u) << c.box;
            EXPECT_TRUE(boxes[0].has_caption);
            EXPECT_EQ(boxes[0].caption, "Drone Plugin");
            EXPECT_EQ(boxes[0].text, c.box);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        // Still active: the state rule applies whatever was found.
        EXPECT_EQ(Buttons(), (Enabled{false, true, true, false})) << (c.box ? c.box : "found");
        // Follow is switched on even where no drone was found, so the camera count below shows
        // that without a model no state is sent at all, not merely one without a pose.
        host->JoystickButtonDown(6);
        ASSERT_TRUE(host->Click("Start"));
        host->WorldStep(0.1);
        for (int i = 0; i < host->ModelCount(); ++i)
            EXPECT_EQ(host->Model(i).yaw, i == c.turning ? 0.01 : 0.0) << "model " << i;
        EXPECT_EQ(host->CameraStateCount(), c.turning >= 0 ? 1 : 0);
        host->Click("Stop");
        host->Stop();
        host->Unload();
    }
}

// The first activation finds the drone and the second finds no project. The model from the first
// must be dropped then: playing goes on, but a world step makes no host call and the yaw stays 0.
TEST_F(LumbrelTest, AModelGoneFromTheProjectIsNotUsedAgain) {
    host->AddModel("Drone", {0, 0, 0});
    LoadAndStart();
    ASSERT_TRUE(host->Click("Activate"));
    ASSERT_TRUE(host->Click("Deactivate"));
    host->SetProjectOpen(false);
    ASSERT_TRUE(host->Click("Activate"));
    ASSERT_TRUE(host->Click("Start"));
    size_t mark = CallCount();
    host->AddTrafficObject({1, 0, 0});
    host->WorldStep(0.1);
    // The streamed front() is evaluated only when the expectation fails, and then the list is not
    // empty; on success it is never called.
    EXPECT_TRUE(CallsSince(mark).empty()) << CallsSince(mark).front();
    EXPECT_EQ(host->Model(0).yaw, 0.0);
}

// --- turning drone and follow camera

TEST_F(LumbrelTest, TheYawGrowsFromTheValueReadBack) {
    // The last three arguments are roll, pitch and yaw, so the drone starts at yaw 1.0. The
    // plug-in does not take that as its base: the first move gives 0.01, not 1.01.
    int drone = host->AddModel("Drone", {0, 0, 0}, 0, 0, 1.0);
    LoadAndStart();
    host->Click("Activate");
    host->Click("Start");
    host->WorldStep(0.1);
    EXPECT_EQ(host->Model(drone).yaw, 0.01) << "the first turn starts from 0.0";
    host->WorldStep(0.1);
    // Compared with a tolerance of a few units in the last place, because repeated additions of
    // 0.01 round; the first value, 0.0 + 0.01, can be compared exactly.
    EXPECT_DOUBLE_EQ(host->Model(drone).yaw, 0.02);
    // A change by the host between moves is not the base: the value read
    // back at the last move is.
    host->SetModelPose(drone, {0, 0, 0}, 0, 0, 2.0);
    // With the host's 2.0 as the base the result would be 2.01; the value read back at the
    // previous move, 0.02, gives 0.03.
    host->WorldStep(0.1);
    EXPECT_DOUBLE_EQ(host->Model(drone).yaw, 0.03);
    EXPECT_EQ(host->Model(drone).position.x, 0.0) << "only the yaw is set";
}

TEST_F(LumbrelTest, TurningGoesOnFromAYawTheHostWrapped) {
    StandInHost::Options options;
    options.wrap_yaw = true;
    // Make replaces the host, so the model has to be added and the plug-in loaded afterwards.
    Make(options);
    int drone = host->AddModel("Drone", {0, 0, 0});
    LoadAndStart();
    host->Click("Activate");
    host->Click("Start");
    double last = 0.0;
    int steps = 0;
    // Runs until the yaw drops. At 0.01 a move, 314 moves give 3.14 and the 315th gives 3.15,
    // which passes pi and wraps to about -3.133. The limit of 1000 ends the loop if no wrap
    // happens, and the assertion below then fails.
    while (host->Model(drone).yaw >= last && steps < 1000) {
        last = host->Model(drone).yaw;
        host->WorldStep(0.1);
        ++steps;
    }
    double wrapped = host->Model(drone).yaw;
    ASSERT_LT(wrapped, 0.0) << "the host wrapped past pi after " << steps << " moves";
    host->WorldStep(0.1);
    EXPECT_DOUBLE_EQ(host->Model(drone).yaw, wrapped + 0.01);
}

// The three world steps cover idle, active but not playing, and stopped again after playing. None
// may turn the drone or send a camera state.
TEST_F(LumbrelTest, NothingMovesUnlessActiveAndPlaying) {
    int drone = host->AddModel("Drone", {0, 0, 0});
    LoadAndStart();
    host->WorldStep(0.1);
    host->Click("Activate");
    host->WorldStep(0.1);
    host->Click("Start");
    host->Click("Stop");
    host->WorldStep(0.1);
    EXPECT_EQ(host->Model(drone).yaw, 0.0);
    EXPECT_EQ(host->CameraStateCount(), 0);
}

TEST_F(LumbrelTest, FollowCameraTakesTheDronesPose) {
    int drone = host->AddModel("Drone", {1, 2, 3});
    LoadAndStart();
    host->Click("Activate");
    host->Click("Start");
    host->JoystickButtonDown(6);
    host->WorldStep(0.1);
    // The camera matrix below is built from this same yaw, so the camera gets the pose after the
    // turn of the current move, not the one before it.
    EXPECT_EQ(host->Model(drone).yaw, 0.01);
    auto s = host->CameraState();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->mode, 3);
    EXPECT_EQ(s->flag, 0);
    const double c = std::cos(0.01), n = std::sin(0.01);
    // The matrix is stored column by column: element col * 4 + row. The first three columns are a
    // rotation by 0.01 about the y axis, and the drone's position 1, 2, 3 stands in elements 12 to
    // 14.
    const double want[16] = {c, 0, -n, 0, 0, 1, 0, 0, n, 0, c, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(s->matrix[i], want[i], 1e-15) << i;
    // The remaining bytes of the state must be zero, so no uninitialised memory reaches the host.
    // An assertion is used so that the first bad byte ends the test instead of reporting them one
    // by one.
    for (unsigned char b : s->rest) ASSERT_EQ(b, 0);
}

TEST_F(LumbrelTest, FollowCameraUsesPitchAndRollToo) {
    const double pitch = 0.2, roll = -0.3;
    // The starting yaw 0.5 must not appear in the result, since turning begins from 0.0; roll and
    // pitch, in contrast, are taken from the model as they are.
    host->AddModel("Drone", {4, 5, 6}, roll, pitch, 0.5);
    LoadAndStart();
    host->Click("Activate");
    host->Click("Start");
    host->JoystickButtonDown(6);
    host->WorldStep(0.1);
    auto s = host->CameraState();
    ASSERT_TRUE(s);
    // R = Rz(roll) Ry(0.01) Rx(pitch); its first column is (cc cb, sc cb, -sb).
    const double cb = std::cos(0.01), sb = std::sin(0.01);
    EXPECT_NEAR(s->matrix[0], std::cos(roll) * cb, 1e-15);
    EXPECT_NEAR(s->matrix[1], std::sin(roll) * cb, 1e-15);
    EXPECT_NEAR(s->matrix[2], -sb, 1e-15);
    // Element 6 is column 1, row 2, because 1 * 4 + 2 = 6. This entry mixes yaw and pitch, so it
    // would differ if the rotations were multiplied in another order.
    EXPECT_NEAR(s->matrix[6], cb * std::sin(pitch), 1e-15);  // R(2,1)
    EXPECT_EQ(s->matrix[12], 4.0);
}

// With follow off a state is still sent on each move, but with mode 0 and a zero matrix, which the
// host does not apply. Button 6 switches follow on and button 5 off, and either takes effect at
// the next move.
TEST_F(LumbrelTest, WithoutFollowTheCameraIsLeftToTheUser) {
    host->AddModel("Drone", {1, 2, 3});
    LoadAndStart();
    host->Click("Activate");
    host->Click("Start");
    host->WorldStep(0.1);
    host->WorldStep(0.1);
    EXPECT_EQ(host->CameraStateCount(), 2) << "a state goes to the camera on every move";
    auto s = host->CameraState();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->mode, 0);
    for (double m : s->matrix) EXPECT_EQ(m, 0.0);
    EXPECT_FALSE(host->EffectiveCamera()) << "the camera did not move";

    host->JoystickButtonDown(6);
    host->WorldStep(0.1);
    EXPECT_EQ(host->EffectiveCamera()->mode, 3);
    host->JoystickButtonDown(5);
    host->WorldStep(0.1);
    EXPECT_EQ(host->CameraState()->mode, 0);
}

// Button 6 works only while active, so it is pressed after the first activation. The second
// activation must not reset the choice: mode 3 is expected without another press.
TEST_F(LumbrelTest, FollowCameraOutlivesDeactivate) {
    ActivateDrone();
    host->JoystickButtonDown(6);
    host->Click("Deactivate");
    host->Click("Activate");
    host->Click("Start");
    host->WorldStep(0.1);
    EXPECT_EQ(host->CameraState()->mode, 3);
}

// --- joystick

TEST_F(LumbrelTest, JoystickDoesNothingWhileInactive) {
    host->AddModel("Drone", {0, 0, 0});
    LoadAndStart();
    // The mark is taken after loading, so that the calls of the start do not count. An empty list
    // then means that no button press led to a host call.
    size_t mark = CallCount();
    for (int b : {2, 3, 5, 6, 1, 4}) host->JoystickButtonDown(b);
    EXPECT_TRUE(CallsSince(mark).empty());
    host->Click("Activate");
    host->Click("Start");
    host->WorldStep(0.1);
    EXPECT_EQ(host->CameraState()->mode, 0) << "button 6 while inactive did not switch follow on";
    EXPECT_TRUE(host->Windows().size() <= 1u);
}

TEST_F(LumbrelTest, JoystickButtonsPlayAndStop) {
    ActivateDrone();
    size_t mark = CallCount();
    host->JoystickButtonDown(2);  // StopPlaying while not playing: the buttons are refreshed
    // The four calls match one SetEnabled for each ribbon button, the same refresh a click
    // performs, although the state did not change.
    EXPECT_EQ(CallsSince(mark).size(), 4u);
    EXPECT_EQ(Buttons(), (Enabled{false, true, true, false}));
    host->JoystickButtonDown(3);
    EXPECT_EQ(Buttons(), (Enabled{false, true, false, true}));
    host->WorldStep(0.1);
    EXPECT_EQ(host->Model(0).yaw, 0.01);
    // Button 3 does not toggle: a second press leaves playing on, and only button 2 ends it.
    host->JoystickButtonDown(3);  // again while playing
    EXPECT_EQ(Buttons(), (Enabled{false, true, false, true}));
    host->JoystickButtonDown(2);
    EXPECT_EQ(Buttons(), (Enabled{false, true, true, false}));
    host->WorldStep(0.1);
    // The yaw stays at the value of the last move while stopped; it is neither reset nor turned
    // further.
    EXPECT_EQ(host->Model(0).yaw, 0.01);
}

}  // namespace
