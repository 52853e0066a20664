// One role of a hub process, for the controllers' multi-process tests. Every
// role prints its progress on standard output; loops end when the quit file
// appears.
//
//   tavo_hub_probe master <max_delay> <delta> <quit>
//       tavo::init, create_master, set_time_config, then execute without
//       pause; "STATE <n>" on every change of the state word.
//   tavo_hub_probe asset <name> <mode> <quit> [<robot>:<channel>:<size> ...]
//       registers and declares the channels; "REGISTERED". Modes:
//         poll    answers every event, reports its initial writes and steps
//                 with the world clock while running
//         gated   answers its n-th event only once the file <quit>.<name>.<n>
//                 exists
//         silent  never answers
//   tavo_hub_probe callbacks <name> <then> <quit>
//       registers with callbacks whose handlers print "HANDLER <event>" and
//       answer; <then>:
//         wait      until the quit file appears
//         noanswer  the same, but the handlers do not answer
//         exit      return at once, the asset still registered
//         second    a second registration on the same controller, then return
//   tavo_hub_probe request <start|stop|reset|state> ...
//       "<request> <result>" for each, through get_simevent_controller
//   tavo_hub_probe entry <scenario> [<go file>]
//       the entry functions as an asset process sees them
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tavo/data/tavo_master_data.h"
#include "tavo/tavo_core.h"
#include "tavo/tavo_impl.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_shared_access.h"

