// The host interface layer between a plug-in and the stand-in host: the
// ribbon the shared helpers build, arguments of every callback kind, the
// registrations and the function objects behind them, proxies and strings.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "rsh/rsh_types.h"
#include "rsim_host/host.h"
#include "tavo_os/os.h"
#include "tavo_testkit/testkit.h"

namespace {

using tavo::rsim_host::StandInHost;
using tavo::testkit::lib_path;

// Exports of the probe plug-in, looked up beside the host's own handle.
struct ProbeExports {
    // The host has already loaded the library from this path, and opening it again gives the same
    // loaded library, so these exports see the state that the host's callbacks change. The check
    // is an EXPECT because the ASSERT macros return from the function, which a constructor does
    // not allow.
    ProbeExports() {
        std::string error;
        lib = tavo::os::library_open(lib_path("rsh_probe_plugin"), error);
        EXPECT_NE(lib, nullptr) << error;
        log = reinterpret_cast<const char *(*)()>(sym("ProbeLog"));
        kept = reinterpret_cast<size_t (*)()>(sym("ProbeKeptCallbacks"));
        model_name = reinterpret_cast<int32_t (*)(int32_t, char *, int32_t)>(sym("ProbeModelName"));
        before = reinterpret_cast<int32_t (*)()>(sym("ProbeBeforeRegistration"));
        do_void = reinterpret_cast<void (*)(RshCallbackId)>(sym("DoCb_Void"));
        do_int = reinterpret_cast<void (*)(RshCallbackId, int32_t)>(sym("DoCb_Int"));
        message_box = reinterpret_cast<void (*)(int)>(sym("ProbeMessageBox"));
        call_from_own_thread = reinterpret_cast<void (*)()>(sym("ProbeCallFromOwnThread"));
        unregister_wrong = reinterpret_cast<void (*)()>(sym("ProbeUnregisterWrongHandles"));
        sleep = reinterpret_cast<void (*)(uint32_t)>(sym("ProbeSleep"));
    }
    // Closes only the handle opened here; the host's own handle is released by its Unload.
    ~ProbeExports() { tavo::os::library_close(lib); }
    void *sym(const char *name) { return tavo::os::library_symbol(lib, name); }

    tavo::os::Library *lib = nullptr;
    const char *(*log)() = nullptr;
    size_t (*kept)() = nullptr;
    int32_t (*model_name)(int32_t, char *, int32_t) = nullptr;
    int32_t (*before)() = nullptr;
    void (*do_void)(RshCallbackId) = nullptr;
    void (*do_int)(RshCallbackId, int32_t) = nullptr;
    void (*message_box)(int) = nullptr;
    void (*call_from_own_thread)() = nullptr;
    void (*unregister_wrong)() = nullptr;
    void (*sleep)(uint32_t) = nullptr;
};

// Each test gets a fresh host with the probe plug-in loaded but not started. Tests call
// host.Start() themselves, so foreign groups and models can be added first and the state before
// the start can be tested too.
class RshHostLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The host loads first; if that fails the test ends here and probe stays null.
        ASSERT_TRUE(host.Load(lib_path("rsh_probe_plugin"))) << host.LastError();
        probe = std::make_unique<ProbeExports>();
    }
    void TearDown() override {
        // The probe's handle is dropped last, so the library stays mapped while the host unloads
        // it. After a failed load the reset of a null pointer does nothing.
        host.Unload();
        probe.reset();
    }
    std::string log() const { return probe->log(); }
    // The id of the function object handed to the host by the call op(... label ...).
    RshCallbackId callback_id(const std::string &op, const std::string &label) const {
        for (auto &c : host.Calls()) {
            // rfind with position 0 is a test for a prefix, so the call must begin with the
            // operation's name and an open bracket and hold the label somewhere after it.
            if (c.rfind(op + "(", 0) != 0 || c.find(label) == std::string::npos) continue;
            auto at = c.find("callback ");
            // "callback " is nine characters long, so the number starts at at + 9, and stoull
            // stops at the first character that is no digit. Without a match the method returns 0,
            // which callers take as not found.
            if (at != std::string::npos) return std::stoull(c.substr(at + 9));
        }
        return 0;
    }

    StandInHost host;
    std::unique_ptr<ProbeExports> probe;
};

