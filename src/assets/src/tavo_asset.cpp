// The flat asset interface: argument and state checks, one line per
// failure, and the hand-over to the asset implementation. No exception
// leaves these functions: a caller may be C.
#include "tavo_asset.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "tavo/utils/tavo_text_file.h"
#include "tavo_asset_impl.h"
#include "tavo_asset_io.h"

namespace {

// These C entry points check their arguments, pass the work to the tavo_asset_impl functions and
// turn a bool answer into an errno value. They share one global context, tavo_asset_instance:
// registration or external initialisation fills it, and the start, PDU and sleep calls test its
// is_initialized flag before they work. tavo_asset_start then holds its thread for the run, and
// callbacks made from it may re-enter the PDU, time and sleep calls. Apart from
// config_file_exists, each body is a lambda run through guarded().
constexpr int kOk = 0;
constexpr int kNoEntry = ENOENT;
constexpr int kInterrupted = EINTR;
constexpr int kIoError = EIO;
constexpr int kInvalid = EINVAL;
static_assert(ENOENT == 2 && EINTR == 4 && EIO == 5 && EINVAL == 22,
              "the interface's result codes are these numbers on every target");

// The last guard at the boundary: an error raised inside the hub or by a
// callback ends the call with EIO and its line.
template <typename Fn, typename R>
R guarded(Fn fn, R on_error) {
    // R is deduced from on_error alone, so that argument's type also fixes the type the result of
    // fn is converted to.
    try {
        return fn();
    } catch (const std::exception &e) {
        tavo_asset_impl_report_error(e);
    } catch (...) {
        tavo_asset_err("ERROR: unknown exception");
    }
    return on_error;
}

bool is_set(const char *s) { return s != nullptr && s[0] != '\0'; }

// Shared by read and write; the first failing check decides the message. A length of 0 is refused
// even with a valid buffer. The channel id is not checked here but left to the transfer itself.
int check_pdu_args(const char *robo_name, const void *buffer, uint64_t buffer_len) {
    if (!tavo_asset_instance.is_initialized) {
        tavo_asset_err("Error: not initialized.");
        return kInvalid;
    }
    if (!is_set(robo_name)) {
        tavo_asset_err("Error: robo_name is not set.");
        return kInvalid;
    }
    if (buffer == nullptr || buffer_len == 0) {
        tavo_asset_err("Error: Invalid buffer or buffer_len.");
        return kInvalid;
    }
    return kOk;
}

}  // namespace

