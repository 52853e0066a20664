// POSIX implementation of the plug-ins' OS layer.
//
// There is no Win32 desktop here. Message boxes become a line on standard
// error ("caption: text"; "Error" stands for the system's default caption),
// and the window services go to the window system that the environment lends
// through the OS link (the stand-in host has one); without a link, class
// registration and window creation fail, so the plug-in takes its
// "window not created" path as it would on a machine without a desktop.

#include <cstdio>
#include <cstring>

#include "os_internal.h"
#include "rsh/rsh_text.h"
#include "rsim_common/os.h"

namespace tavo::rsim::os {

namespace {

// Null both without a link and with a link that lends no desktop, so callers test only this one
// pointer. It is looked up anew in every call, since a link may be attached or replaced between
// two calls. Each caller keeps the result in a local so that its test and its use see the same
// desktop.
const TavoDesktop *desktop() {
    const TavoOsLink *link = detail::CurrentLink();
    return link ? link->desktop : nullptr;
}

// The system's message record lives in the raw bytes of Message::storage, which keeps its type out
// of the plug-ins' code. If the record outgrew the storage, get_message would write past its end;
// the build stops here instead.
static_assert(sizeof(TavoOsMessage) <= sizeof(Message::storage), "message fits");

TavoOsMessage *msg_of(Message *m) { return reinterpret_cast<TavoOsMessage *>(m->storage); }
const TavoOsMessage *msg_of(const Message *m) {
    return reinterpret_cast<const TavoOsMessage *>(m->storage);
}

}  // namespace

// The line goes to standard error whether or not a link is attached, and the link is told
// afterwards; its answer is not used here. A null caption becomes "Error" in the printed line
// only, while the link receives the null itself.
void ShowMessageBox(const wchar_t *caption, const std::wstring &text) {
    std::string line = RshNarrow(caption ? caption : L"Error") + ": " + RshNarrow(text) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    const TavoOsLink *link = detail::CurrentLink();
    if (link && link->message_box) link->message_box(link->ctx, caption, text.c_str());
}

bool IsAppWindowClassRegistered(const wchar_t *name, ModuleInstance instance) {
    const TavoDesktop *d = desktop();
    return d && d->class_registered(d->ctx, name, instance) != 0;
}

// The desktop gets the plug-in's procedure directly, so no table from class to procedure is kept
// here. The false of a missing desktop looks the same to the caller as a refused registration.
bool RegisterAppWindowClass(const wchar_t *name, ModuleInstance instance, WindowProc proc) {
    const TavoDesktop *d = desktop();
    return d && d->register_class(d->ctx, name, instance, proc) != 0;
}

bool UnregisterAppWindowClass(const wchar_t *name, ModuleInstance instance) {
    const TavoDesktop *d = desktop();
    return d && d->unregister_class(d->ctx, name, instance) != 0;
}

// The link hears only of windows that were really created, and it gets the title and size that
// were asked for, not values read back from the window.
WindowHandle CreateAppWindow(const wchar_t *class_name, const wchar_t *title, int width, int height,
                             ModuleInstance instance) {
    const TavoDesktop *d = desktop();
    if (!d) return nullptr;
    void *window = d->create_window(d->ctx, class_name, title, width, height, instance);
    const TavoOsLink *link = detail::CurrentLink();
    if (window && link && link->window_created)
        link->window_created(link->ctx, window, title, width, height);
    return window;
}

bool WindowExists(WindowHandle window) {
    const TavoDesktop *d = desktop();
    // A null handle is answered here with false and never reaches the desktop.
    return window && d && d->is_window(d->ctx, window) != 0;
}

bool WindowVisible(WindowHandle window) {
    const TavoDesktop *d = desktop();
    return d && d->is_visible(d->ctx, window) != 0;
}

void ShowWindowNormal(WindowHandle window) {
    if (const TavoDesktop *d = desktop()) d->show(d->ctx, window);
}

void RepaintNow(WindowHandle window) {
    if (const TavoDesktop *d = desktop()) d->update(d->ctx, window);
}

// The link is told only after the desktop has reported success, so a failed call leaves no trace
// there. By then the window is gone, and the handle serves the link only to tell which one it was.
bool DestroyAppWindow(WindowHandle window) {
    const TavoDesktop *d = desktop();
    bool done = d && d->destroy_window(d->ctx, window) != 0;
    const TavoOsLink *link = detail::CurrentLink();
    if (done && link && link->window_destroyed) link->window_destroyed(link->ctx, window);
    return done;
}

// Without a desktop the link is not asked for a period at all. With both, the link's answer
// replaces the period: if the caller passes 1000 and the link returns 10, set_timer gets 10 and
// the caller is not told of the change.
bool StartTimer(WindowHandle window, uintptr_t id, uint32_t period_ms) {
    const TavoDesktop *d = desktop();
    if (!d) return false;
    const TavoOsLink *link = detail::CurrentLink();
    if (link && link->timer_period_ms) period_ms = link->timer_period_ms(link->ctx, period_ms);
    return d->set_timer(d->ctx, window, id, period_ms) != 0;
}

bool StopTimer(WindowHandle window, uintptr_t id) {
    const TavoDesktop *d = desktop();
    return d && d->kill_timer(d->ctx, window, id) != 0;
}

bool InvalidateClient(WindowHandle window, bool erase) {
    const TavoDesktop *d = desktop();
    return d && d->invalidate(d->ctx, window, erase ? 1 : 0) != 0;
}

void BeginWindowPaint(WindowHandle window, PaintContext *paint) {
    const TavoDesktop *d = desktop();
    // The storage has no paint record to hold here, so it carries the window handle, which
    // DrawTextAt reads back for its report to the link. Copying the bytes avoids any demand on the
    // storage's alignment.
    std::memcpy(paint->storage, &window, sizeof window);
    // A null dc marks a paint that never began: DrawTextAt and EndWindowPaint then do nothing, so
    // the caller can run its paint code unchanged.
    paint->dc = d ? d->begin_paint(d->ctx, window) : nullptr;
}

void DrawTextAt(PaintContext *paint, int x, int y, const wchar_t *text, int length) {
    const TavoDesktop *d = desktop();
    if (!d || !paint->dc) return;
    d->text_out(d->ctx, paint->dc, x, y, text, length);
    const TavoOsLink *link = detail::CurrentLink();
    if (link && link->text_drawn) {
        WindowHandle window;
        std::memcpy(&window, paint->storage, sizeof window);
        link->text_drawn(link->ctx, window, x, y, text, length);
    }
}

void EndWindowPaint(WindowHandle window, PaintContext *paint) {
    const TavoDesktop *d = desktop();
    if (d && paint->dc) d->end_paint(d->ctx, window, paint->dc);
    // Clearing the dc turns any later DrawTextAt or second EndWindowPaint on this context into a
    // no-op.
    paint->dc = nullptr;
}

bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    const TavoDesktop *d = desktop();
    return d && d->post_message(d->ctx, window, message, wparam, lparam) != 0;
}