TEST_F(RshHostLayerTest, HelpersBuildTheRibbonTreeWithItsPositions) {
    host.Start();
    auto ribbon = host.Ribbon();
    // Sizes are asserted before an element is used, so a missing tab, group or button ends the
    // test instead of reading past the end of a vector.
    ASSERT_EQ(ribbon.size(), 1u);
    EXPECT_EQ(ribbon[0].name, "CppAPI");
    EXPECT_EQ(ribbon[0].caption, "C++ API");
    EXPECT_EQ(ribbon[0].number, 10000);
    ASSERT_EQ(ribbon[0].groups.size(), 1u);
    // The references point into the local ribbon, a copy that later calls to the host do not
    // change.
    auto &group = ribbon[0].groups[0];
    EXPECT_EQ(group.name, "GroupProbe");
    EXPECT_EQ(group.number, 7);
    ASSERT_EQ(group.panels.size(), 1u);
    auto &panel = group.panels[0];
    EXPECT_EQ(panel.name, "PanelProbe");
    EXPECT_EQ(panel.width, 66);
    EXPECT_EQ(panel.height, 50);
    ASSERT_EQ(panel.buttons.size(), 2u);
    EXPECT_EQ(panel.buttons[0].caption, "One");
    EXPECT_EQ(panel.buttons[0].top, 2);
    EXPECT_EQ(panel.buttons[1].caption, "Two");
    EXPECT_EQ(panel.buttons[1].top, 30);
    EXPECT_TRUE(panel.buttons[1].has_click);

    host.Stop();
    EXPECT_TRUE(host.Ribbon().empty()) << "an emptied tab goes";
}

TEST_F(RshHostLayerTest, ATabFoundByNameKeepsItsCaptionAndItsOtherGroups) {
    // The group goes in before Start, so the tab already exists when the plug-in looks for it by
    // name.
    host.AddForeignGroup("CppAPI", "Someone else's", "GroupOther");
    host.Start();
    auto calls = host.Calls();
    // The call log shows that the tab was reused: no create call was made, and the caption stayed
    // as the other owner set it.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string &c) {
                                return c.rfind("RshMainRibbonProxyCreateTab", 0) == 0;
                            }),
              0);
    ASSERT_EQ(host.Ribbon().size(), 1u);
    EXPECT_EQ(host.Ribbon()[0].caption, "Someone else's");
    EXPECT_EQ(host.Ribbon()[0].groups.size(), 2u);

    host.Stop();
    auto ribbon = host.Ribbon();
    // The tab outlives Stop because GroupOther is still in it; in the test before, the tab went
    // with its last group.
    ASSERT_EQ(ribbon.size(), 1u);
    ASSERT_EQ(ribbon[0].groups.size(), 1u);
    EXPECT_EQ(ribbon[0].groups[0].name, "GroupOther");
}

TEST_F(RshHostLayerTest, EveryCallbackKindCarriesItsArguments) {
    host.Start();
    host.SetMenusEnabled(true);
    host.SetMenusEnabled(false);
    host.JoystickButtonDown(5);
    // Eight different values, among them a negative one and the largest 32-bit integer, show that
    // no axis is swapped, cut or loses its sign.
    host.JoystickMove({1, -2, 3, 250, 5, 6, 7, 2147483647});
    // One world step reaches two callbacks, "move" and then "after", both with the same 0.25.
    host.WorldStep(0.25);
    EXPECT_TRUE(host.Click("One"));
    EXPECT_EQ(log(),
              "menus on\nmenus off\nbutton 5\naxes 1 -2 3 250 5 6 7 2147483647\n"
              "move 0.250000\nafter 0.250000\nclick One\n");
}

