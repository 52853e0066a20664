// A plug-in library for testing the host interface layer itself: it builds a
// small ribbon group with the shared helpers, registers one callback of every
// kind, logs what the host delivers, and can be asked about the layer.

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "rsh/rsh_export.h"
#include "rsh/rsh_plugin.h"
#include "rsim_common/os.h"
#include "rsim_common/proxy.h"
#include "rsim_common/ribbon.h"

namespace rsim = tavo::rsim;

namespace {

// Callbacks registered at start turn what the host delivers into text lines, which gather in one
// mutex-guarded string that ProbeLog hands out. StartProgram fills the shared probe record with
// ribbon objects and callback handles, and StopProgram uses that record to undo the registrations
// before resetting it. ProbeUnregisterWrongHandles also reads the record, so it belongs between
// those two calls. ProbeBeforeRegistration is meant for the time before the host has supplied its
// functions, and packs its answers into one number.
std::mutex log_mutex;
std::string event_log;

// Appends under the lock that ProbeLog also takes, so a reader never sees a half-written line.
// Every entry ends in a newline, which lets a caller split the text into events.
void log(const std::string &line) {
    std::lock_guard<std::mutex> lock(log_mutex);
    event_log += line + "\n";
}

// What has to survive from StartProgram to StopProgram: the proxies to remove and the handle that
// each unregistration asks for. A handle of 0 is the state before registration and after the
// reset.
struct Probe {
    RshMainRibbonTabProxy_Ptr tab;
    RshMainRibbonGroupProxy_Ptr group;
    rsim::RibbonButton one, two;
    RshCallbackHandle menus = 0, button = 0, move = 0, world = 0, after = 0;
} probe;

}  // namespace

