// The fixture of lumbrel's tests: a stand-in host with lumbrel loaded, and
// ways to read the buttons, the host calls and the data window.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "rsim_host/desktop.h"
#include "rsim_host/host.h"
#include "tavo_testkit/testkit.h"

namespace lumbrel_test {

using tavo::rsim_host::StandInHost;
using tavo::rsim_host::WindowView;
using tavo::testkit::lib_path;

// The stand-in desktop serves the windows on Linux; on Windows the system's
// does, and under wine it has windows only with an X display.
inline const bool kStandInDesktop = !tavo::testkit::on_windows();
inline bool SystemHasWindows() {
    const char *d = std::getenv("DISPLAY");
    return kStandInDesktop || (d && *d);
}

// Generous: wine's first window on a new X display takes seconds.
constexpr int kWaitMs = 30000;

inline std::vector<std::string> without_releases(const std::vector<std::string> &calls) {
    std::vector<std::string> out;
    for (auto &c : calls)
        if (c.rfind("RshProxyBaseDestroy", 0) != 0) out.push_back(c);
    return out;
}

struct Enabled {
    bool activate, start, deactivate, stop;
    bool operator==(const Enabled &o) const {
        return activate == o.activate && start == o.start && deactivate == o.deactivate &&
               stop == o.stop;
    }
};
inline std::ostream &operator<<(std::ostream &os, const Enabled &e) {
    return os << "{" << e.activate << e.start << e.deactivate << e.stop << "}";
}

class LumbrelTest : public ::testing::Test {
protected:
    void SetUp() override { Make(StandInHost::Options()); }
    // Whatever a case did, the plug-in did nothing a real host would punish.
    void TearDown() override {
        if (host) {
            EXPECT_EQ(host->Faults(), std::vector<std::string>{});
        }
    }

    void Make(StandInHost::Options options) {
        host.reset();
        if (!kStandInDesktop) {
            options.manual_timers = false;
            options.timer_divisor = 50;
        }
        host = std::make_unique<StandInHost>(options);
    }
    void LoadAndStart() {
        ASSERT_TRUE(host->Load(lib_path("lumbrel"))) << host->LastError();
        host->Start();
    }
    // A drone model in the world, the plug-in loaded and started, Activate
    // clicked: where most cases begin.
    void ActivateDrone() {
        host->AddModel("Drone", {0, 0, 0});
        LoadAndStart();
        host->Click("Activate");
    }
    Enabled Buttons() const {
        return {host->Button("Activate")->enabled, host->Button("Start")->enabled,
                host->Button("Deactivate")->enabled, host->Button("Stop")->enabled};
    }
    std::vector<std::string> CallsSince(size_t from) const {
        auto all = without_releases(host->Calls());
        return std::vector<std::string>(all.begin() + long(std::min(from, all.size())), all.end());
    }
    size_t CallCount() const { return without_releases(host->Calls()).size(); }
    std::vector<WindowView> OpenWindows() const {
        std::vector<WindowView> open;
        for (auto &w : host->Windows())
            if (w.alive) open.push_back(w);
        return open;
    }
    bool WaitForOpenWindow(int paints = 1) {
        return host->WaitFor(
            [&] {
                auto open = OpenWindows();
                return open.size() == 1 && open[0].paints >= paints;
            },
            kWaitMs);
    }
    bool WaitForNoWindow() {
        return host->WaitFor([&] { return OpenWindows().empty(); }, kWaitMs);
    }
    // Lets the data window's timer fire and waits until it shows text.
    bool WindowShows(const std::string &text) {
        if (kStandInDesktop) {
            auto open = OpenWindows();
            if (open.size() != 1) return false;
            int paints = open[0].paints;
            host->TickTimers();
            if (!host->WaitFor(
                    [&] {
                        auto now = OpenWindows();
                        return now.size() == 1 && now[0].paints > paints;
                    },
                    kWaitMs))
                return false;
        }
        return host->WaitFor(
            [&] {
                auto now = OpenWindows();
                return now.size() == 1 && now[0].text == text;
            },
            kWaitMs);
    }
    tavo::rsim_host::Desktop &Desk() { return host->StandInDesktop(); }

    std::unique_ptr<StandInHost> host;
};

#define REQUIRE_STAND_IN_DESKTOP()                    \
    if (!kStandInDesktop) {                           \
        GTEST_SKIP() << "needs the stand-in desktop"; \
    }
#define REQUIRE_WINDOWS()                              \
    if (!SystemHasWindows()) {                         \
        GTEST_SKIP() << "no desktop for windows here"; \
    }

}  // namespace lumbrel_test
