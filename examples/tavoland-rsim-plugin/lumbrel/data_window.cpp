// The data window: a small top-level window, titled "DATA", that shows the
// number of traffic objects near the drone and repaints once a second. It
// lives on a thread of its own that StartPlaying starts and that ends with
// the window.
//
// At most one window thread runs at a time. Its std::thread is kept (not
// detached) so that Stop can wait for it, bounded, before the library -- which
// holds the window procedure -- can be unloaded. `wanted` says whether play
// still wants a window; it is read and written under the thread mutex
// together with the publication of `dataWindow`, so a StopPlaying that comes
// before the window exists is honoured by the thread itself, once. The
// thread is past its window (`ending`) from the moment a close request is
// posted to it, not only once the window is destroyed: a StartPlaying from
// then on is served by that same thread with a new window (`restart`), so a
// Start right after a Stop is never taken for the window that is closing.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "drone_plugin.h"

namespace os = tavo::rsim::os;

std::atomic<int32_t> nearbyCount{0};
std::atomic<os::WindowHandle> dataWindow{nullptr};

namespace {

const double kNearbyRadius = 30.0;
const uintptr_t kRepaintTimer = 1;
const uint32_t kRepaintPeriodMs = 1000;
const int kWindowWidth = 400;
const int kWindowHeight = 300;
// How long Stop waits for the window's thread; wine takes about 2 s to
// destroy a shown window.
const auto kShutdownWait = std::chrono::seconds(10);

struct WindowThread {
    std::mutex mutex;
    std::condition_variable ended;
    std::thread thread;
    bool running = false;
    bool wanted = false;
    bool ending = false;
    bool restart = false;

    ~WindowThread() {
        // Only reached when the library goes without Stop; the thread cannot
        // be joined from here, so let it go rather than terminate.
        if (thread.joinable()) thread.detach();
    }
};

WindowThread windowThread;

intptr_t DataWindowProc(os::WindowHandle window, uint32_t message, uintptr_t wparam,
                        intptr_t lparam) {
    switch (message) {
        case os::kWmCreate:
            os::StartTimer(window, kRepaintTimer, kRepaintPeriodMs);
            return 0;
        case os::kWmTimer:
            os::InvalidateClient(window, true);
            return 0;
        case os::kWmPaint: {
            os::PaintContext paint;
            os::BeginWindowPaint(window, &paint);
            std::wstring text = std::to_wstring(nearbyCount.load());
            os::DrawTextAt(&paint, 10, 10, text.c_str(), int(text.size()));
            os::EndWindowPaint(window, &paint);
            return 0;
        }
        case os::kWmClose:
            // The timer goes before the window, so it is never killed under a
            // handle that already names another window.
            os::StopTimer(window, kRepaintTimer);
            os::DestroyAppWindow(window);
            os::PostQuit(0);
            return 0;
        case os::kWmDestroy: {
            // A handle left in dataWindow could later name some other window,
            // which StopPlaying would then close.
            // Its thread serves no window from now on.
            std::lock_guard<std::mutex> lock(windowThread.mutex);
            os::WindowHandle expected = window;
            if (dataWindow.compare_exchange_strong(expected, nullptr)) windowThread.ending = true;
            return os::DefaultWindowProc(window, message, wparam, lparam);
        }
        default:
            return os::DefaultWindowProc(window, message, wparam, lparam);
    }
}

// Posts the close request when dataWindow names a window that no close is
// on its way to; under the mutex.
void PostCloseLocked() {
    if (windowThread.ending) return;
    os::WindowHandle window = dataWindow.load();
    if (window && os::WindowExists(window) && os::PostWindowMessage(window, os::kWmClose, 0, 0))
        windowThread.ending = true;
}

// From here on the thread serves no window any more.
void MarkWindowThreadEnding() {
    std::lock_guard<std::mutex> lock(windowThread.mutex);
    windowThread.ending = true;
}

// Whether the thread is to serve a new window; otherwise it is done.
bool WindowThreadGoesOn() {
    std::lock_guard<std::mutex> lock(windowThread.mutex);
    bool again = windowThread.restart && windowThread.wanted;
    windowThread.restart = false;
    windowThread.ending = false;
    if (!again) {
        windowThread.running = false;
        windowThread.ended.notify_all();
    }
    return again;
}

}  // namespace

