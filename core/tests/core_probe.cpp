// One role of a hub process, for the core's multi-process tests.
//   tavo_core_probe init <hold_ms>             master init, "READY", hold, exit
//   tavo_core_probe init-at <marker> <hold_ms> as init, once the file marker exists
//   tavo_core_probe lock-hold <ms> <marker>    "WAITING", take the master lock,
//                                              "LOCKED", hold ms, write marker,
//                                              unlock (exit 1 when the lock can
//                                              not be had)
//   tavo_core_probe lock-within <ms>           "LOCKED" or "NOT LOCKED" after a
//                                              master lock bounded by ms
//   tavo_core_probe file-lock-hold <ms>        the semaphore file's own lock,
//                                              taken as the system gives it:
//                                              "FILE LOCKED", hold ms, release
//   tavo_core_probe lock-wait <ms> <marker>    the same as lock-hold
//   tavo_core_probe lock-loop <n>              n lock/unlock pairs
//   tavo_core_probe lock-churn                 with the exit-signal guard: lock,
//                                              hold 2 ms, unlock, for ever
//   tavo_core_probe interrupt <free|locked>    with the exit-signal guard, Ctrl-C
//                                              to itself, outside the master lock
//                                              or inside it (released after
//                                              300 ms, "RELEASING" first); "NOT
//                                              ENDED" if it goes on for 5 s
//   tavo_core_probe log <n> <tag>              n shared-log entries
//   tavo_core_probe clock                      prints get_clock_usec()
//   tavo_core_probe asset <name> <ms> [<robot>:<id>:<size> ...]
//       an asset through the asset controller: "REGISTERED <slot>" (or
//       "REGISTER FAILED", exit 1), "DECLARED <robot> <id> <0|1>" for each
//       channel, answers its start, stop and reset events for ms
//       ("ANSWERED <event> <0|1>"), then "UNREGISTERED <0|1>"
//   tavo_core_probe create-limited <path> <size> fsize|memory <bytes>
//       win_create_rw under a limit of the file size or of the address
//       space, so that its zero fill cannot be written or allocated
//       (POSIX only; "UNSUPPORTED" elsewhere)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tavo/data/tavo_master_data.h"
#include "tavo/tavo_core.h"
#include "tavo/tavo_impl.h"
#include "tavo/tavo_log.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_core_config.h"
#include "tavo/utils/tavo_exit_signals.h"
#include "tavo/utils/tavo_process.h"
#include "tavo/utils/tavo_share/impl/os_file_io.h"

#include "tavo_testkit/testkit.h"

using tavo::data::TavoMasterData;

static bool load_master() {
    tavo::master_data_ptr = std::make_shared<TavoMasterData>();
    if (!tavo::master_data_ptr->load("mmap")) {
        std::printf("NO MASTER\n");
        return false;
    }
    return true;
}

static int init_and_hold(int hold_ms) {
    tavo::master_data_ptr = std::make_shared<TavoMasterData>();
    if (!tavo::master_data_ptr->init("mmap")) return 1;
    std::printf("READY\n");
    tavo_usleep(hold_ms * 1000);
    return 0;
}

static int hold_lock(int ms, const char *marker) {
    if (!load_master()) return 1;
    std::printf("WAITING\n");
    if (!tavo::master_data_ptr->lock()) return 1;
    std::printf("LOCKED\n");
    tavo_usleep(ms * 1000);
    std::ofstream(marker) << "released";
    tavo::master_data_ptr->unlock();
    std::printf("UNLOCKED\n");
    return 0;
}

