// A simulation for the multi-process tests: a master process running the
// conductor, asset processes, and the control requests, all in the test's
// own working directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tavo_testkit/testkit.h"

namespace tavo_test {

using tavo::testkit::exe_path;
using tavo::testkit::Process;
using tavo::testkit::ProcessResult;
using tavo::testkit::run_process;
using tavo::testkit::split_lines;
using tavo::testkit::wait_until;

// Generous: the suite also runs under wine.
constexpr int kWaitMs = 30000;

inline std::string probe() { return exe_path("tavo_conductor_probe"); }

// Windows programs end their lines with CR LF on redirected streams.
inline std::string lf(std::string s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out += s[i];
    }
    return out;
}

inline ProcessResult lf(ProcessResult r) {
    r.out = lf(r.out);
    r.err = lf(r.err);
    return r;
}

// Runs to completion; both streams with plain line ends.
inline ProcessResult run(const std::string &exe, const std::vector<std::string> &args) {
    return lf(run_process(exe, args, kWaitMs));
}

inline ProcessResult finish(Process &p) { return lf(p.wait(kWaitMs)); }

class HubSession : public tavo::testkit::HubDirTest {
protected:
    void TearDown() override {
        procs_.clear();  // before the directory goes
        HubDirTest::TearDown();
    }

    Process &spawn(const std::string &exe, const std::vector<std::string> &args) {
        procs_.push_back(std::make_unique<Process>(exe, args));
        EXPECT_TRUE(procs_.back()->started()) << exe;
        return *procs_.back();
    }

    // A master holding the conductor with the given world step and maximum
    // delay.
    Process &start_master(int64_t delta = 1000, int64_t max_delay = 1000) {
        Process &m = spawn(probe(), {"run", std::to_string(delta), std::to_string(max_delay)});
        EXPECT_TRUE(m.wait_for_output("INFO: tavo_conductor thread start", kWaitMs))
            << m.out_so_far() << m.err_so_far();
        return m;
    }

    Process &asset(const std::vector<std::string> &args) {
        return spawn(exe_path("tavo_asset_probe"), args);
    }

    // start, stop, reset: true when the request was accepted.
    bool request(const std::string &what) {
        ProcessResult r = run_process(probe(), {"ctl", what}, kWaitMs);
        return r.exit_code == 0;
    }

    std::string state() {
        ProcessResult r = run_process(probe(), {"ctl", "state"}, kWaitMs);
        auto lines = split_lines(r.out);
        return lines.empty() ? "" : lines.back();
    }

    bool wait_state(const std::string &name) {
        ProcessResult r =
            run_process(probe(), {"wait-state", name, std::to_string(kWaitMs)}, kWaitMs + 10000);
        return r.exit_code == 0;
    }

    // Moves the asset's last contact back by usec; with watch, reports
    // whether the asset brought it back to the present.
    ProcessResult rewind(const std::string &name, int64_t usec, bool watch) {
        std::vector<std::string> args = {"rewind", name, std::to_string(usec)};
        if (watch) args.push_back("watch");
        return run_process(probe(), args, kWaitMs);
    }

    std::string write_text(const std::string &rel, const std::string &text) {
        std::string p = dir().path(rel);
        tavo::testkit::write_file(p, text);
        return p;
    }

private:
    std::vector<std::unique_ptr<Process>> procs_;
};

// True when every marker occurs in text, each after the one before.
inline ::testing::AssertionResult in_order(const std::string &text,
                                           const std::vector<std::string> &markers) {
    size_t pos = 0;
    for (const std::string &m : markers) {
        size_t at = text.find(m, pos);
        if (at == std::string::npos) {
            return ::testing::AssertionFailure()
                   << "\"" << m << "\" missing after offset " << pos << " in:\n"
                   << text;
        }
        pos = at + m.size();
    }
    return ::testing::AssertionSuccess();
}

inline int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The lines of a stream that begin with prefix.
inline std::vector<std::string> lines_with(const std::string &text, const std::string &prefix) {
    std::vector<std::string> out;
    for (const std::string &l : split_lines(text)) {
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
}

// The lines between "CASE <label>" and "RESULT <label> <r>" of one stream,
// and r.
struct CaseBlock {
    std::vector<std::string> lines;
    int result = -1;
    bool found = false;
};

inline CaseBlock case_block(const std::string &text, const std::string &label) {
    CaseBlock b;
    bool inside = false;
    for (const std::string &l : split_lines(text)) {
        if (l == "CASE " + label) {
            inside = true;
            continue;
        }
        if (inside && l.rfind("RESULT " + label + " ", 0) == 0) {
            b.result = std::stoi(l.substr(8 + label.size()));
            b.found = true;
            return b;
        }
        if (inside) b.lines.push_back(l);
    }
    return b;
}

}  // namespace tavo_test