void StartDataWindowThread(DronePlugin *plugin) {
    std::lock_guard<std::mutex> lock(windowThread.mutex);
    windowThread.wanted = true;
    if (windowThread.running) {
        // An open window serves this play as well; a thread past its window
        // makes a new one before it ends.
        if (windowThread.ending) windowThread.restart = true;
        return;
    }
    if (windowThread.thread.joinable()) windowThread.thread.join();  // it has ended
    try {
        windowThread.thread = std::thread([plugin] {
            do {
                plugin->ShowDataWindow();
            } while (WindowThreadGoesOn());
        });
        windowThread.running = true;
        windowThread.ending = false;
        windowThread.restart = false;
    } catch (const std::system_error &e) {
        std::fprintf(stderr, "data window thread not started: %s\n", e.what());
    }
}

void CloseDataWindow() {
    std::lock_guard<std::mutex> lock(windowThread.mutex);
    windowThread.wanted = false;
    PostCloseLocked();
}

void ShutDownDataWindow(const wchar_t *class_name) {
    std::unique_lock<std::mutex> lock(windowThread.mutex);
    windowThread.wanted = false;
    PostCloseLocked();
    if (!windowThread.ended.wait_for(lock, kShutdownWait, [] { return !windowThread.running; })) {
        // The thread may still run the window procedure, which lives here.
        os::KeepThisModuleLoaded();
        std::fprintf(stderr, "data window thread did not end; its window class stays\n");
        return;
    }
    if (windowThread.thread.joinable()) windowThread.thread.join();
    lock.unlock();
    // A window of the class still there keeps its procedure, and so the class
    // and this library.
    os::WindowHandle window = dataWindow.load();
    if (window && os::WindowExists(window)) {
        os::KeepThisModuleLoaded();
        std::fprintf(stderr, "a data window is left; its window class stays\n");
        return;
    }
    os::ModuleInstance instance = os::ThisModuleInstance();
    if (os::IsAppWindowClassRegistered(class_name, instance))
        os::UnregisterAppWindowClass(class_name, instance);
}

void DronePlugin::ShowDataWindow() {
    // The class names this library's own instance: its procedure lives here.
    os::ModuleInstance instance = os::ThisModuleInstance();
    if (!os::IsAppWindowClassRegistered(windowClassName, instance))
        os::RegisterAppWindowClass(windowClassName, instance, DataWindowProc);

    os::WindowHandle window = dataWindow.load();
    if (!window || !os::WindowExists(window)) {
        window =
            os::CreateAppWindow(windowClassName, L"DATA", kWindowWidth, kWindowHeight, instance);
        std::lock_guard<std::mutex> lock(windowThread.mutex);
        dataWindow.store(window);
        // Play stopped while the window was being made: close it again.
        if (window && !windowThread.wanted) PostCloseLocked();
    }
    if (!window) {
        os::ShowMessageBox(nullptr, L"Window was not created");
        MarkWindowThreadEnding();
        return;
    }
    if (!os::WindowVisible(window)) {
        os::ShowWindowNormal(window);
        os::RepaintNow(window);
    }

    os::Message message;
    while (os::GetThreadMessage(&message) > 0) {
        os::TranslateThreadMessage(&message);
        os::DispatchThreadMessage(&message);
    }
    MarkWindowThreadEnding();

    // A loop that ended on a failure leaves its window behind; nobody would
    // serve it any more.
    window = dataWindow.load();
    if (window && os::WindowExists(window)) {
        os::StopTimer(window, kRepaintTimer);
        os::DestroyAppWindow(window);
    }
}

void DronePlugin::OnTransientWorldAfterMove() {
    if (!isActive) return;
    // Activate may have found no model named "Drone".
    if (!IsValidProxy(droneModel)) return;

    RshVector3 position;
    nearbyCount.store(CountTrafficNear(droneModel, kNearbyRadius, position));
}
