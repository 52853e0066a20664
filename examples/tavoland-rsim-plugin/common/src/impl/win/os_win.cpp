// Win32 implementation of the plug-ins' OS layer.
//
// Window procedures: a class registered here gets a trampoline as its Win32
// window procedure, which looks the plug-in's procedure up by the class atom;
// the plug-in's procedure keeps a signature free of Win32 types.
//
// An attached OS link sees message boxes (and may show them itself), replaces
// sleeps, scales timer periods and watches the windows; without one every
// call goes to the system as it stands.

#include <windows.h>

#include <map>
#include <mutex>

#include "os_internal.h"
#include "rsim_common/os.h"

namespace tavo::rsim::os {

namespace {

// Guards procs_by_atom, which is read for every message that reaches a trampoline and changed by
// class registration, possibly on different threads.
std::mutex proc_mutex;
std::map<ATOM, WindowProc> procs_by_atom;

// The lock ends with this function, before the procedure runs. A window procedure may therefore
// register or unregister classes, or cause nested messages, without waiting on a mutex its own
// thread holds.
WindowProc proc_of(HWND window) {
    ATOM atom = ATOM(GetClassWord(window, GCW_ATOM));
    std::lock_guard<std::mutex> lock(proc_mutex);
    auto it = procs_by_atom.find(atom);
    return it == procs_by_atom.end() ? nullptr : it->second;
}

LRESULT CALLBACK trampoline(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    WindowProc proc = proc_of(window);
    // A class without an entry still gets the system's default handling, so its messages are never
    // dropped.
    if (!proc) return DefWindowProcW(window, message, wparam, lparam);
    return proc(window, message, wparam, lparam);
}

// The Win32 records are built in place in the raw storage of the plug-ins' types, so these checks
// must hold before any of the casts in this file may be used.
static_assert(sizeof(PAINTSTRUCT) <= sizeof(PaintContext::storage), "PAINTSTRUCT fits");
static_assert(sizeof(MSG) <= sizeof(Message::storage), "MSG fits");

MSG *msg_of(Message *m) { return reinterpret_cast<MSG *>(m->storage); }
const MSG *msg_of(const Message *m) { return reinterpret_cast<const MSG *>(m->storage); }

}  // namespace

void ShowMessageBox(const wchar_t *caption, const std::wstring &text) {
    const TavoOsLink *link = detail::CurrentLink();
    // A nonzero answer means that the link has dealt with the message, and no box appears. With a
    // zero answer the system's box follows, and this call blocks until the user closes it.
    if (link && link->message_box && link->message_box(link->ctx, caption, text.c_str())) return;
    MessageBoxW(nullptr, text.c_str(), caption, MB_OK);
}

bool IsAppWindowClassRegistered(const wchar_t *name, ModuleInstance instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    return GetClassInfoExW(HINSTANCE(instance), name, &wc) != 0;
}

bool RegisterAppWindowClass(const wchar_t *name, ModuleInstance instance, WindowProc proc) {
    WNDCLASSEXW wc{};
    // The record takes 80 bytes on 64-bit Windows and 48 on 32-bit, so a 32-bit build stops here.
    static_assert(sizeof(WNDCLASSEXW) == 80, "wide extended class record");
    wc.cbSize = sizeof wc;
    // With these two styles a change of width or height invalidates the whole client area, not
    // just the newly uncovered strip, so the plug-in's paint code can draw everything each time.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = trampoline;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = HINSTANCE(instance);
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Win32 accepts a system colour index plus one in place of a brush handle; the one is added so
    // that colour index 0 does not look like a null brush. COLOR_WINDOW is 5, so the field holds
    // 6, and there is no brush to delete.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = name;
    wc.hIconSm = LoadIconW(nullptr, IDI_WINLOGO);
    // Record the procedure first: the first messages arrive while the class's
    // first window is being created.
    std::lock_guard<std::mutex> lock(proc_mutex);
    // The atom is known only after registration, so the mutex is held across both steps. If
    // another thread creates a window of this class in between, its trampoline waits in proc_of
    // until the entry is there.
    ATOM atom = RegisterClassExW(&wc);
    if (atom == 0) return false;
    procs_by_atom[atom] = proc;
    return true;
}

bool UnregisterAppWindowClass(const wchar_t *name, ModuleInstance instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    ATOM atom = ATOM(GetClassInfoExW(HINSTANCE(instance), name, &wc));
    // Windows refuses to unregister a class that still has windows. The early return then leaves
    // the table untouched, so those windows keep their procedure.
    if (!UnregisterClassW(name, HINSTANCE(instance))) return false;
    std::lock_guard<std::mutex> lock(proc_mutex);
    procs_by_atom.erase(atom);
    return true;
}

// Messages such as WM_NCCREATE and WM_CREATE reach the plug-in's procedure before CreateWindowExW
// returns, so that procedure runs before the caller has the handle and before the link is told.
WindowHandle CreateAppWindow(const wchar_t *class_name, const wchar_t *title, int width, int height,
                             ModuleInstance instance) {
    HWND window =
        CreateWindowExW(0, class_name, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        width, height, nullptr, nullptr, HINSTANCE(instance), nullptr);
    const TavoOsLink *link = detail::CurrentLink();
    if (window && link && link->window_created) {
        // The link gets what the system made of the request: the outer size, frame included, and
        // the title read back, cut to 255 characters plus the terminator. A window rectangle from
        // 100 to 500 across is reported as 400 wide.
        RECT r{};
        GetWindowRect(window, &r);
        wchar_t text[256] = {0};
        GetWindowTextW(window, text, 256);
        link->window_created(link->ctx, window, text, r.right - r.left, r.bottom - r.top);
    }
    return window;
}

bool WindowExists(WindowHandle window) { return window && IsWindow(HWND(window)); }
bool WindowVisible(WindowHandle window) { return IsWindowVisible(HWND(window)) != 0; }
void ShowWindowNormal(WindowHandle window) { ShowWindow(HWND(window), SW_SHOWNORMAL); }
// UpdateWindow sends WM_PAINT straight to the procedure, past the queue, and only when part of the
// window is invalid; to force a repaint, call InvalidateClient first.
void RepaintNow(WindowHandle window) { UpdateWindow(HWND(window)); }

// DestroyWindow works only on the thread that created the window, and WM_DESTROY has been handled
// by the time it returns. The link therefore hears of the end after the plug-in's own clean-up.
bool DestroyAppWindow(WindowHandle window) {
    bool done = DestroyWindow(HWND(window)) != 0;
    const TavoOsLink *link = detail::CurrentLink();
    if (done && link && link->window_destroyed) link->window_destroyed(link->ctx, window);
    return done;
}

bool StartTimer(WindowHandle window, uintptr_t id, uint32_t period_ms) {
    const TavoOsLink *link = detail::CurrentLink();
    if (link && link->timer_period_ms) period_ms = link->timer_period_ms(link->ctx, period_ms);
    // With no timer procedure given, ticks arrive as WM_TIMER through the message loop, so they
    // stop while the thread does not fetch messages. Starting a timer with an id already in use on
    // this window replaces the old one.
    return SetTimer(HWND(window), UINT_PTR(id), period_ms, nullptr) != 0;
}

bool StopTimer(WindowHandle window, uintptr_t id) {
    return KillTimer(HWND(window), UINT_PTR(id)) != 0;
}

bool InvalidateClient(WindowHandle window, bool erase) {
    return InvalidateRect(HWND(window), nullptr, erase ? TRUE : FALSE) != 0;
}

void BeginWindowPaint(WindowHandle window, PaintContext *paint) {
    auto *ps = reinterpret_cast<PAINTSTRUCT *>(paint->storage);
    paint->dc = BeginPaint(HWND(window), ps);
}

void DrawTextAt(PaintContext *paint, int x, int y, const wchar_t *text, int length) {
    TextOutW(HDC(paint->dc), x, y, text, length);
    const TavoOsLink *link = detail::CurrentLink();
    if (link && link->text_drawn) {
        // The paint context does not name its window here, so the handle for the report is taken
        // from the device context, which must still be open: draw only between BeginWindowPaint
        // and EndWindowPaint.
        HWND window = WindowFromDC(HDC(paint->dc));
        link->text_drawn(link->ctx, window, x, y, text, length);
    }
}

void EndWindowPaint(WindowHandle window, PaintContext *paint) {
    // EndPaint needs the very record that BeginPaint filled, so the same PaintContext must be
    // passed to both, with its storage unchanged in between.
    EndPaint(HWND(window), reinterpret_cast<PAINTSTRUCT *>(paint->storage));
    paint->dc = nullptr;
}

bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return PostMessageW(HWND(window), message, WPARAM(wparam), LPARAM(lparam)) != 0;
}

void PostQuit(int exit_code) { PostQuitMessage(exit_code); }

// GetMessageW returns a BOOL that can be -1, which a plain truth test would take for a message;
// the three cases are kept apart as 1, 0 and -1. The null window and the 0, 0 range accept every
// message of the calling thread.
int GetThreadMessage(Message *message) {
    MSG *msg = msg_of(message);
    BOOL r = GetMessageW(msg, nullptr, 0, 0);
    message->message = msg->message;
    return r > 0 ? 1 : (r == 0 ? 0 : -1);
}

// Key messages make this post the matching character messages, so it has to run before
// DispatchThreadMessage for the same message.
void TranslateThreadMessage(const Message *message) { TranslateMessage(msg_of(message)); }

intptr_t DispatchThreadMessage(const Message *message) { return DispatchMessageW(msg_of(message)); }

intptr_t DefaultWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam,
                           intptr_t lparam) {
    return DefWindowProcW(HWND(window), message, WPARAM(wparam), LPARAM(lparam));
}

}  // namespace tavo::rsim::os