TEST_F(RshHostLayerTest, StopUnregistersEveryCallbackAndFreesItsObject) {
    host.Start();
    // The kinds logged in the test above add up to seven: menus, joystick button, joystick axes,
    // move, after, and a click for each of the two buttons.
    EXPECT_EQ(host.Registrations(), 7u);
    EXPECT_EQ(probe->kept(), 7u);
    host.Stop();
    EXPECT_EQ(host.Registrations(), 0u);
    // As many objects deleted as were registered, with none kept by the probe, means that none
    // leaked and none was deleted twice.
    EXPECT_EQ(host.DeletedObjects(), 7u);
    EXPECT_EQ(probe->kept(), 0u);
    // Unregistered callbacks are not delivered any more.
    host.JoystickButtonDown(2);
    host.WorldStep(1.0);
    // No event was sent before Stop either, so an empty log proves that the two events after it
    // reached nobody.
    EXPECT_EQ(log(), "");
}

TEST_F(RshHostLayerTest, ProxiesGiveTheirHandlesBack) {
    host.Start();
    // Makes sure there are handles to give back; otherwise the zero after Stop would prove
    // nothing.
    EXPECT_GT(host.LiveHandles(), 0u);
    host.Stop();  // the probe drops every proxy it held; FinalizeAPI the services
    EXPECT_EQ(host.LiveHandles(), 0u);
}

TEST_F(RshHostLayerTest, AFailingCallbackStaysInsideThePlugin) {
    host.Start();
    EXPECT_TRUE(host.Click("Two"));
    // The second click shows that a failure in Two's callback neither reaches the host nor keeps
    // later callbacks from running.
    EXPECT_TRUE(host.Click("One"));
    EXPECT_EQ(log(), "click Two\nclick One\n");
}

TEST_F(RshHostLayerTest, UnknownAndMismatchedCallbackIdsAreIgnored) {
    host.Start();
    // The id is read from the host's call log, so the plug-in's export can be called directly,
    // past the host's own bookkeeping of registrations.
    RshCallbackId one = callback_id("RshMainRibbonButtonProxySetCallbackOnClick", "ButtonOne");
    ASSERT_NE(one, 0u);
    probe->do_void(one);
    probe->do_int(one, 4);       // a click callback is not an int callback
    probe->do_void(one + 1000);  // never handed out
    EXPECT_EQ(log(), "click One\n");
    host.Stop();
    probe->do_void(one);  // dropped with its registration
    EXPECT_EQ(log(), "click One\n");
}

TEST_F(RshHostLayerTest, AHostOperationOnThePluginsOwnThreadIsCaught) {
    host.Start();
    EXPECT_TRUE(host.Faults().empty());
    // The number of calls so far is also the index of the first record that the plug-in's thread
    // adds.
    size_t before = host.CallRecords().size();
    // The records are read straight afterwards, so the thread must have finished its calls when
    // this returns.
    probe->call_from_own_thread();
    auto records = host.CallRecords();
    // The form, and the release of its proxy, on the plug-in's thread.
    ASSERT_EQ(records.size(), before + 2);
    EXPECT_EQ(records[before].call.rfind("RshApplicationServicesGetMainForm(", 0), 0u);
    EXPECT_EQ(records[before + 1].call.rfind("RshProxyBaseDestroy(", 0), 0u);
    for (size_t i = before; i < records.size(); ++i) {
        EXPECT_FALSE(records[i].host_thread) << records[i].call;
        // The first record comes from the start, on the host's thread, and serves as the thread to
        // compare with.
        EXPECT_NE(records[i].thread, records.front().thread) << records[i].call;
    }
    EXPECT_TRUE(records.front().host_thread);
    EXPECT_EQ(host.Faults(),
              (std::vector<std::string>{
                  "RshApplicationServicesGetMainForm called on a thread of the plug-in's own",
                  "RshProxyBaseDestroy called on a thread of the plug-in's own"}));
}

