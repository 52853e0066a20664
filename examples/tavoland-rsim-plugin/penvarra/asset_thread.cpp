// The plug-in's asset of the hub: its registration, the asset thread that
// runs it, and the two callbacks that pace it and keep the latest pose.
//
// The asset thread blocks in tavo_asset_start for the whole run of a
// simulation and cannot be stopped from outside. When Deactivate has ended
// the master under it, it returns once the runtime sees that master gone,
// or once a new master has taken the segment files over (the next
// Activate's drone simulator starts one). So:
// - an Activate first waits, bounded, for the thread of an earlier one to
//   end: never two asset threads, and the pose the model follows is always
//   the live asset's;
// - an Activate whose wait ends with the thread still running registers
//   nothing and starts no second thread: the asset runtime's state belongs
//   to the running one;
// - an Activate with no thread running registers anew and starts one: a
//   registration of an earlier Activate belonged to a master that is gone;
// - the thread object stays joinable and is joined once the thread has
//   finished, so the library knows when none of its code runs on it;
// - when the host stops the plug-in while the thread runs, the library is
//   kept mapped for the rest of the process, and the thread's end is told to
//   no host: the OS link it would go through belongs to the host that is
//   being stopped, which may be gone by then, and a host that loads the
//   library next never saw the thread start.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "drone_plugin.h"
#include "outside_programs.h"
#include "rsim_common/os.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo_asset.h"

namespace os = tavo::rsim::os;

namespace {

constexpr const char kAssetName[] = "Reader";
constexpr int64_t kStepUsec = 3000;
constexpr int32_t kPacingSleepUsec = 3000;
// The hub's clock counts the performance counter in microseconds.
constexpr int64_t kClockTicksPerSecond = 1000000;
// How long an Activate waits for the asset thread of an earlier one; the
// runtime notices a master that is gone within about a second.
constexpr auto kEarlierThreadWait = std::chrono::seconds(3);

int OnAssetInitialize(void *) {
    moduleState.counterFrequency = kClockTicksPerSecond;
    moduleState.startCounter = get_clock_usec();
    return 0;
}

int OnAssetStep(void *) {
    double elapsed =
        double(get_clock_usec() - moduleState.startCounter) / double(moduleState.counterFrequency);
    double world = double(tavo_asset_world_time()) / 1000000.0;
    if (world > elapsed) tavo_usleep(kPacingSleepUsec);

    DronePose record{};
    int r = tavo_asset_pdu_read(kDronePoseRobot, kDronePoseChannel, &record, sizeof record);
    if (r == 0) {
        moduleState.dronePose.Store(record);
    } else {
        std::printf("ERROR: tavo_asset_pdu_read erro: %d\n", r);
        std::fflush(stdout);
    }
    return 0;
}

const tavo_asset_callbacks kCallbacks = {OnAssetInitialize, OnAssetStep, nullptr, nullptr};

struct AssetThreadState {
    std::mutex mutex;  // the host's threads among themselves, and the end
    std::condition_variable ended;
    std::thread thread;
    std::atomic<bool> running{false};
    // The host that saw the thread start still holds the plug-in.
    bool reportEnd = false;

    // A thread still joinable at unload is left to itself rather than
    // ending the process.
    ~AssetThreadState() {
        if (thread.joinable()) thread.detach();
    }
};

AssetThreadState assetThread;

void AssetThreadMain() {
    int r = tavo_asset_start();
    std::printf("INFO: tavo_asset_start() returns %d\n", r);
    std::fflush(stdout);
    bool report = false;
    {
        std::lock_guard<std::mutex> lock(assetThread.mutex);
        assetThread.running = false;
        report = assetThread.reportEnd;
    }
    assetThread.ended.notify_all();
    // A Stop that found the thread ended joins it, so this report is made
    // before the host may unload the library.
    if (report) os::ReportThreadEnded();
}

}  // namespace

void StartAssetUnlessRunning() {
    std::unique_lock<std::mutex> lock(assetThread.mutex);
    if (!assetThread.ended.wait_for(lock, kEarlierThreadWait,
                                    [] { return !assetThread.running.load(); })) {
        std::printf(
            "ERROR: the asset thread of an earlier Activate still runs; no asset "
            "registered\n");
        std::fflush(stdout);
        return;
    }
    if (assetThread.thread.joinable()) assetThread.thread.join();

    const std::string config = os::NativePath(penvarra::kReaderConfigPath);
    int r = tavo_asset_register(kAssetName, config.c_str(), &kCallbacks, kStepUsec,
                                TAVO_ASSET_MODEL_CONTROLLER);
    if (r != 0) {
        std::printf("ERORR: tavo_asset_register() returns %d.\n", r);
        std::fflush(stdout);
    }

    // The new run's pose is not read yet; the last one of an earlier run
    // would put the model where that run left it.
    moduleState.dronePose.Store(DronePose{});
    assetThread.running = true;
    assetThread.reportEnd = true;
    os::ReportThreadStarted();
    try {
        assetThread.thread = std::thread(AssetThreadMain);
    } catch (const std::system_error &e) {
        assetThread.running = false;
        os::ReportThreadEnded();
        std::printf("ERROR: asset thread not started: %s\n", e.what());
        std::fflush(stdout);
    }
}

void SecureAssetThreadBeforeUnload() {
    std::lock_guard<std::mutex> lock(assetThread.mutex);
    if (assetThread.running) {
        os::KeepThisModuleLoaded();
        assetThread.reportEnd = false;
        return;
    }
    if (assetThread.thread.joinable()) assetThread.thread.join();
}
