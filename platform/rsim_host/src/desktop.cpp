/*
 * Keeps the whole window system in one State behind one mutex, with one condition variable that
 * wakes every kind of waiter. The plug-in comes in through the function table, whose ctx is that
 * State; tests and the host use the Desktop methods on the same data. A posted message goes to the
 * queue of the window's owner thread, get_message on that thread picks it up, and dispatch hands
 * it to the window procedure. Window procedures are called with the mutex released, because they
 * call back into the table and the mutex is not recursive. Whatever was looked up before such a
 * call must be looked up again after it.
 */
#include "rsim_host/desktop.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tavo::rsim_host {

namespace {

// The numbers are those of Win32, so a window procedure written for Win32 recognises them.
constexpr uint32_t kWmCreate = 0x0001;
constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmPaint = 0x000F;
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmTimer = 0x0113;

using Clock = std::chrono::steady_clock;

struct WindowClass {
    std::wstring name;
    // Only compared as an address, never read through.
    const void *instance;
    TavoWindowProc proc;
};

// Serves two modes. By the clock, a timer is due once next has passed; in manual mode only ticked
// counts. Ticked is a flag and not a count, so two ticks before the owner thread looks give one
// message.
struct Timer {
    uint32_t period_ms;
    Clock::time_point next;
    bool ticked = false;
};

struct Window {
    std::wstring class_name;
    // Copied from the class at creation, so serving a window needs no class lookup.
    TavoWindowProc proc;
    std::wstring title;
    int32_t width, height;
    // Set at creation and not changed later. It decides whose queue takes the posted messages and
    // whose get_message reports paints and timers.
    std::thread::id owner;
    // A paint needs both flags. A hidden window that is invalidated keeps the mark until it is
    // shown.
    bool visible = false;
    bool invalid = false;
    std::map<uintptr_t, Timer> timers;
    std::wstring text;
};

// Quit is a flag beside the deque, so it can wait until the posted messages are gone, wherever
// post_quit came between them.
struct Queue {
    std::deque<TavoOsMessage> posted;
    bool quit = false;
    int32_t quit_code = 0;
};

// Accepts creation, since the result is not -1, and ignores the rest: a close request does not
// destroy such a window.
intptr_t foreign_proc(void *, uint32_t, uintptr_t, intptr_t) { return 0; }

}  // namespace

struct Desktop::State {
    mutable std::mutex mutex;
    // Shared by the message loops, the creation gate and the hold points, so changes use
    // notify_all and each waiter checks its own condition again.
    std::condition_variable changed;
    std::vector<WindowClass> classes;
    // Counts successes and is not lowered when a class is unregistered.
    std::map<std::wstring, int> registrations;
    // Ordered by handle, which is also the order in which get_message looks for paints and due
    // timers.
    std::map<void *, Window> windows;
    std::vector<uintptr_t> free_handles;
    uintptr_t next_handle = 0x1000;
    // Entries are made on first use and not removed, even when their thread ends.
    std::map<std::thread::id, Queue> queues;
    std::map<std::thread::id, int> in_get_message;
    bool manual_timers = true;
    bool fail_next_get = false;
    bool hold_creation = false;
    int waiting_at_gate = 0;
    // Both arrays are indexed by the integer value of HoldPoint, 0 to 2; a new point needs a
    // larger size in both.
    bool held[3] = {false, false, false};
    int waiting_at[3] = {0, 0, 0};
    uint64_t posted = 0;

    // The pointer goes into a vector and is good only until a class is added or removed, so
    // callers use it under the lock and copy what they keep.
    WindowClass *find_class(const std::wstring &name, const void *instance) {
        for (auto &c : classes)
            if (c.name == name && c.instance == instance) return &c;
        return nullptr;
    }
    Window *find(void *w) {
        auto it = windows.find(w);
        return it == windows.end() ? nullptr : &it->second;
    }
    // Under the lock: waits while the point is held.
    void pass(std::unique_lock<std::mutex> &lock, Desktop::HoldPoint point) {
        int i = int(point);
        if (!held[i]) return;
        ++waiting_at[i];
        changed.notify_all();
        // The wait gives up the lock, so queues and windows can be different when it returns. A
        // caller must not rely on what it read before.
        changed.wait(lock, [&] { return !held[i]; });
        --waiting_at[i];
    }
    // Needs the lock. With 0x1000 and 0x1010 destroyed in that order, the next windows get 0x1010,
    // then 0x1000, and only then a new handle.
    void *new_handle() {
        uintptr_t h;
        if (!free_handles.empty()) {
            h = free_handles.back();
            free_handles.pop_back();
        } else {
            h = next_handle;
            next_handle += 0x10;
        }
        return reinterpret_cast<void *>(h);
    }

