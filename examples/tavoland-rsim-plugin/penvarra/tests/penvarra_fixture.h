// What penvarra's tests share: the host's working directory laid out as the
// plug-in expects it (the outside programs and their files in tavoland_bin,
// an interpreter the command processor finds as "python"), a stand-in host
// with penvarra loaded, and readers of what the plug-in did.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "rsim_host/host.h"
#include "tavo_os/os.h"
#include "tavo_testkit/testkit.h"

namespace penvarra_test {

using tavo::rsim_host::ProcessView;
using tavo::rsim_host::StandInHost;
using namespace tavo::testkit;
namespace fs = std::filesystem;

inline const bool kWindows = on_windows();
inline const std::string kExe = tavo::os::executable_file_name("");

// The texts as the plug-in gives them, and as the OS layer of this system
// starts them.
inline std::string windows_text(std::string s) { return s; }
inline std::string native_text(std::string s) {
    if (!kWindows) std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}
const std::string kSimulatorCommand = "cmd.exe /k .\\tavoland_bin\\tavo-skyrig-rsim";
const std::string kStartCommand = ".\\tavoland_bin\\tavo-cmd start";
const std::string kScriptCommand =
    "cmd.exe /k python .\\tavoland_bin\\rc.py .\\tavoland_bin\\config_api\\custom.json";
const std::vector<std::string> kSimulatorEnvironment = {
    "TAVO_CUSTOM_JSON_PATH=.\\tavoland_bin\\config_api\\custom.json",
    "DRONE_CONFIG_PATH=.\\tavoland_bin\\config_api",
    "TAVO_CONFIG_PATH=.\\tavoland_bin\\config_api\\cpp_core_config.json",
};
// What the system is asked to start for a command line.
inline std::string started_text(const std::string &command_line) {
    if (kWindows) return command_line;
    std::string s = command_line;
    if (s.rfind("cmd.exe /k ", 0) == 0) s.erase(0, 11);
    return native_text(s);
}

inline std::vector<std::string> without_releases(const std::vector<std::string> &calls) {
    std::vector<std::string> out;
    for (auto &c : calls)
        if (c.rfind("RshProxyBaseDestroy", 0) != 0) out.push_back(c);
    return out;
}

inline std::vector<std::string> box_texts(const StandInHost &host) {
    std::vector<std::string> texts;
    for (auto &b : host.MessageBoxes()) texts.push_back(b.text);
    return texts;
}

struct Enabled {
    bool activate, start, deactivate;
    bool operator==(const Enabled &o) const {
        return activate == o.activate && start == o.start && deactivate == o.deactivate;
    }
};
inline std::ostream &operator<<(std::ostream &os, const Enabled &e) {
    return os << "{" << e.activate << e.start << e.deactivate << "}";
}

// The host's working directory as the plug-in expects it. What it holds is
// chosen by each test; the hub configuration is always there.
class Site {
public:
    explicit Site(const ScopedHubDir &dir) : dir_(dir) {
        fs::create_directories(dir_.path("tavoland_bin/config_api"));
    }

    std::string bin(const std::string &name) const { return dir_.path("tavoland_bin/" + name); }

