/*
 * Records what the plug-in's threads report through the OS link and lets host threads wait on it.
 * Reports pass through Change, which edits the shared state under mutex_ and then wakes waiters;
 * the accessors return copies taken under the same lock. A blocking message box holds its plug-in
 * thread until CloseMessageBox marks its record closed.
 */
#include "host_screen.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "rsh/rsh_text.h"

namespace tavo::rsim_host {

Screen::Screen(const StandInHost::Options &options) : options_(options) {}

// The mutex is not recursive, so the change must not call a method that locks it. Waiters are
// woken after the unlock, so they can take the mutex at once.
void Screen::Change(const std::function<void()> &change) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        change();
    }
    changed_.notify_all();
}

void Screen::Changed() { changed_.notify_all(); }

// Searches newest first and skips dead windows, since a handle value may be reused after a window
// is destroyed. The caller holds the lock, and the pointer lasts only until windows_ grows.
WindowView *Screen::LastWindow(void *handle) {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        if (it->handle == uint64_t(reinterpret_cast<uintptr_t>(handle)) && it->alive) return &*it;
    return nullptr;
}

int Screen::ShowMessageBox(const wchar_t *caption, const wchar_t *text) {
    MessageBoxRecord r;
    r.has_caption = caption != nullptr;
    r.caption = caption ? RshNarrow(caption) : std::string();
    r.text = RshNarrow(text ? text : L"");
    if (options_.echo_message_boxes)
        std::printf("message box [%s]: %s\n", r.has_caption ? r.caption.c_str() : "no caption",
                    r.text.c_str());
    if (!options_.blocking_message_boxes) {
        Change([&] { boxes_.push_back(r); });
        return options_.system_message_boxes ? 0 : 1;
    }
    // The index is kept instead of a reference because another box may reallocate boxes_ during
    // the wait; records are not erased, so it stays valid.
    size_t index = 0;
    Change([&] {
        r.open = true;
        index = boxes_.size();
        boxes_.push_back(r);
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !boxes_[index].open; });
    return 1;
}

void Screen::Sleep(uint32_t ms) {
    // The hook is copied under the lock and run outside it, so it may call back into Screen. It
    // takes precedence over the divisor.
    std::function<void(uint32_t)> hook;
    Change([&] {
        sleep_ms_ += ms;
        hook = options_.sleep_hook;
    });
    if (hook)
        hook(ms);
    else if (options_.sleep_divisor)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms / options_.sleep_divisor));
}

uint32_t Screen::TimerPeriod(uint32_t ms) const {
    // Never returns 0: with a divisor of 10, 250 gives 25 and 5 gives 1. A zero divisor counts as
    // 1.
    uint32_t d = options_.timer_divisor ? options_.timer_divisor : 1;
    return ms / d ? ms / d : 1;
}

void Screen::WindowCreated(void *window, const wchar_t *title, int32_t width, int32_t height) {
    Change([&] {
        WindowView v;
        v.handle = uint64_t(reinterpret_cast<uintptr_t>(window));
        v.title = RshNarrow(title ? title : L"");
        v.width = width;
        v.height = height;
        v.alive = true;
        windows_.push_back(v);
    });
}

void Screen::WindowDestroyed(void *window) {
    Change([&] {
        if (WindowView *v = LastWindow(window)) v->alive = false;
    });
}

void Screen::TextDrawn(void *window, int32_t x, int32_t y, const wchar_t *text, int32_t length) {
    std::wstring t(text ? text : L"", text && length > 0 ? size_t(length) : 0);
    Change([&] {
        if (WindowView *v = LastWindow(window)) {
            v->text = RshNarrow(t);
            v->text_x = x;
            v->text_y = y;
            ++v->paints;
        }
    });
}

void Screen::ThreadStarted() {
    Change([&] { ++live_threads_; });
}

void Screen::ThreadEnded() {
    Change([&] { --live_threads_; });
}

void Screen::SetSleepHook(std::function<void(uint32_t)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    options_.sleep_hook = std::move(hook);
}

bool Screen::CloseMessageBox() {
    bool closed = false;
    Change([&] {
        // Closes the oldest open box only, releasing one waiting ShowMessageBox per call.
        for (auto &b : boxes_)
            if (b.open) {
                b.open = false;
                closed = true;
                break;
            }
    });
    return closed;
}

bool Screen::WaitFor(const std::function<bool()> &pred, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // The predicate runs without the lock, so it may use the accessors. The 5 ms wait below
        // bounds the delay if a notification falls between this test and the wait.
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
}

std::vector<MessageBoxRecord> Screen::MessageBoxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

uint64_t Screen::RequestedSleepMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleep_ms_;
}

std::vector<WindowView> Screen::Windows() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return windows_;
}

int Screen::LivePluginThreads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_threads_;
}

}  // namespace tavo::rsim_host