    // --- the table's functions
    static State &of(void *ctx) { return *static_cast<State *>(ctx); }

    static int class_registered(void *ctx, const wchar_t *name, const void *instance) {
        State &s = of(ctx);
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.find_class(name ? name : L"", instance) ? 1 : 0;
    }

    static int register_class(void *ctx, const wchar_t *name, const void *instance,
                              TavoWindowProc proc) {
        State &s = of(ctx);
        std::lock_guard<std::mutex> lock(s.mutex);
        // The pair of name and instance must be new. The same name under another instance is a
        // class of its own and raises the count for that name again.
        if (!name || !proc || s.find_class(name, instance)) return 0;
        s.classes.push_back(WindowClass{name, instance, proc});
        ++s.registrations[name];
        return 1;
    }

    static int unregister_class(void *ctx, const wchar_t *name, const void *instance) {
        State &s = of(ctx);
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!name) return 0;
        for (auto &[h, w] : s.windows)
            if (w.class_name == name) return 0;  // windows of the class still exist
        for (auto it = s.classes.begin(); it != s.classes.end(); ++it) {
            if (it->name == name && it->instance == instance) {
                s.classes.erase(it);
                return 1;
            }
        }
        return 0;
    }

    static void *create_window(void *ctx, const wchar_t *class_name, const wchar_t *title,
                               int32_t width, int32_t height, const void *instance) {
        State &s = of(ctx);
        void *handle;
        TavoWindowProc proc;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            // Counted even when the gate is open, which is why CreationWaiting also asks whether
            // creation is held.
            ++s.waiting_at_gate;
            s.changed.notify_all();
            s.changed.wait(lock, [&] { return !s.hold_creation; });
            --s.waiting_at_gate;
            // Looked up after the gate, so a class that was unregistered while the thread waited
            // makes the creation fail.
            WindowClass *c = s.find_class(class_name ? class_name : L"", instance);
            if (!c) return nullptr;
            proc = c->proc;
            handle = s.new_handle();
            Window w;
            w.class_name = c->name;
            w.proc = proc;
            w.title = title ? title : L"";
            w.width = width;
            w.height = height;
            w.owner = std::this_thread::get_id();
            s.windows.emplace(handle, std::move(w));
        }
        // The window is already in the map, so the procedure can use its handle while it handles
        // the create message. An answer of -1 refuses the window: it is destroyed again, with a
        // destroy message, and the caller gets null.
        if (proc(handle, kWmCreate, 0, 0) == -1) {
            destroy_window(ctx, handle);
            return nullptr;
        }
        return handle;
    }

    static int is_window(void *ctx, void *window) {
        State &s = of(ctx);
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.find(window) ? 1 : 0;
    }

    static int is_visible(void *ctx, void *window) {
        State &s = of(ctx);
        std::lock_guard<std::mutex> lock(s.mutex);
        Window *w = s.find(window);
        return w && w->visible ? 1 : 0;
    }

    static void show(void *ctx, void *window) {
        State &s = of(ctx);
        std::lock_guard<std::mutex> lock(s.mutex);
        if (Window *w = s.find(window)) {
            w->visible = true;
            w->invalid = true;
            s.changed.notify_all();
        }
    }

    // Sends the paint directly, past the queue, and only when one is owed. The invalid mark is
    // left for begin_paint or default_proc to clear.
    static void update(void *ctx, void *window) {
        State &s = of(ctx);
        TavoWindowProc proc = nullptr;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            Window *w = s.find(window);
            if (w && w->invalid && w->visible) proc = w->proc;
        }
        if (proc) proc(window, kWmPaint, 0, 0);
    }

    static int destroy_window(void *ctx, void *window) {
        State &s = of(ctx);
        TavoWindowProc proc;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            Window *w = s.find(window);
            if (!w) return 0;
            proc = w->proc;
        }
        // Sent while the window is still in the map, so the procedure can still stop timers or ask
        // about the window.
        proc(window, kWmDestroy, 0, 0);
        // The timers are part of the Window and go with it. The handle is freed only if this call
        // did the erasing; when the window went away during the destroy message, the handle must
        // not enter the free list twice.
        std::unique_lock<std::mutex> lock(s.mutex);
        if (s.windows.erase(window)) s.free_handles.push_back(reinterpret_cast<uintptr_t>(window));
        // Thread ids, and so queues, outlive their threads here; messages for
        // a window that is gone must not reach a window that reuses its handle.
        for (auto &[id, q] : s.queues) {
            for (auto it = q.posted.begin(); it != q.posted.end();)
                it = it->window == window ? q.posted.erase(it) : it + 1;
        }
        s.changed.notify_all();
        // By now the handle is free and the wait releases the lock, so another thread can take the
        // same handle while this one is held here.
        s.pass(lock, Desktop::HoldPoint::AfterDestroy);
        return 1;
    }

    static int set_timer(void *ctx, void *window, uintptr_t id, uint32_t period_ms) {
        State &s = of(ctx);
        std::lock_guard<std::mutex> lock(s.mutex);
        Window *w = s.find(window);
        if (!w) return 0;
        // An id already in use is replaced: its period starts anew and a pending tick is lost. A
        // period of 0 becomes 1 ms.
        Timer t;
        t.period_ms = period_ms ? period_ms : 1;
        t.next = Clock::now() + std::chrono::milliseconds(t.period_ms);
        w->timers[id] = t;
        // Wakes a get_message that sleeps until an older due time or without one, so that it takes
        // the new timer into account.
        s.changed.notify_all();
        return 1;
    }

    static int kill_timer(void *ctx, void *window, uintptr_t id) {
        State &s = of(ctx);
        std::lock_guard<std::mutex> lock(s.mutex);
        Window *w = s.find(window);
        return w && w->timers.erase(id) ? 1 : 0;
    }

    // Only sets a mark, so several calls before the next paint give a single paint message.
    static int invalidate(void *ctx, void *window, int) {
        State &s = of(ctx);
        std::lock_guard<std::mutex> lock(s.mutex);
        Window *w = s.find(window);
        if (!w) return 0;
        w->invalid = true;
        s.changed.notify_all();
        return 1;
    }

    static void *begin_paint(void *ctx, void *window) {
        State &s = of(ctx);
        std::lock_guard<std::mutex> lock(s.mutex);
        Window *w = s.find(window);
        if (!w) return nullptr;
        // Cleared at the start of painting, so an invalidation that arrives while the window is
        // being drawn leads to another paint.
        w->invalid = false;
        return window;  // the window itself serves as its device context
    }

    static void text_out(void *ctx, void *dc, int32_t, int32_t, const wchar_t *text,
                         int32_t length) {
        State &s = of(ctx);
        std::lock_guard<std::mutex> lock(s.mutex);
        // The device context is the window handle from begin_paint. A negative length counts as
        // zero, since it would turn into a huge size_t.
        if (Window *w = s.find(dc))
            w->text.assign(text ? text : L"", text && length > 0 ? size_t(length) : 0);
    }

    static void end_paint(void *, void *, void *) {}

    static int post_message(void *ctx, void *window, uint32_t message, uintptr_t wparam,
                            intptr_t lparam) {
        State &s = of(ctx);
        std::lock_guard<std::mutex> lock(s.mutex);
        Window *w = s.find(window);
        if (!w) return 0;
        // The queue is that of the owner, whichever thread posts. Handing the message to the
        // procedure is left to the owner's loop.
        s.queues[w->owner].posted.push_back(TavoOsMessage{window, message, wparam, lparam});
        ++s.posted;
        s.changed.notify_all();
        return 1;
    }

    static void post_quit(void *ctx, int32_t code) {
        State &s = of(ctx);
        std::lock_guard<std::mutex> lock(s.mutex);
        // Ends the loop of the calling thread, not that of a window's owner. A second call before
        // the quit is handed out replaces the code.
        Queue &q = s.queues[std::this_thread::get_id()];
        q.quit = true;
        q.quit_code = code;
        s.changed.notify_all();
    }

    // Returns 1 with a message, 0 with the quit message and -1 for a failure asked for by
    // FailNextGetMessage. It blocks until one of them is there.
    static int32_t get_message(void *ctx, TavoOsMessage *out) {
        State &s = of(ctx);
        const auto me = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(s.mutex);
        // Tested once on entry and before the thread is counted, so a thread already waiting below
        // is not affected.
        if (s.fail_next_get) {
            s.fail_next_get = false;
            return -1;
        }
        ++s.in_get_message[me];
        s.changed.notify_all();
        int32_t result = 1;
        // Every pass starts from nothing, because a wake-up may be meant for another thread and
        // the state may have changed during a wait.
        for (;;) {
            Queue &q = s.queues[me];
            if (!q.posted.empty() && s.held[int(Desktop::HoldPoint::PostedMessage)]) {
                s.pass(lock, Desktop::HoldPoint::PostedMessage);
                // Back to the top, not on to the pop: while the thread was held, a destroyed
                // window may have taken its messages out of the queue.
                continue;
            }
            if (q.quit && q.posted.empty() && s.held[int(Desktop::HoldPoint::Quit)]) {
                s.pass(lock, Desktop::HoldPoint::Quit);
                continue;
            }
            if (!q.posted.empty()) {
                *out = q.posted.front();
                q.posted.pop_front();
                break;
            }
            if (q.quit) {
                // Cleared so that one post_quit ends one loop; the same thread can run another
                // loop later.
                q.quit = false;
                *out = TavoOsMessage{nullptr, kWmQuit, uintptr_t(q.quit_code), 0};
                result = 0;
                break;
            }
            bool found = false;
            auto now = Clock::now();
            std::optional<Clock::time_point> next_due;
            for (auto &[h, w] : s.windows) {
                if (w.owner != me) continue;
                // The mark stays set here. A procedure that neither calls begin_paint nor passes
                // the paint to default_proc gets the same message again on the next call.
                if (w.invalid && w.visible) {
                    *out = TavoOsMessage{h, kWmPaint, 0, 0};
                    found = true;
                    break;
                }
            }
            if (!found) {
                for (auto &[h, w] : s.windows) {
                    if (w.owner != me) continue;
                    for (auto &[id, t] : w.timers) {
                        bool due = s.manual_timers ? t.ticked : now >= t.next;
                        if (due) {
                            t.ticked = false;
                            // Counted from now and not from the missed due time, so periods that
                            // went by are not made up. A 100 ms timer due at 1000 and served at
                            // 1250 gives one message and is next due at 1350.
                            t.next = now + std::chrono::milliseconds(t.period_ms);
                            *out = TavoOsMessage{h, kWmTimer, id, 0};
                            found = true;
                            break;
                        }
                        // Collects the earliest due time among the timers that are not due yet, as
                        // the limit for the sleep below.
                        if (!s.manual_timers && (!next_due || t.next < *next_due))
                            next_due = t.next;
                    }
                    if (found) break;
                }
            }
            if (found) break;
            // In manual mode there is no due time, and the thread sleeps until something changes,
            // such as a call of TickTimers.
            if (next_due)
                s.changed.wait_until(lock, *next_due);
            else
                s.changed.wait(lock);
        }
        // Removed at zero, so the size of the map is the number of threads inside, which
        // LoopThreads reports.
        if (--s.in_get_message[me] == 0) s.in_get_message.erase(me);
        s.changed.notify_all();
        return result;
    }

    static intptr_t dispatch(void *ctx, const TavoOsMessage *m) {
        State &s = of(ctx);
        if (!m) return 0;
        // Looked up again here: if the window was destroyed after get_message returned, the
        // message is dropped and the result is 0. The quit message names no window and ends the
        // same way.
        TavoWindowProc proc = nullptr;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            Window *w = s.find(m->window);
            // Only the owner's own windows: a handle reused meanwhile by a
            // window of another thread is not served here.
            if (w && w->owner == std::this_thread::get_id()) proc = w->proc;
        }
        return proc ? proc(m->window, m->message, m->wparam, m->lparam) : 0;
    }

    static intptr_t default_proc(void *ctx, void *window, uint32_t message, uintptr_t, intptr_t) {
        State &s = of(ctx);
        // Destroying takes the lock itself, so this branch must not hold it. For a paint the mark
        // has to be cleared, or get_message would report the same paint without end.
        if (message == kWmClose) {
            destroy_window(ctx, window);
        } else if (message == kWmPaint) {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (Window *w = s.find(window)) w->invalid = false;
        }
        return 0;
    }
};