    // The configurations of the drone simulator and of the plug-in's asset.
    void AddConfigurations() const {
        for (const char *f : {"custom.json", "custom_reader.json"})
            copy(bin_dir() + "/penvarra_config/" + f, bin(std::string("config_api/") + f));
    }
    // The outside programs as the plug-in names them.
    void AddDroneSimulator() const {
        copy(exe_path("tavo-skyrig-rsim"), bin(std::string("tavo-skyrig-rsim") + kExe));
    }
    // A program in the drone simulator's place that only waits to be ended.
    void AddWaitingDroneSimulator() const {
        copy(exe_path("tavo-python-standin"), bin(std::string("tavo-skyrig-rsim") + kExe));
    }
    void AddStartCommand() const {
        copy(exe_path("tavo-cmd"), bin(std::string("tavo-cmd") + kExe));
    }
    // rc.py, an interpreter that the command processor finds as "python"
    // on PATH, and the file where the script writes its process id and
    // arguments. The interpreter is the build's stand-in, from the folder
    // that a person's session puts on PATH, or a real Python 3 where there
    // is one.
    void AddScript() {
        copy(bin_dir() + "/rc.py", bin("rc.py"));
        std::string python_dir = bin_dir() + "/python-standin";
#ifdef TAVO_TEST_PYTHON3
        fs::create_directories(dir_.path("pybin"));
        fs::create_symlink(TAVO_TEST_PYTHON3, dir_.path("pybin/python"));
        python_dir = dir_.path("pybin");
#endif
        const char *path = std::getenv("PATH");
        set_env("PATH", fs::path(python_dir).make_preferred().string() +
                            (path && *path ? path_list_separator() + std::string(path) : ""));
        set_env("TAVO_RC_PY_RECORD", ScriptRecordPath());
    }
    void AddEverything() {
        AddConfigurations();
        AddDroneSimulator();
        AddStartCommand();
        AddScript();
    }

    std::string ScriptRecordPath() const { return dir_.path("rc_py.record"); }
    // The script's "pid N" and "args ..." lines, once it has written them.
    bool ScriptRecord(uint32_t &pid, std::string &args, int timeout_ms = 30000) const {
        std::string text;
        if (!wait_until(
                [&] {
                    text = file_exists(ScriptRecordPath()) ? read_file(ScriptRecordPath()) : "";
                    return text.find("\nargs ") != std::string::npos && text.back() == '\n';
                },
                timeout_ms))
            return false;
        auto lines = split_lines(text);
        pid = uint32_t(std::stoul(lines[0].substr(4)));
        args = lines[1].substr(5);
        return true;
    }

private:
    static void copy(const std::string &from, const std::string &to) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    }
    const ScopedHubDir &dir_;
};

class PenvarraTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::make_unique<ScopedHubDir>();
        site = std::make_unique<Site>(*dir);
        options.refuse_process = [this](const std::string &) { return refuse_all; };
    }
    void TearDown() override {
        if (host) {
            // The asset thread may still be on its way out of a failed start.
            host->WaitFor([&] { return host->LivePluginThreads() == 0; }, 30000);
            ExpectNoFaults();
            host.reset();
        }
        site.reset();
        dir.reset();
    }

    void Make() { host = std::make_unique<StandInHost>(options); }
    // Whatever a case did, the plug-in did nothing a real host would punish.
    void ExpectNoFaults() const { EXPECT_EQ(host->Faults(), std::vector<std::string>{}); }
    void LoadAndStart() {
        if (!host) Make();
        ASSERT_TRUE(host->Load(lib_path("penvarra"))) << host->LastError();
        host->Start();
    }
    // Clicks and, for Activate, waits until an asset thread that fails at
    // once has ended.
    bool Click(const std::string &caption) {
        bool clicked = host->Click(caption);
        return clicked;
    }
    bool WaitNoPluginThread() {
        return host->WaitFor([&] { return host->LivePluginThreads() == 0; }, 30000);
    }
    Enabled Buttons() const {
        return {host->Button("Activate")->enabled, host->Button("Start")->enabled,
                host->Button("Deactivate")->enabled};
    }
    std::vector<std::string> CallsSince(size_t from) const {
        auto all = without_releases(host->Calls());
        return std::vector<std::string>(all.begin() + long(std::min(from, all.size())), all.end());
    }
    size_t CallCount() const { return without_releases(host->Calls()).size(); }
    int DroneIndex() const {
        for (int i = 0; i < host->ModelCount(); ++i)
            if (host->Model(i).name == "Drone") return i;
        return -1;
    }

    StandInHost::Options options;
    bool refuse_all = true;
    std::unique_ptr<ScopedHubDir> dir;
    std::unique_ptr<Site> site;
    std::unique_ptr<StandInHost> host;
};

}  // namespace penvarra_test