void PostQuit(int exit_code) {
    if (const TavoDesktop *d = desktop()) d->post_quit(d->ctx, exit_code);
}

// Returns 1 for a message, 0 for quit and -1 for failure, whatever size the desktop's number has:
// 5 becomes 1 and -7 becomes -1. A missing desktop also gives -1, at once and without waiting, so
// a message loop must go on only while the result is above 0; a plain nonzero test would spin.
int GetThreadMessage(Message *message) {
    const TavoDesktop *d = desktop();
    if (!d) return -1;
    TavoOsMessage *m = msg_of(message);
    *m = TavoOsMessage{};
    int32_t r = d->get_message(d->ctx, m);
    message->message = m->message;
    return r > 0 ? 1 : (r == 0 ? 0 : -1);
}

// Nothing is translated here: a message goes from GetThreadMessage to DispatchThreadMessage as it
// came. The function exists so that the plug-ins' message loop is the same on both platforms.
void TranslateThreadMessage(const Message *) {}

intptr_t DispatchThreadMessage(const Message *message) {
    const TavoDesktop *d = desktop();
    return d ? d->dispatch(d->ctx, msg_of(message)) : 0;
}

intptr_t DefaultWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam,
                           intptr_t lparam) {
    const TavoDesktop *d = desktop();
    return d ? d->default_proc(d->ctx, window, message, wparam, lparam) : 0;
}

}  // namespace tavo::rsim::os