// State sits on the heap, so its address in ctx stays the same for the life of the Desktop. A new
// function in the table has to be set here too; until then it is null.
Desktop::Desktop() : state_(std::make_unique<State>()), table_{} {
    table_.ctx = state_.get();
    table_.class_registered = &State::class_registered;
    table_.register_class = &State::register_class;
    table_.unregister_class = &State::unregister_class;
    table_.create_window = &State::create_window;
    table_.is_window = &State::is_window;
    table_.is_visible = &State::is_visible;
    table_.show = &State::show;
    table_.update = &State::update;
    table_.destroy_window = &State::destroy_window;
    table_.set_timer = &State::set_timer;
    table_.kill_timer = &State::kill_timer;
    table_.invalidate = &State::invalidate;
    table_.begin_paint = &State::begin_paint;
    table_.text_out = &State::text_out;
    table_.end_paint = &State::end_paint;
    table_.post_message = &State::post_message;
    table_.post_quit = &State::post_quit;
    table_.get_message = &State::get_message;
    table_.dispatch = &State::dispatch;
    table_.default_proc = &State::default_proc;
}

// Ends the mutex and the table together, so no window thread may still be inside a table function.
Desktop::~Desktop() = default;

const TavoDesktop *Desktop::Table() const { return &table_; }