namespace {

bool exists(const std::string &path) { return std::ifstream(path).good(); }

// Takes no lock. It needs master_data_ptr to be set, so it is called only after init or
// create_partaker has succeeded.
int32_t state_word() { return tavo::shared::load(&tavo::master_data_ptr->ref_state_nolock()); }

int run_master(int64_t max_delay, int64_t delta, const std::string &quit) {
    if (!tavo::init()) {
        std::printf("INIT FAILED\n");
        return 1;
    }
    auto master = tavo::create_master();
    if (!master) return 1;
    master->set_time_config(max_delay, delta);
    std::printf("MASTER READY\n");
    int32_t last = state_word();
    int64_t next_quit_check = 0;
    // The state is compared after each execute, so a change is printed once, in the round that
    // first sees it. A state entered and left within one execute is not printed.
    while (true) {
        master->execute();
        int32_t now = state_word();
        if (now != last) {
            std::printf("STATE %d\n", now);
            last = now;
        }
        int64_t clock = get_clock_usec();
        // Looking for the file means opening it, so this is done at most every 10000 usec and not
        // in each round of a loop that never sleeps. Starting from 0 makes the first round look.
        if (clock >= next_quit_check) {
            if (exists(quit)) break;
            next_quit_check = clock + 10000;
        }
    }
    std::printf("MASTER END\n");
    return 0;
}

struct Channel {
    std::string robot;
    int channel;
    size_t size;
};

// Splits at the first and the last colon: in "Robot:1:48" these are at 5 and 7, giving "Robot", 1
// and 48. Text with no colon, or with only one (a == b), is refused and ch is left as it was.
bool parse_channel(const std::string &text, Channel &ch) {
    size_t a = text.find(':'), b = text.rfind(':');
    if (a == std::string::npos || a == b) return false;
    ch.robot = text.substr(0, a);
    ch.channel = std::atoi(text.substr(a + 1, b - a - 1).c_str());
    ch.size = size_t(std::atol(text.substr(b + 1).c_str()));
    return true;
}

// Polls about once per millisecond: read the event, answer it if the mode allows, then write or
// step if running. All of it happens on this one thread, so an answer and a step never overlap.
int run_asset(const std::string &name, const std::string &mode, const std::string &quit,
              const std::vector<Channel> &channels) {
    auto asset = tavo::create_partaker();
    if (!asset) {
        std::printf("NO MASTER\n");
        return 1;
    }
    if (!asset->asset_register_polling(name)) {
        std::printf("REGISTER FAILED\n");
        return 1;
    }
    for (const auto &ch : channels) asset->create_pdu_lchannel(ch.robot, ch.channel, ch.size);
    // Printed only after the channels are declared, so whoever waits for this line can count on
    // them.
    std::printf("REGISTERED\n");

    int answers = 0;
    int64_t own_time = 0;
    int last_event = -1;
    while (!exists(quit)) {
        TavoAssetEvent ev = asset->asset_get_event(name);
        if (ev != last_event) {
            std::printf("EVENT %d\n", int(ev));
            last_event = ev;
        }
        bool answer = false;
        // Any other event, such as None, leaves answer false. So does the silent mode, which
        // neither test below matches.
        if (ev == TavoAssetEvent_Start || ev == TavoAssetEvent_Stop || ev == TavoAssetEvent_Reset) {
            if (mode == "poll") answer = true;
            if (mode == "gated") {
                // The count goes up only when an answer is given, so a closed gate is tried again
                // each round under the same number. The first event of asset Plant waits for
                // "<quit>.Plant.1".
                answer = exists(quit + "." + name + "." + std::to_string(answers + 1));
            }
        }
        if (answer) {
            ++answers;
            if (ev == TavoAssetEvent_Start) asset->start_feedback(name, true);
            if (ev == TavoAssetEvent_Stop) asset->stop_feedback(name, true);
            if (ev == TavoAssetEvent_Reset) {
                asset->reset_feedback(name, true);
                // The world clock goes back to 0 on a reset. An own time left at 20000 would keep
                // the asset from stepping in the next run until the world had passed 20000 again.
                own_time = 0;
                asset->notify_simtime(name, own_time);
            }
        }
        if (mode == "poll" && state_word() == TavoSim_Running && asset->is_pdu_created()) {
            if (asset->is_pdu_sync_mode(name)) {
                for (const auto &ch : channels) {
                    // The first letter of the name marks whose data it is: Plant's channel of 48
                    // bytes becomes 48 times 'P'.
                    std::vector<unsigned char> record(ch.size, (unsigned char)(name[0]));
                    asset->write_pdu(name, ch.robot, ch.channel, record.data(), record.size());
                }
                // Reported once, after the last channel, so that the report covers all of them.
                asset->notify_write_pdu_done(name);
            } else if (asset->is_simulation_mode() && own_time < asset->get_world_time()) {
                // At most one delta per round, and only while behind the world. With a delta of
                // 1000 and the world at 1000, own time goes from 0 to 1000 and then waits, since
                // 1000 < 1000 is false.
                own_time +=
                    tavo::shared::load(&tavo::master_data_ptr->ref_time_nolock().delta_usec);
                asset->notify_simtime(name, own_time);
            }
        }
        tavo_usleep(1000);
    }
    std::printf("ASSET END %lld\n", (long long)own_time);
    return 0;
}

// The process-wide controller: it outlives every handler run.
tavo::ITavoAssetController *g_asset = nullptr;
// Never destroyed: handlers may read it until the controller goes at exit.
std::string *g_name = new std::string();
// Read by all three handlers; run_callbacks sets it before registering, as a handler may run from
// then on.
bool g_answer = true;

// The handlers take no arguments, so they reach the controller and the name through the globals.
// Each prints before it answers, which puts its line ahead of whatever the answer sets off.
void on_start() {
    std::printf("HANDLER start\n");
    if (g_answer) g_asset->start_feedback(*g_name, true);
}
void on_stop() {
    std::printf("HANDLER stop\n");
    if (g_answer) g_asset->stop_feedback(*g_name, true);
}
void on_reset() {
    std::printf("HANDLER reset\n");
    if (g_answer) g_asset->reset_feedback(*g_name, true);
}

int run_callbacks(const std::string &name, const std::string &then, const std::string &quit) {
    g_asset = tavo::create_partaker().get();
    if (!g_asset) {
        std::printf("NO MASTER\n");
        return 1;
    }
    *g_name = name;
    g_answer = then != "noanswer";
    tavo::data::TavoAssetEventCallbacks callbacks{};
    // The callbacks travel as 64-bit integers, so each function's address is converted through
    // uintptr_t. The braces above set any field not assigned here to zero.
    callbacks.start = uint64_t(uintptr_t(&on_start));
    callbacks.stop = uint64_t(uintptr_t(&on_stop));
    callbacks.reset = uint64_t(uintptr_t(&on_reset));
    if (!g_asset->asset_register(name, callbacks)) {
        std::printf("REGISTER FAILED\n");
        return 1;
    }
    std::printf("REGISTERED\n");
    if (then == "second") {
        // Prints the result and does not judge it; that is left to the caller. The handlers are
        // the same and still answer under the first name.
        std::printf("SECOND %d\n", int(g_asset->asset_register(name + "2", callbacks)));
    } else if (then == "wait" || then == "noanswer") {
        while (!exists(quit)) tavo_usleep(5000);
    }
    // The exit mode matches neither branch above and comes straight here. No mode unregisters the
    // asset before returning.
    std::printf("CALLBACKS END\n");
    return 0;
}

// Runs the words in the order given, from argv[2] on, as argv[1] is the role. A result of -1 marks
// a word that matches no request; the process still returns 0, so callers must read the printed
// line.
int run_request(int argc, char **argv) {
    auto events = tavo::get_simevent_controller();
    if (!events) {
        std::printf("NO MASTER\n");
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        std::string r = argv[i];
        int result = -1;
        if (r == "start") result = events->start();
        if (r == "stop") result = events->stop();
        if (r == "reset") result = events->reset();
        if (r == "state") result = events->state();
        std::printf("%s %d\n", r.c_str(), result);
    }
    return 0;
}

int log_count() { return tavo::shared::load(&tavo::master_data_ptr->layout()->log_count); }

int run_entry(const std::string &scenario, const std::string &go) {
    // The first attempt is made before the go file appears and the others after it, so a test can
    // start a master in between. SAME needs a non-empty second controller, so two failures do not
    // count as equal. ONE_LOAD compares the record's address before and after the later calls,
    // which shows whether it was loaded again.
    if (scenario == "partaker-retry") {
        auto first = tavo::create_partaker();
        std::printf("FIRST %s MASTER_DATA %s\n", first ? "set" : "empty",
                    tavo::master_data_ptr ? "set" : "empty");
        std::printf("WAITING\n");
        while (!exists(go)) tavo_usleep(5000);
        auto second = tavo::create_partaker();
        auto *md = tavo::master_data_ptr.get();
        auto third = tavo::create_partaker();
        auto events = tavo::get_simevent_controller();
        std::printf("SECOND %s SAME %d ONE_LOAD %d EVENTS %s\n", second ? "set" : "empty",
                    int(second && second == third), int(md == tavo::master_data_ptr.get()),
                    events ? "set" : "empty");
        return 0;
    }
    if (scenario == "simevent-first") {
        auto events = tavo::get_simevent_controller();
        if (!events) return 1;
        auto *md = tavo::master_data_ptr.get();
        // Read once the event controller exists, as the record is mapped by then. The difference
        // printed below is what create_partaker added to the shared log.
        int before = log_count();
        auto asset = tavo::create_partaker();
        std::printf("EVENTS set ASSET %s NEW_LOG_ENTRIES %d ONE_LOAD %d SAME_EVENTS %d\n",
                    asset ? "set" : "empty", log_count() - before,
                    int(md == tavo::master_data_ptr.get()),
                    int(events == tavo::get_simevent_controller()));
        return 0;
    }
    if (scenario == "destroy-asset") {
        auto asset = tavo::create_partaker();
        auto events = tavo::get_simevent_controller();
        if (!asset || !events) return 1;
        // Both controllers are still held here, so their addresses cannot be given to new objects,
        // and the comparisons below really tell whether the same ones come back.
        tavo::destroy();
        std::printf("AFTER DESTROY MASTER_DATA %s SAME_ASSET %d SAME_EVENTS %d REGISTER %d\n",
                    tavo::master_data_ptr ? "set" : "empty", int(asset == tavo::create_partaker()),
                    int(events == tavo::get_simevent_controller()),
                    int(asset->asset_register_polling("AfterDestroy")));
        return 0;
    }
    // An unknown scenario ends with 2, like the wrong arguments in main; 1 stands for a role that
    // could not do its work.
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    // Standard output into a pipe is normally held back until a buffer fills. Tests wait for lines
    // such as "REGISTERED" from a process that keeps running, so each has to go out at once.
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2) return 2;
    std::string role = argv[1];
    if (role == "master" && argc == 5) {
        return run_master(std::atoll(argv[2]), std::atoll(argv[3]), argv[4]);
    }
    if (role == "asset" && argc >= 5) {
        std::vector<Channel> channels;
        for (int i = 5; i < argc; ++i) {
            Channel ch;
            // All channels are parsed before run_asset is called, so a malformed one ends the
            // process before it has registered anything.
            if (!parse_channel(argv[i], ch)) return 2;
            channels.push_back(ch);
        }
        return run_asset(argv[2], argv[3], argv[4], channels);
    }
    if (role == "callbacks" && argc == 5) return run_callbacks(argv[2], argv[3], argv[4]);
    if (role == "request" && argc >= 3) return run_request(argc, argv);
    if (role == "entry" && argc >= 3) return run_entry(argv[2], argc >= 4 ? argv[3] : "");
    return 2;
}