static int run_asset(const std::string &name, int64_t ms, char **channels, int count) {
    auto asset = tavo::create_partaker();
    if (!asset || !asset->asset_register_polling(name)) {
        std::printf("REGISTER FAILED\n");
        return 1;
    }
    auto *entry = tavo::master_data_ptr->find_asset(name);
    std::printf("REGISTERED %d\n",
                entry ? int(entry - tavo::master_data_ptr->layout()->assets) : -1);
    for (int i = 0; i < count; ++i) {
        std::string declaration = channels[i];
        size_t a = declaration.find(':'), b = declaration.rfind(':');
        if (a == std::string::npos || a == b) return 2;
        std::string robot = declaration.substr(0, a);
        int id = std::atoi(declaration.substr(a + 1, b - a - 1).c_str());
        bool ok =
            asset->create_pdu_lchannel(robot, id, size_t(std::atoll(declaration.c_str() + b + 1)));
        std::printf("DECLARED %s %d %d\n", robot.c_str(), id, ok ? 1 : 0);
    }
    int64_t until = get_clock_usec() + ms * 1000;
    while (get_clock_usec() < until) {
        TavoAssetEvent ev = asset->asset_get_event(name);
        bool (tavo::ITavoAssetController::*feedback)(const std::string &, bool) = nullptr;
        if (ev == TavoAssetEvent_Start) feedback = &tavo::ITavoAssetController::start_feedback;
        if (ev == TavoAssetEvent_Stop) feedback = &tavo::ITavoAssetController::stop_feedback;
        if (ev == TavoAssetEvent_Reset) feedback = &tavo::ITavoAssetController::reset_feedback;
        if (feedback != nullptr) {
            std::printf("ANSWERED %d %d\n", int(ev), ((*asset).*feedback)(name, true) ? 1 : 0);
        }
        tavo_usleep(10000);
    }
    std::printf("UNREGISTERED %d\n", asset->asset_unregister(name) ? 1 : 0);
    return 0;
}

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2) return 2;
    std::string cmd = argv[1];
    if (cmd == "init" && argc == 3) return init_and_hold(std::atoi(argv[2]));
    if (cmd == "init-at" && argc == 4) {
        while (!tavo::testkit::file_exists(argv[2])) tavo_usleep(100);
        return init_and_hold(std::atoi(argv[3]));
    }
    if (cmd == "lock-within" && argc == 3) {
        if (!load_master()) return 1;
        bool locked = tavo::master_data_ptr->lock_within(int64_t(std::atoi(argv[2])) * 1000);
        std::printf(locked ? "LOCKED\n" : "NOT LOCKED\n");
        if (locked) tavo::master_data_ptr->unlock();
        return 0;
    }
    if (cmd == "file-lock-hold" && argc == 3) {
        if (!load_master()) return 1;
        std::string path = tavo::utils::core_file_path("%s/flock.bin", 0, "./flock");
        TavoOsFile file;
        if (win_open_rw(path.c_str(), &file) != 0 || win_flock_acquire(&file) != 0) return 1;
        std::printf("FILE LOCKED\n");
        tavo_usleep(std::atoi(argv[2]) * 1000);
        win_flock_release(&file);
        win_close(&file);
        return 0;
    }
    if ((cmd == "lock-hold" || cmd == "lock-wait") && argc == 4) {
        return hold_lock(std::atoi(argv[2]), argv[3]);
    }
    if (cmd == "lock-loop" && argc == 3) {
        if (!load_master()) return 1;
        int n = std::atoi(argv[2]);
        for (int i = 0; i < n; ++i) {
            tavo::master_data_ptr->lock();
            tavo::master_data_ptr->unlock();
        }
        std::printf("DONE\n");
        return 0;
    }
    if (cmd == "lock-churn") {
        tavo::utils::install_exit_signal_guard();
        if (!load_master()) return 1;
        for (long i = 0;; ++i) {
            tavo::master_data_ptr->lock();
            tavo_usleep(2000);
            tavo::master_data_ptr->unlock();
            if (i == 0) std::printf("CHURNING\n");
        }
    }
    if (cmd == "interrupt" && argc == 3) {
        tavo::utils::install_exit_signal_guard();
        if (!load_master()) return 1;
        bool locked = std::string(argv[2]) == "locked";
        if (locked && !tavo::master_data_ptr->lock()) return 1;
        if (!tavo::testkit::interrupt_self()) return 3;
        if (locked) {
            tavo_usleep(300000);
            std::printf("RELEASING\n");
            tavo::master_data_ptr->unlock();
        }
        tavo_usleep(5000000);
        std::printf("NOT ENDED\n");
        return 0;
    }
    if (cmd == "log" && argc == 4) {
        if (!load_master()) return 1;
        int n = std::atoi(argv[2]);
        for (int i = 0; i < n; ++i) TAVO_LOG_INFO("%s %d", argv[3], i);
        std::printf("DONE\n");
        return 0;
    }
    if (cmd == "token" && argc == 3) {
        std::printf("%u %u\n", unsigned(tavo_os_current_pid()),
                    unsigned(tavo::utils::current_process_token()));
        tavo_usleep(std::atoi(argv[2]) * 1000);
        return 0;
    }
    if (cmd == "create-limited" && argc == 6) {
        if (!tavo::testkit::has_resource_limits()) {
            std::printf("UNSUPPORTED\n");
            return 3;
        }
        std::string kind = argv[4];
        if (!tavo::testkit::limit_this_process(kind == "fsize", uint64_t(std::atoll(argv[5]))))
            return 3;
        TavoOsFile rec;
        rec.size = std::atoi(argv[3]);
        int r = win_create_rw(argv[2], &rec);
        std::printf("\nRESULT %d\n", r);
        win_close(&rec);
        return 0;
    }
    if (cmd == "asset" && argc >= 4) {
        return run_asset(argv[2], std::atoll(argv[3]), argv + 4, argc - 4);
    }
    if (cmd == "clock") {
        std::printf("%lld\n", (long long)get_clock_usec());
        return 0;
    }
    return 2;
}