void Desktop::SetManualTimers(bool manual) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->manual_timers = manual;
    // Sleeping threads must choose again between a due time and an open wait.
    state_->changed.notify_all();
}

// Marks the timers of all windows, whichever thread owns them. Each owner collects its own, one
// message per get_message.
void Desktop::TickTimers() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto &[h, w] : state_->windows)
        for (auto &[id, t] : w.timers) t.ticked = true;
    state_->changed.notify_all();
}

void Desktop::FailNextGetMessage() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->fail_next_get = true;
}

void Desktop::HoldWindowCreation(bool hold) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->hold_creation = hold;
    state_->changed.notify_all();
}

bool Desktop::CreationWaiting() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // After a release the count stays above zero until the thread has woken up. The second test
    // makes the answer false at once.
    return state_->waiting_at_gate > 0 && state_->hold_creation;
}

void Desktop::Hold(HoldPoint point, bool hold) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->held[int(point)] = hold;
    state_->changed.notify_all();
}

bool Desktop::Waiting(HoldPoint point) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Tested like the creation gate: a released thread no longer counts as waiting, even before it
    // has run.
    return state_->waiting_at[int(point)] > 0 && state_->held[int(point)];
}

// The address of a static serves as an instance that no other object can share. The class is
// registered on the first call and stays. The window is not shown, so it gets no paint.
void *Desktop::CreateForeignWindow(const std::wstring &title) {
    static const char host_instance = 0;
    const wchar_t *name = L"StandInHostWindow";
    if (!State::class_registered(state_.get(), name, &host_instance))
        State::register_class(state_.get(), name, &host_instance, &foreign_proc);
    return State::create_window(state_.get(), name, title.c_str(), 200, 100, &host_instance);
}

