// What the plug-in shows the host through its OS link: message boxes,
// sleeps, timer periods, windows and the text drawn in them, and its own
// threads. WaitFor wakes on every change here and on Changed().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "rsim_host/host.h"

namespace tavo::rsim_host {

class Screen {
public:
    explicit Screen(const StandInHost::Options &options);

    // What the link reports, on the plug-in's threads.
    int ShowMessageBox(const wchar_t *caption, const wchar_t *text);
    void Sleep(uint32_t ms);
    uint32_t TimerPeriod(uint32_t ms) const;
    void WindowCreated(void *window, const wchar_t *title, int32_t width, int32_t height);
    void WindowDestroyed(void *window);
    void TextDrawn(void *window, int32_t x, int32_t y, const wchar_t *text, int32_t length);
    void ThreadStarted();
    void ThreadEnded();

    void SetSleepHook(std::function<void(uint32_t)> hook);
    bool CloseMessageBox();
    // Wakes WaitFor after a change the host saw elsewhere.
    void Changed();
    bool WaitFor(const std::function<bool()> &pred, int timeout_ms);

    std::vector<MessageBoxRecord> MessageBoxes() const;
    uint64_t RequestedSleepMs() const;
    std::vector<WindowView> Windows() const;
    int LivePluginThreads() const;

private:
    void Change(const std::function<void()> &change);
    WindowView *LastWindow(void *handle);

    // Everything below is guarded by mutex_.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    StandInHost::Options options_;
    std::vector<MessageBoxRecord> boxes_;
    std::vector<WindowView> windows_;
    uint64_t sleep_ms_ = 0;
    int live_threads_ = 0;
};

}  // namespace tavo::rsim_host