TEST_F(RshHostLayerTest, UnregistrationsRefuseAndReportHandlesNotRegistered) {
    host.Start();
    // Taken before the wrong handles are tried, to show later that a refusal removes no
    // registration.
    size_t registrations = host.Registrations();
    probe->unregister_wrong();
    auto faults = host.Faults();
    const char *refused[] = {
        "RshApplicationServicesUnregisterCallbackPluginAbleMenus refused handle",
        "RshMainFormProxyUnregisterEventJoystickButtonDown refused handle",
        "RshTrafficSimulationProxyUnregisterEventTransientWorldMove refused handle",
        "RshMainRibbonButtonProxyUnsetCallbackOnClick refused handle",
        "RshMainRibbonTabProxyDeleteGroup refused handle",
        "RshMainRibbonGroupProxyDeleteControl refused handle",
    };
    // One fault for each entry, in the order in which the probe tries them; a different count
    // would make the pairwise comparison meaningless.
    ASSERT_EQ(faults.size(), std::size(refused));
    // Only the beginning is compared, because the rest of the message may go on with the handle.
    for (size_t i = 0; i < faults.size(); ++i)
        EXPECT_EQ(faults[i].rfind(refused[i], 0), 0u) << faults[i];
    // Nothing was taken away.
    EXPECT_EQ(host.Registrations(), registrations);
    EXPECT_EQ(host.Ribbon()[0].groups.size(), 1u);
    EXPECT_TRUE(host.Click("One"));
    host.JoystickButtonDown(1);
    EXPECT_EQ(log(), "click One\nbutton 1\n");
    // The right handles still go.
    host.Stop();
    EXPECT_EQ(host.Registrations(), 0u);
    // The count is still six, so the proper unregistrations in Stop added no fault.
    EXPECT_EQ(host.Faults().size(), std::size(refused));
}

TEST_F(RshHostLayerTest, LongAndNonAsciiNamesCrossWhole) {
    std::string name;
    // Each repeat is 13 bytes in UTF-8 (7 + 2 + 1 + 3) but 10 characters, so the whole name has
    // 520 bytes and 400 characters. It fits the buffer of 2048 with its terminator.
    for (int i = 0; i < 40; ++i) name += "Drohne-\xC3\xBC-\xE6\xBC\xA2";  // 40 x "Drohne-ü-漢"
    host.AddModel("Short", {0, 0, 0});
    host.AddModel(name, {0, 0, 0});
    host.Start();
    char buf[2048];
    EXPECT_EQ(probe->model_name(0, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "Short");
    // The length returned counts UTF-8 bytes without the terminator: 520 here, as 5 for "Short".
    EXPECT_EQ(probe->model_name(1, buf, sizeof buf), int32_t(name.size()));
    EXPECT_EQ(std::string(buf), name);
    EXPECT_EQ(probe->model_name(2, buf, sizeof buf), 0) << "no such instance: empty name";
}

TEST_F(RshHostLayerTest, BeforeTheHostHandsOverNothingIsThere) {
    // Loaded, but neither registered nor initialised: every operation answers
    // a proxy with handle 0 or zero, and nothing reaches the host.
    EXPECT_EQ(probe->before(), 0);
    EXPECT_TRUE(host.Calls().empty());
}

TEST_F(RshHostLayerTest, MessageBoxesAndSleepsGoThroughTheHost) {
    // The argument chooses between a box with a caption and one without.
    probe->message_box(1);
    probe->message_box(0);
    auto boxes = host.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].has_caption);
    EXPECT_EQ(boxes[0].caption, "Drone Plugin");
    EXPECT_EQ(boxes[0].text, "probe \xC3\xBC");
    EXPECT_FALSE(boxes[1].has_caption) << "the system's default caption";
    // Five seconds asked for, shortened by the host.
    probe->sleep(5000);
    probe->sleep(3);
    // The host adds up what was asked for, 5000 + 3, and not the time it really slept.
    EXPECT_EQ(host.RequestedSleepMs(), 5003u);
}

TEST(RshHostLoad, RefusesWhatIsNoPlugin) {
    // No fixture here, since its SetUp would already have loaded a valid plug-in.
    StandInHost host;
    EXPECT_FALSE(host.Load(lib_path("no_such_library")));
    EXPECT_NE(host.LastError().find("cannot load"), std::string::npos) << host.LastError();
    // This library can be opened but has no StartProgram, so the refusal comes from the check of
    // the exports and not from loading.
    EXPECT_FALSE(host.Load(lib_path("rsh_not_a_plugin")));
    EXPECT_NE(host.LastError().find("no export StartProgram"), std::string::npos)
        << host.LastError();
    // A library refused after it was opened must not count as loaded.
    EXPECT_FALSE(host.Loaded());
}

}  // namespace