// Returns once the request is queued; the window closes only when its owner's loop gets to it.
// False means that the window no longer exists.
bool Desktop::PostClose(void *window) {
    return State::post_message(state_.get(), window, kWmClose, 0, 0) != 0;
}

size_t Desktop::PendingMessages(void *window) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    size_t n = 0;
    for (auto &[id, q] : state_->queues)
        for (auto &m : q.posted)
            if (m.window == window) ++n;
    return n;
}

int Desktop::ClassRegistrations(const std::wstring &name) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->registrations.find(name);
    return it == state_->registrations.end() ? 0 : it->second;
}

bool Desktop::ClassRegistered(const std::wstring &name) const {
    return ClassInstance(name) != nullptr;
}

const void *Desktop::ClassInstance(const std::wstring &name) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A class may be registered with a null instance. The address of its entry then stands in, so
    // that ClassRegistered can take null to mean that there is no such class; it is not an
    // instance to pass on. With several classes of one name, the first in the list answers.
    for (auto &c : state_->classes)
        if (c.name == name) return c.instance ? c.instance : &c;
    return nullptr;
}

size_t Desktop::LiveWindows() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->windows.size();
}

bool Desktop::IsWindow(void *window) const { return State::is_window(state_.get(), window) != 0; }

std::wstring Desktop::WindowTitle(void *window) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->windows.find(window);
    return it == state_->windows.end() ? std::wstring() : it->second.title;
}

size_t Desktop::LoopThreads() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->in_get_message.size();
}

uint64_t Desktop::PostedMessages() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A running total that delivery or destruction does not lower; requests from PostClose are
    // included.
    return state_->posted;
}

}  // namespace tavo::rsim_host
