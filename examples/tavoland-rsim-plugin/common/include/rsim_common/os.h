// Operating-system services of the road-simulator plug-ins: message boxes,
// sleeps and the few window services of the data window, in the shape of the
// Win32 calls they stand for. src/impl/win implements them with Win32;
// src/impl/posix with a window system of the same shape that the environment
// lends through the OS link (os_link.h) -- without one, window creation fails,
// as on a machine without a desktop. Nothing above this header includes a
// system header.
//
// A stand-in environment (the stand-in host) may attach an OS link to see the
// message boxes, shorten sleeps and timers and watch the windows.
#pragma once

#include <cstdint>
#include <string>

namespace tavo::rsim::os {

using WindowHandle = void *;
using ModuleInstance = const void *;
using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wparam,
                                intptr_t lparam);

constexpr uint32_t kWmCreate = 0x0001;
constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmPaint = 0x000F;
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmTimer = 0x0113;

// A box with an OK button and no owner window; a null caption leaves the
// system's default caption. Blocks the calling thread until it is closed.
void ShowMessageBox(const wchar_t *caption, const std::wstring &text);

void SleepMilliseconds(uint32_t milliseconds);

// A path given in the Windows form (parts separated by backslashes) as this
// system writes it.
std::string NativePath(const std::string &windows_path);

// The module (plug-in library) this code is linked into.
ModuleInstance ThisModuleInstance();
// Keeps this module mapped until the process ends, whatever the host
// unloads: for a thread that runs the module's code and cannot be stopped.
void KeepThisModuleLoaded();

// Tell an attached environment about a thread of the plug-in that outlives
// the call that started it, as it begins and as it ends.
void ReportThreadStarted();
void ReportThreadEnded();

bool IsAppWindowClassRegistered(const wchar_t *name, ModuleInstance instance);
// A class for plain application windows: redrawn on horizontal and vertical
// size changes, the application icon, the arrow cursor, the window colour as
// background, no menu, the logo as small icon, no extra bytes.
bool RegisterAppWindowClass(const wchar_t *name, ModuleInstance instance, WindowProc proc);
bool UnregisterAppWindowClass(const wchar_t *name, ModuleInstance instance);

// A top-level overlapped window placed by the system, with no parent, menu or
// creation data; null when it cannot be created.
WindowHandle CreateAppWindow(const wchar_t *class_name, const wchar_t *title, int width, int height,
                             ModuleInstance instance);
bool WindowExists(WindowHandle window);
bool WindowVisible(WindowHandle window);
void ShowWindowNormal(WindowHandle window);
// Paints an invalid window at once (UpdateWindow).
void RepaintNow(WindowHandle window);
bool DestroyAppWindow(WindowHandle window);

bool StartTimer(WindowHandle window, uintptr_t id, uint32_t period_ms);
bool StopTimer(WindowHandle window, uintptr_t id);
bool InvalidateClient(WindowHandle window, bool erase);

struct PaintContext {
    alignas(8) unsigned char storage[128];
    void *dc = nullptr;
};
void BeginWindowPaint(WindowHandle window, PaintContext *paint);
void DrawTextAt(PaintContext *paint, int x, int y, const wchar_t *text, int length);
void EndWindowPaint(WindowHandle window, PaintContext *paint);

bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void PostQuit(int exit_code);

struct Message {
    uint32_t message = 0;
    alignas(8) unsigned char storage[64];
};
// > 0: a message; 0: the quit message; -1: failure.
int GetThreadMessage(Message *message);
void TranslateThreadMessage(const Message *message);
intptr_t DispatchThreadMessage(const Message *message);
intptr_t DefaultWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam,
                           intptr_t lparam);

}  // namespace tavo::rsim::os