extern "C" {

// Builds the ribbon group first, then registers the joystick and traffic events. The lambdas
// capture nothing and write through log, so they do not depend on the locals of this function,
// which are gone when the host calls them.
RSH_EXPORT void StartProgram() {
    auto app = RshGetApplicationServices();
    probe.menus = RshApplicationServicesRegisterCallbackPluginAbleMenus(
        app, [](bool e) { log(std::string("menus ") + (e ? "on" : "off")); });
    auto form = RshApplicationServicesGetMainForm(app);
    auto ribbon = RshMainFormProxyGetMainRibbonMenu(form);
    probe.tab = rsim::FindOrCreateTab(ribbon, L"CppAPI", 10000, L"C++ API");
    probe.group = RshMainRibbonTabProxyCreateGroup(probe.tab, L"GroupProbe", 7);
    auto panel = RshMainRibbonGroupProxyCreatePanel(probe.group, L"PanelProbe");
    probe.one.button = RshMainRibbonPanelProxyCreateButton(panel, L"ButtonOne");
    probe.one.click = rsim::SetUpButton(probe.one.button, L"One", [] { log("click One"); });
    probe.two.button = RshMainRibbonPanelProxyCreateButton(panel, L"ButtonTwo");
    rsim::PlaceBelow(probe.two.button, probe.one.button);
    // This handler logs before it throws, so the log shows that the click arrived even though the
    // callback ends in an exception. Keep that order, or a failing click looks the same as one
    // never delivered.
    probe.two.click = rsim::SetUpButton(probe.two.button, L"Two", [] {
        log("click Two");
        throw std::runtime_error("Two always fails");
    });
    rsim::SizePanel(panel, probe.one.button, rsim::kRibbonGap);
    probe.button = RshMainFormProxyRegisterEventJoystickButtonDown(
        form, [](int b) { log("button " + std::to_string(b)); });
    probe.move = RshMainFormProxyRegisterEventJoystickMove(
        form, [](int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8) {
            // The eight values are written in parameter order, separated by single spaces, so a
            // swapped or dropped argument shows in the text.
            log("axes " + std::to_string(a1) + " " + std::to_string(a2) + " " + std::to_string(a3) +
                " " + std::to_string(a4) + " " + std::to_string(a5) + " " + std::to_string(a6) +
                " " + std::to_string(a7) + " " + std::to_string(a8));
        });
    auto traffic =
        RshSimulationCoreProxyGetTrafficSimulation(RshApplicationServicesGetSimulationCore(app));
    // std::to_string writes a double with six decimals, so a dt of 0.01 is logged as "move
    // 0.010000".
    probe.world = RshTrafficSimulationProxyRegisterEventTransientWorldMove(
        traffic, [](double dt) { log("move " + std::to_string(dt)); });
    probe.after = RshTrafficSimulationProxyRegisterEventTransientWorldAfterMove(
        traffic, [](double dt) { log("after " + std::to_string(dt)); });
}

// Fetches the form and the traffic simulation again, since the record keeps just handles and
// ribbon proxies. Each handle goes back to the event it came from.
RSH_EXPORT void StopProgram() {
    auto app = RshGetApplicationServices();
    auto form = RshApplicationServicesGetMainForm(app);
    RshMainFormProxyUnregisterEventJoystickButtonDown(form, probe.button);
    RshMainFormProxyUnregisterEventJoystickMove(form, probe.move);
    auto traffic =
        RshSimulationCoreProxyGetTrafficSimulation(RshApplicationServicesGetSimulationCore(app));
    RshTrafficSimulationProxyUnregisterEventTransientWorldMove(traffic, probe.world);
    RshTrafficSimulationProxyUnregisterEventTransientWorldAfterMove(traffic, probe.after);
    rsim::RemoveRibbonGroup(app, probe.tab, probe.group, {probe.one, probe.two});
    RshApplicationServicesUnregisterCallbackPluginAbleMenus(app, probe.menus);
    // Comes last because the calls above still read the record. It drops the held proxies and sets
    // the handles to 0, so a later StartProgram begins with an empty record.
    probe = Probe{};
}

// The text is copied into a static string so that the returned pointer outlives the call and later
// log entries do not disturb it. The next ProbeLog call overwrites it, so callers should copy what
// they want to keep. Reading does not empty the log, and neither does StopProgram.
RSH_EXPORT const char *ProbeLog() {
    static std::string copy;
    std::lock_guard<std::mutex> lock(log_mutex);
    copy = event_log;
    return copy.c_str();
}

RSH_EXPORT size_t ProbeKeptCallbacks() { return RshKeptCallbackCount(); }

// The name of model instance index as UTF-8, through the host's wide string.
RSH_EXPORT int32_t ProbeModelName(int32_t index, char *buffer, int32_t capacity) {
    auto project = RshApplicationServicesGetProject(RshGetApplicationServices());
    std::string name =
        RshNarrow(RshObjectInstanceProxyGetName(RshProjectProxyGet3DModelInstance(project, index)));
    // Without room for even the terminating NUL nothing is written, and the buffer is left
    // untouched.
    if (capacity <= 0) return -1;
    // One byte is reserved for the NUL. With capacity 4 and a name of 6 bytes, 3 bytes are copied,
    // the NUL goes to buffer[3] and 6 is returned, so a result of capacity or more tells the
    // caller that the name was cut.
    size_t n = name.size() < size_t(capacity - 1) ? name.size() : size_t(capacity - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return int32_t(name.size());
}

// What the layer answers before the host has handed over its functions.
RSH_EXPORT int32_t ProbeBeforeRegistration() {
    auto services = RshGetApplicationServices();
    auto form = RshApplicationServicesGetMainForm(services);
    auto tab = RshMainRibbonProxyGetTabByName(RshMainFormProxyGetMainRibbonMenu(form), L"CppAPI");
    // Each check owns one bit, so a single number tells which of them held: 5, for example, means
    // non-null services (1) and a null form (4), with the other four checks false.
    int32_t result = 0;
    if (services) result |= 1;
    if (rsim::IsValidProxy(form)) result |= 2;
    if (!form) result |= 4;
    if (rsim::IsValidProxy(tab)) result |= 8;
    if (RshMainRibbonTabProxyGetRibbonGroupsCount(tab) != 0) result |= 16;
    if (!RshObjectInstanceProxyGetName(nullptr).empty()) result |= 32;
    return result;
}

// A host operation made on a thread of the plug-in's own.
RSH_EXPORT void ProbeCallFromOwnThread() {
    // The join makes the call finish before this function returns, so the caller can look at its
    // effect straight away.
    std::thread([] { RshApplicationServicesGetMainForm(RshGetApplicationServices()); }).join();
}

// Unregistrations given handles that are not the ones registered: one never
// handed out, another event's, another button's click, a group of another
// tab, a control of another group.
RSH_EXPORT void ProbeUnregisterWrongHandles() {
    auto app = RshGetApplicationServices();
    auto form = RshApplicationServicesGetMainForm(app);
    RshApplicationServicesUnregisterCallbackPluginAbleMenus(app, probe.menus + 1000);
    RshMainFormProxyUnregisterEventJoystickButtonDown(form, probe.move);
    auto traffic =
        RshSimulationCoreProxyGetTrafficSimulation(RshApplicationServicesGetSimulationCore(app));
    RshTrafficSimulationProxyUnregisterEventTransientWorldMove(traffic, probe.after);
    RshMainRibbonButtonProxyUnsetCallbackOnClick(probe.one.button, probe.two.click);
    auto ribbon = RshMainFormProxyGetMainRibbonMenu(form);
    // A second tab with its own group and panel supplies objects that are real but belong
    // elsewhere, for the mismatched deletions below.
    auto other = RshMainRibbonProxyCreateTab(ribbon, L"ProbeOther", 9);
    auto other_group = RshMainRibbonTabProxyCreateGroup(other, L"GroupOther", 8);
    auto other_panel = RshMainRibbonGroupProxyCreatePanel(other_group, L"PanelOther");
    RshMainRibbonTabProxyDeleteGroup(other, probe.group);
    RshMainRibbonGroupProxyDeleteControl(probe.group, other_panel);
    // From here owner and object match: the panel, its group and the extra tab are removed from
    // the inside out, leaving the probe's own group as the subject of the test.
    RshMainRibbonGroupProxyDeleteControl(other_group, other_panel);
    RshMainRibbonTabProxyDeleteGroup(other, other_group);
    RshMainRibbonProxyDeleteTab(ribbon, other);
}

// The OS layer's message box and sleep, as the plug-ins call them.
RSH_EXPORT void ProbeMessageBox(int with_caption) {
    tavo::rsim::os::ShowMessageBox(with_caption ? L"Drone Plugin" : nullptr, L"probe \u00fc");
}

RSH_EXPORT void ProbeSleep(uint32_t ms) { tavo::rsim::os::SleepMilliseconds(ms); }

}  // extern "C"
