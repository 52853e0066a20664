// A window system of Win32's shape for the plug-ins on systems without one:
// window classes by name and instance, windows owned by the thread that made
// them, one message queue per thread, timers, invalidation and painting. The
// plug-ins' OS layer reaches it through the TavoDesktop table of the OS link.
//
// As with Win32, posted messages come first, then the quit message, then
// paints of invalid visible windows, then due timers; create, destroy and
// update send their messages at once on the calling thread. Freed window
// handles are reused, last freed first, so a handle kept after its window is
// gone can come to name another window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rsim_common/os_link.h"

namespace tavo::rsim_host {

class Desktop {
public:
    Desktop();
    ~Desktop();
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    const TavoDesktop *Table() const;

    // Manual timers fire only through TickTimers; others by the clock.
    void SetManualTimers(bool manual);
    void TickTimers();

    // The next get_message, on any thread, fails with -1.
    void FailNextGetMessage();
    // While held, create_window waits at the gate before making its window.
    void HoldWindowCreation(bool hold);
    bool CreationWaiting() const;
    // Points on a window thread's way out of its window where a test can hold
    // it: before get_message hands out a posted message, right after a window
    // is destroyed (WM_DESTROY sent, handle freed), before get_message hands
    // out the quit message.
    enum class HoldPoint { PostedMessage, AfterDestroy, Quit };
    void Hold(HoldPoint point, bool hold);
    // A thread waits at that point now.
    bool Waiting(HoldPoint point) const;

    // A window of the host's own, owned by the calling thread.
    void *CreateForeignWindow(const std::wstring &title);
    // Posts the close request as the window's close box does.
    bool PostClose(void *window);
    size_t PendingMessages(void *window) const;

    // Successful registrations of a class name so far, whatever the instance.
    int ClassRegistrations(const std::wstring &name) const;
    bool ClassRegistered(const std::wstring &name) const;
    const void *ClassInstance(const std::wstring &name) const;
    size_t LiveWindows() const;
    bool IsWindow(void *window) const;
    std::wstring WindowTitle(void *window) const;
    // Threads inside get_message now.
    size_t LoopThreads() const;
    // Messages posted to windows so far.
    uint64_t PostedMessages() const;

    struct State;

private:
    std::unique_ptr<State> state_;
    TavoDesktop table_;
};

}  // namespace tavo::rsim_host
