// The stand-in desktop behaves as the plug-ins' window code expects of
// Win32: queue order, thread ownership, timers, painting, handle reuse.

#include "rsim_host/desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tavo_testkit/testkit.h"

namespace {

using tavo::rsim_host::Desktop;

constexpr uint32_t kWmCreate = 0x0001, kWmDestroy = 0x0002, kWmPaint = 0x000F, kWmClose = 0x0010,
                   kWmTimer = 0x0113, kWmUser = 0x0400;

struct Seen {
    void *window;
    uint32_t message;
};
std::vector<Seen> seen;
const TavoDesktop *table = nullptr;

// Only windows made on the test's own thread record what they see.
std::thread::id recording_thread;

intptr_t record_proc(void *window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (std::this_thread::get_id() == recording_thread) seen.push_back({window, message});
    if (message == kWmPaint) {
        void *dc = table->begin_paint(table->ctx, window);
        table->text_out(table->ctx, dc, 10, 10, L"7", 1);
        table->end_paint(table->ctx, window, dc);
        return 0;
    }
    return table->default_proc(table->ctx, window, message, wparam, lparam);
}

const char instance = 0;

class RsimDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        seen.clear();
        recording_thread = std::this_thread::get_id();
        table = desktop.Table();
        ASSERT_TRUE(table->register_class(table->ctx, L"Probe", &instance, record_proc));
    }
    void *create() {
        return table->create_window(table->ctx, L"Probe", L"probe", 400, 300, &instance);
    }
    uint32_t next(void **window = nullptr) {
        TavoOsMessage m{};
        int32_t r = table->get_message(table->ctx, &m);
        if (window) *window = m.window;
        return r > 0 ? m.message : (r == 0 ? 0 : 0xFFFFFFFF);
    }
    Desktop desktop;
};

TEST_F(RsimDesktopTest, PostedComeBeforeQuitPaintAndTimers) {
    void *w = create();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, kWmCreate);
    table->set_timer(table->ctx, w, 1, 1000);
    table->show(table->ctx, w);
    desktop.TickTimers();
    table->post_message(table->ctx, w, kWmUser, 0, 0);

    EXPECT_EQ(next(), kWmUser);
    void *painted = nullptr;
    EXPECT_EQ(next(&painted), kWmPaint);
    EXPECT_EQ(painted, w);
    TavoOsMessage paint{w, kWmPaint, 0, 0};
    table->dispatch(table->ctx, &paint);  // validates the window
    EXPECT_EQ(next(), kWmTimer);
    table->post_quit(table->ctx, 0);
    EXPECT_EQ(next(), 0u);
}

TEST_F(RsimDesktopTest, UpdatePaintsAtOnceOnlyWhenInvalid) {
    void *w = create();
    table->update(table->ctx, w);  // hidden and valid: nothing
    table->show(table->ctx, w);
    table->update(table->ctx, w);
    table->update(table->ctx, w);  // valid again after the first paint
    int paints = 0;
    for (auto &s : seen) paints += s.message == kWmPaint;
    EXPECT_EQ(paints, 1);
}

TEST_F(RsimDesktopTest, WindowsBelongToTheThreadThatMadeThem) {
    std::atomic<void *> window{nullptr};
    std::atomic<uint32_t> got{0};
    std::thread owner([&] {
        window = table->create_window(table->ctx, L"Probe", L"owned", 400, 300, &instance);
        TavoOsMessage m{};
        while (table->get_message(table->ctx, &m) > 0) {
            got = m.message;
            table->dispatch(table->ctx, &m);
            if (m.message == kWmClose) table->post_quit(table->ctx, 0);
        }
    });
    ASSERT_TRUE(tavo::testkit::wait_until([&] { return desktop.LoopThreads() == 1; }, 5000));
    // A message for another thread's window is not served here.
    TavoOsMessage foreign{window.load(), kWmUser, 0, 0};
    EXPECT_EQ(table->dispatch(table->ctx, &foreign), 0);
    EXPECT_TRUE(desktop.PostClose(window.load()));
    // Default processing of the close request destroys the window.
    owner.join();
    EXPECT_FALSE(desktop.IsWindow(window.load()));
    EXPECT_EQ(got.load(), kWmClose);
    EXPECT_EQ(desktop.LoopThreads(), 0u);
}

TEST_F(RsimDesktopTest, FreedHandlesAreReusedAndLoseTheirMessages) {
    void *a = create();
    table->post_message(table->ctx, a, kWmUser, 0, 0);
    ASSERT_EQ(desktop.PendingMessages(a), 1u);
    EXPECT_TRUE(table->destroy_window(table->ctx, a));
    EXPECT_EQ(seen.back().message, kWmDestroy);
    EXPECT_FALSE(desktop.IsWindow(a));
    void *b = desktop.CreateForeignWindow(L"other");
    EXPECT_EQ(b, a);
    EXPECT_EQ(desktop.PendingMessages(b), 0u);
    EXPECT_EQ(desktop.WindowTitle(b), L"other");
}

TEST_F(RsimDesktopTest, ClassesNeedMatchingInstanceAndNoLiveWindowsToGo) {
    const char other = 0;
    EXPECT_FALSE(table->register_class(table->ctx, L"Probe", &instance, record_proc));
    EXPECT_EQ(table->create_window(table->ctx, L"Probe", L"x", 1, 1, &other), nullptr);
    void *w = create();
    EXPECT_FALSE(table->unregister_class(table->ctx, L"Probe", &instance));
    table->destroy_window(table->ctx, w);
    EXPECT_TRUE(table->unregister_class(table->ctx, L"Probe", &instance));
    EXPECT_FALSE(desktop.ClassRegistered(L"Probe"));
    EXPECT_EQ(desktop.ClassRegistrations(L"Probe"), 1);
}

TEST_F(RsimDesktopTest, ClockTimersFireWithoutTicks) {
    desktop.SetManualTimers(false);
    void *w = create();
    table->set_timer(table->ctx, w, 1, 2);
    EXPECT_EQ(next(), kWmTimer);
    EXPECT_EQ(next(), kWmTimer);
}

TEST_F(RsimDesktopTest, FailedGetMessageReportsMinusOne) {
    desktop.FailNextGetMessage();
    EXPECT_EQ(next(), 0xFFFFFFFFu);
}

}  // namespace