extern "C" {

// Exists for the hub as it does for the hub configuration: it can be opened
// and read (a directory cannot).
bool config_file_exists(const char *path) {
    std::string text;
    // The null test must come first, as it keeps a null path from the reader. The text read is
    // thrown away; only success counts.
    return path != nullptr && tavo::utils::read_text_file(path, text);
}

int tavo_asset_register(const char *asset_name, const char *config_path,
                        const tavo_asset_callbacks *callbacks, int64_t delta_usec, int model) {
    return guarded(
        [&]() -> int {
            // The argument checks change nothing in the context, so a call they refuse leaves an
            // earlier registration as it was.
            if (!is_set(asset_name)) {
                tavo_asset_err("Error: Asset name is not set.");
                return kInvalid;
            }
            if (config_path == nullptr || !config_file_exists(config_path)) {
                tavo_asset_err("Error: Config file does not exist.");
                return kNoEntry;
            }
            if (callbacks == nullptr) {
                tavo_asset_err("Error: callbacks is not set.");
                return kInvalid;
            }
            // Leaving both null is allowed: the step loop then advances the asset's time without
            // calling anything.
            if (callbacks->on_simulation_step != nullptr &&
                callbacks->on_manual_timing_control != nullptr) {
                tavo_asset_err("Error: on_simulation_step and on_manual_timing_control are set.");
                return kInvalid;
            }
            // The limit itself is accepted: 1000 passes, 999 is refused.
            if (delta_usec < TAVO_ASSET_DELTA_USEC_MIN) {
                tavo_asset_err("Error: delta_usec(" + std::to_string(delta_usec) +
                               ") is small: MIN=" + std::to_string(TAVO_ASSET_DELTA_USEC_MIN));
                return kInvalid;
            }
            (void)tavo_asset_impl_register_callbacks(callbacks);
            // Only model 0 gives true here; 1 and, say, 7 both give false. A failed init leaves
            // is_initialized false, so a later start or PDU call is refused.
            if (!tavo_asset_impl_init(asset_name, config_path, delta_usec,
                                      model == TAVO_ASSET_MODEL_PLANT)) {
                return kIoError;
            }
            tavo_asset_out(std::string("INFO: asset(") + asset_name + ") is registered.");
            return kOk;
        },
        kIoError);
}

int tavo_asset_start(void) {
    return guarded(
        []() -> int {
            if (!tavo_asset_instance.is_initialized) {
                tavo_asset_err("Error: not initialized.");
                return kInvalid;
            }
            // Without a hub controller the state reads as TavoSim_Error, so that case is refused
            // here too.
            TavoSimulationState s = tavo_asset_impl_state();
            if (s != TavoSim_Stopped) {
                tavo_asset_err("Error: simulation state(" + std::to_string(static_cast<int>(s)) +
                               ") is invalid, expeting TavoSim_Stopeed.");
                return kInvalid;
            }
            // Returns once the start event is answered, the running state and PDU segment waits
            // are over and on_initialize has been called. It also clears run_failed from an
            // earlier run, and gives false for an external client.
            if (!tavo_asset_impl_wait_for_start()) {
                tavo_asset_err("Error: can not wait running for start.");
                return kIoError;
            }
            tavo_asset_out("INFO: start simulation");
            const tavo_asset_callbacks *cb = tavo_asset_instance.callbacks;
            // With manual timing no step loop runs here: the callback moves time on itself through
            // tavo_asset_sim_sleep.
            if (cb != nullptr && cb->on_manual_timing_control != nullptr) {
                return cb->on_manual_timing_control(nullptr);
            }
            // Each pass waits for one step of delta_usec. False means that the stop and reset were
            // answered or that the run failed; run_failed tells which.
            while (tavo_asset_impl_step(1)) {
            }
            // A run that ended in an error has printed its line; it is a
            // failure, not the stop of a simulation.
            if (tavo_asset_instance.run_failed) return kIoError;
            tavo_asset_out("INFO: stopped simulation");
            return kInterrupted;
        },
        kIoError);
}

int tavo_asset_pdu_read(const char *robo_name, int channel_id, void *buffer, uint64_t buffer_len) {
    return guarded(
        [&]() -> int {
            int r = check_pdu_args(robo_name, buffer, buffer_len);
            if (r != kOk) return r;
            // A registered asset reads under its own name; an external client takes the
            // unsynchronised read.
            if (!tavo_asset_impl_pdu_read(robo_name, channel_id, buffer, buffer_len)) {
                tavo_asset_err("Error: Failed to read PDU data.");
                return kIoError;
            }
            return kOk;
        },
        kIoError);
}

int tavo_asset_pdu_write(const char *robo_name, int channel_id, const void *buffer,
                         uint64_t buffer_len) {
    return guarded(
        [&]() -> int {
            int r = check_pdu_args(robo_name, buffer, buffer_len);
            if (r != kOk) return r;
            // For a registered asset a successful write also notifies the hub that its PDU writing
            // is done.
            if (!tavo_asset_impl_pdu_write(robo_name, channel_id, buffer, buffer_len)) {
                tavo_asset_err("Error: Failed to write PDU data.");
                return kIoError;
            }
            return kOk;
        },
        kIoError);
}

uint64_t tavo_asset_world_time(void) {
    // The fallback is typed uint64_t on purpose: a plain 0 would make R an int and cut the clock
    // value short. Before initialisation the time reads as 0.
    return guarded([]() -> uint64_t { return static_cast<uint64_t>(tavo_asset_impl_world_time()); },
                   uint64_t{0});
}

int tavo_asset_sim_sleep(int64_t sleep_usec) {
    return guarded(
        [&]() -> int {
            const TavoAssetContext &c = tavo_asset_instance;
            // Without a successful initialisation there is nothing to step
            // with, and a step of 0 (external mode) allows no division.
            if (!c.is_initialized || c.delta_usec <= 0) return kOk;
            // With a delta_usec of 1000, a sleep of 2500 gives 2 + 1 = 3 steps and 2000 gives 2. A
            // sleep of 0 still takes one step, while a negative one takes none and returns kOk.
            int64_t n;
            if (sleep_usec == 0) {
                n = 1;
            } else if (sleep_usec < 0) {
                n = 0;
            } else {
                // Whole steps, rounded up, without overflowing near the top.
                n = sleep_usec / c.delta_usec + (sleep_usec % c.delta_usec != 0 ? 1 : 0);
            }
            if (tavo_asset_impl_step(n)) return kOk;
            // c is a reference to the shared context, so this sees a run_failed set during the
            // step just made.
            return c.run_failed ? kIoError : kInterrupted;
        },
        kInterrupted);
}

int tavo_asset_init_external(void) {
    return guarded(
        []() -> int {
            // Refused when the context is already initialised, so a registered asset cannot turn
            // external. Success sets delta_usec to 0, which makes tavo_asset_sim_sleep return at
            // once.
            if (!tavo_asset_impl_init_external()) return kIoError;
            tavo_asset_out("INFO: Success for external initialization.");
            return kOk;
        },
        kIoError);
}

}  // extern "C"
