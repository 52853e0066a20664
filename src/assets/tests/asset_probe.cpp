// One asset process for the multi-process tests.
//   tavo_asset_probe step <name> <config> <delta> <model> <runs> [options]
//       step callback; on_initialize sleeps three steps; tavo_asset_start
//       `runs` times, "START RESULT <r>" after each. Options:
//       write|read <robot> <ch>  a PDU transfer in every step
//       pause <k>                step k prints "PAUSED" and returns only once
//                                the simulation has left the running state
//   tavo_asset_probe manual <name> <config> <delta> <model> <usec>...
//       manual timing: tavo_asset_sim_sleep for each value, then a nested
//       tavo_asset_start while running
//   tavo_asset_probe idle <name> <config> <delta>
//       registers and then never polls again
//   tavo_asset_probe external <robot> <ch>
//       external mode: a table of PDU calls, each between "CASE <label>"
//       and "RESULT <label> <r>" on both streams
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tavo/utils/tavo_clock.h"
#include "tavo_asset.h"
#include "tavo_asset_impl.h"

namespace {

// Reads the clock field of the library's instance directly, so a callback prints the value as it
// stands at that moment. The cast gives printf the type that %lld needs.
long long own() { return static_cast<long long>(tavo_asset_instance.asset_time_usec); }
unsigned long long world() { return static_cast<unsigned long long>(tavo_asset_world_time()); }

// Counts step callbacks over the whole process and is not set back between runs, so the print
// limits and the pause step refer to the total.
int step_calls = 0;
int64_t g_delta = 0;
std::string io_mode, io_robot;
int io_channel = 0;
// 0 means no pause: the counter is at least 1 when it is compared.
int pause_at = 0;

// Measures the sleep from inside the callback: the difference in step_calls is the number of step
// callbacks that ran during it. With a delta of 1000 it asks for 3000.
int on_initialize(void *) {
    std::printf("INIT own=%lld world=%llu\n", own(), world());
    int before = step_calls;
    int r = tavo_asset_sim_sleep(3 * g_delta);
    std::printf("INIT STEPS calls=%d result=%d own=%lld\n", step_calls - before, r, own());
    std::fflush(stdout);
    return 0;
}

int on_simulation_step(void *) {
    ++step_calls;
    // The payload is the step number, so the first step writes 1 and the third writes 3, always as
    // 8 bytes.
    int64_t value = step_calls;
    if (io_mode == "write") {
        int r = tavo_asset_pdu_write(io_robot.c_str(), io_channel, &value, sizeof value);
        if (r != 0) std::printf("WRITE FAILED %d\n", r);
    } else if (io_mode == "read") {
        // A writer's numbers start at 1, so a printed -1 means the read left the buffer as it was.
        int64_t got = -1;
        int r = tavo_asset_pdu_read(io_robot.c_str(), io_channel, &got, sizeof got);
        if (r != 0) std::printf("READ FAILED %d\n", r);
        // Limits only the output; the transfer itself goes on in every later step.
        if (step_calls <= 200) std::printf("READ %lld\n", static_cast<long long>(got));
    }
    if (step_calls <= 10) std::printf("STEP own=%lld world=%llu\n", own(), world());
    std::fflush(stdout);
    // Equality makes this happen in one step only. PAUSED must be flushed before the loop, or it
    // would stay in the buffer while the callback blocks and a waiting parent process would not
    // see it.
    if (step_calls == pause_at) {
        std::printf("PAUSED\n");
        std::fflush(stdout);
        while (tavo_asset_impl_state() == TavoSim_Running) tavo_usleep(10000);
    }
    return 0;
}

int on_reset(void *) {
    std::printf("RESET own=%lld steps=%d\n", own(), step_calls);
    std::fflush(stdout);
    return 0;
}

// Filled by main before registration and read by on_manual in command line order.
std::vector<int64_t> g_sleeps;

// Takes own() before and after each sleep, so the output shows the real clock advance beside the
// returned result. The nested start comes last, while the outer tavo_asset_start is still in
// progress.
int on_manual(void *) {
    for (int64_t v : g_sleeps) {
        long long before = own();
        int r = tavo_asset_sim_sleep(v);
        std::printf("SLEEP %lld result=%d advanced=%lld\n", static_cast<long long>(v), r,
                    own() - before);
        std::fflush(stdout);
    }
    std::printf("NESTED START %d\n", tavo_asset_start());
    std::fflush(stdout);
    return 0;
}

// The tested call is an argument, so it has already run when this body starts. Its own messages
// therefore come before the RESULT line.
int run_case(const char *label, int r) {
    std::fprintf(stderr, "RESULT %s %d\n", label, r);
    std::printf("RESULT %s %d\n", label, r);
    std::fflush(stdout);
    std::fflush(stderr);
    return r;
}

// Has to be a separate statement before run_case; the flush puts the label out ahead of anything
// the call writes.
void begin_case(const char *label) {
    std::fprintf(stderr, "CASE %s\n", label);
    std::printf("CASE %s\n", label);
    std::fflush(stdout);
    std::fflush(stderr);
}

// The order matters: the read expects what the write before it stored. The return value is 0
// whatever the cases gave, so results must be taken from the output.
int external(const char *robot, int ch) {
    unsigned char pattern[16], back[16] = {0};
    for (int i = 0; i < 16; ++i) pattern[i] = static_cast<unsigned char>(0xa0 + i);
    begin_case("init");
    run_case("init", tavo_asset_init_external());
    begin_case("init-again");
    run_case("init-again", tavo_asset_init_external());
    begin_case("write");
    run_case("write", tavo_asset_pdu_write(robot, ch, pattern, sizeof pattern));
    begin_case("read");
    run_case("read", tavo_asset_pdu_read(robot, ch, back, sizeof back));
    // The pattern is 0xa0 to 0xaf and back starts as zeros, so a read that fills nothing gives
    // SAME 0.
    std::printf("SAME %d\n", std::memcmp(pattern, back, sizeof back) == 0 ? 1 : 0);
    begin_case("read-null-robot");
    run_case("read-null-robot", tavo_asset_pdu_read(nullptr, ch, back, sizeof back));
    begin_case("write-empty-robot");
    run_case("write-empty-robot", tavo_asset_pdu_write("", ch, pattern, sizeof pattern));
    begin_case("read-null-buffer");
    run_case("read-null-buffer", tavo_asset_pdu_read(robot, ch, nullptr, 16));
    begin_case("write-zero-len");
    run_case("write-zero-len", tavo_asset_pdu_write(robot, ch, pattern, 0));
    begin_case("read-unknown-robot");
    run_case("read-unknown-robot", tavo_asset_pdu_read("NoSuchRobot", ch, back, sizeof back));
    begin_case("write-unknown-robot");
    run_case("write-unknown-robot",
             tavo_asset_pdu_write("NoSuchRobot", ch, pattern, sizeof pattern));
    begin_case("sleep");
    run_case("sleep", tavo_asset_sim_sleep(1000));
    std::printf("OWN %lld\n", own());
    begin_case("start");
    run_case("start", tavo_asset_start());
    std::printf("WORLD %llu\n", world());
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    // Checked before the general minimum, because this mode has only four arguments including the
    // program name.
    if (mode == "external" && argc == 4) return external(argv[2], std::atoi(argv[3]));
    if (argc < 5) return 2;
    const char *name = argv[2];
    const char *config = argv[3];
    g_delta = std::atoll(argv[4]);

    // Static storage keeps the table valid until the process ends, however long the library uses
    // the pointer. Callbacks that a mode does not set stay null.
    static tavo_asset_callbacks cb = {nullptr, nullptr, nullptr, nullptr};
    cb.on_reset = on_reset;
    if (mode == "idle") {
        int r = tavo_asset_register(name, config, &cb, g_delta, TAVO_ASSET_MODEL_PLANT);
        std::printf("REGISTER %d\nIDLE\n", r);
        std::fflush(stdout);
        // Never returns, so the parent has to kill this process.
        for (;;) tavo_usleep(100000);
    }
    if (argc < 7) return 2;
    int model = std::atoi(argv[5]);
    if (mode == "step") {
        int runs = std::atoi(argv[6]);
        // Each option steps i over its operands: "write Robot 0" at 7 uses 8 and 9, and the loop
        // goes on at 10. An unknown word or a missing operand exits with 2 before anything is
        // registered.
        for (int i = 7; i < argc; ++i) {
            std::string opt = argv[i];
            if ((opt == "write" || opt == "read") && i + 2 < argc) {
                io_mode = opt;
                io_robot = argv[++i];
                io_channel = std::atoi(argv[++i]);
            } else if (opt == "pause" && i + 1 < argc) {
                pause_at = std::atoi(argv[++i]);
            } else {
                return 2;
            }
        }
        cb.on_initialize = on_initialize;
        cb.on_simulation_step = on_simulation_step;
        int r = tavo_asset_register(name, config, &cb, g_delta, model);
        std::printf("REGISTER %d\n", r);
        std::fflush(stdout);
        if (r != 0) return 1;
        for (int i = 0; i < runs; ++i) {
            // The reset that ended the run before completes on the master's
            // next cycle; a start is taken only once the simulation stopped.
            while (i > 0 && tavo_asset_impl_state() == TavoSim_Resetting) tavo_usleep(10000);
            // A failed run neither stops the loop nor changes the exit code; only a failed
            // registration gives 1.
            r = tavo_asset_start();
            std::printf("START RESULT %d\n", r);
            std::fflush(stdout);
        }
        return 0;
    }
    if (mode == "manual") {
        // The argc check above guarantees at least one value here.
        for (int i = 6; i < argc; ++i) g_sleeps.push_back(std::atoll(argv[i]));
        cb.on_manual_timing_control = on_manual;
        int r = tavo_asset_register(name, config, &cb, g_delta, model);
        std::printf("REGISTER %d\n", r);
        std::fflush(stdout);
        if (r != 0) return 1;
        r = tavo_asset_start();
        std::printf("START RESULT %d\n", r);
        std::fflush(stdout);
        return 0;
    }
    return 2;
}
