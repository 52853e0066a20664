// The asset life cycle: registration from the robots configuration, the
// start handshake, the step loop in lock-step with the world clock, the
// answers to stop and reset, and the PDU transfers. Every wait polls; none
// has a time-out of its own, but each ends when the master's process has
// ended or the simulation has fallen into the error state.
#include "tavo_asset_impl.h"

#include <limits>
#include <new>

#include "tavo/tavo_liveness.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_idle.h"
#include "tavo/utils/tavo_text_file.h"
#include "tavo_asset_io.h"

TavoAssetContext tavo_asset_instance;

namespace {

constexpr int32_t kPollUsec = 10000;
// How often a wait asks whether the master's process still runs.
constexpr int64_t kMasterCheckUsec = 200000;

TavoAssetContext &ctx() { return tavo_asset_instance; }

// A waiting asset makes no other contact with the master data, and the
// master times out an asset whose last contact lies 30 s back as soon as a
// transition waits for its answer, before the next poll could answer. So
// every poll counts as contact: only a process that stopped polling can
// time out.
void refresh_contact() { tavo::refresh_asset_contact(ctx().asset_name); }

void report_master_ended() {
    tavo_asset_err("ERROR: tavo-master (pid " + std::to_string(tavo::master_pid()) + ") has ended");
    ctx().run_failed = true;
}

// Whether the run must end: it has failed already, or the master whose run
// this asset joined has ended. A master that is gone answers nothing, so
// every wait would go on for ever; one that another master has replaced in
// the record (seen at once) has its run no more, and the new one's run is
// not this asset's; one that simply died is asked about at a bounded
// interval, since that costs a system call.
bool run_ended() {
    TavoAssetContext &c = ctx();
    if (c.run_failed) return true;
    static tavo::utils::IntervalCheck master_check(kMasterCheckUsec);
    if (!tavo::master_replaced() && (!master_check.due() || !tavo::master_ended())) return false;
    report_master_ended();
    return true;
}

// The error state ends the run: the master answers neither a stop nor a
// reset of this asset until the next start. A slot that is not found reads
// as that state too; when the cause is a master gone, that is said instead.
void report_error_event() {
    if (tavo::master_ended()) {
        report_master_ended();
        return;
    }
    tavo_asset_err("ERROR: asset(" + ctx().asset_name + ") the simulation has ended in error");
    ctx().run_failed = true;
}

// The controllers of the hub: empty when this PC has no reachable master. A
// hub configuration that exists but is broken raises out of the entry
// functions; it is reported here and counts as a failure.
bool open_controllers() {
    try {
        ctx().controller = tavo::create_partaker();
        if (!ctx().controller) {
            tavo_asset_err("ERROR: Not found tavo-master on this PC");
            return false;
        }
        ctx().simevent = tavo::get_simevent_controller();
        // A master data left behind by a master that has ended is no master.
        if (!ctx().simevent || !tavo::master_alive()) {
            tavo_asset_err("ERROR: Not found tavo-master on this PC");
            return false;
        }
    } catch (const std::exception &e) {
        tavo_asset_impl_report_error(e);
        tavo_asset_err(std::string("ERROR: in the hub configuration ") + tavo::hub_config_path());
        return false;
    }
    return true;
}

// Why the master's table refused the name, as far as the table tells once
// the refusal is made: the refusal itself gives no reason.
std::string registration_refusal(const std::string &name) {
    TavoSimulationState s = ctx().simevent->state();
    if (s != TavoSim_Stopped) {
        return "ERROR: asset " + name + " not registered: the simulation is not stopped (state " +
               std::to_string(int(s)) + "); assets register only while it is";
    }
    std::vector<std::shared_ptr<std::string>> names;
    ctx().simevent->get_asset_names(names);
    for (const auto &n : names) {
        if (n && *n == name) {
            return "ERROR: asset " + name +
                   " not registered: an asset of that name is registered already";
        }
    }
    if (names.size() >= TAVO_DATA_MAX_ASSET_NUM) {
        return "ERROR: asset " + name + " not registered: all " +
               std::to_string(TAVO_DATA_MAX_ASSET_NUM) + " asset slots are taken";
    }
    return "ERROR: asset " + name + " not registered: the master lock could not be had";
}

bool register_and_create_channels() {
    TavoAssetContext &c = ctx();
    if (!c.controller->asset_register_polling(c.asset_name)) {
        tavo_asset_err("ERROR: Can not register asset");
        tavo_asset_err(registration_refusal(c.asset_name));
        return false;
    }
    for (const Robot &robot : c.robots) {
        for (const PduWriter &w : robot.pdu_writers) {
            tavo_asset_out("Robot: " + robot.name + ", PduWriter: " + w.name);
            tavo_asset_out("channel_id: " + std::to_string(w.channel_id) +
                           " pdu_size: " + std::to_string(w.pdu_size));
            // A size below 1 never reaches the core, where it would turn
            // into a huge unsigned size.
            if (w.pdu_size < 1 || !c.controller->create_pdu_lchannel(
                                      robot.name, w.channel_id, static_cast<size_t>(w.pdu_size))) {
                tavo_asset_err("ERROR: Can not create_pdu_channel()");
                return false;
            }
        }
    }
    return true;
}

const tavo_asset_callbacks *callbacks() { return ctx().callbacks; }

}  // namespace

void tavo_asset_impl_report_error(const std::exception &e) {
    if (dynamic_cast<const nlohmann::json::exception *>(&e) != nullptr ||
        dynamic_cast<const TavoConfigNumberError *>(&e) != nullptr) {
        tavo_asset_err(std::string("JSON parsing error: ") + e.what());
    } else {
        tavo_asset_err(std::string("ERROR: ") + e.what());
    }
}

bool tavo_asset_impl_register_callbacks(const tavo_asset_callbacks *table) {
    if (ctx().is_external) return false;
    ctx().callbacks = table;
    return true;
}

bool tavo_asset_impl_init(const std::string &asset_name, const std::string &config_path,
                          int64_t delta_usec, bool is_plant) {
    TavoAssetContext &c = ctx();
    c.is_initialized = false;
    c.is_external = false;
    std::string text;
    if (!tavo::utils::read_text_file(config_path.c_str(), text)) {
        tavo_asset_err("Error: Failed to open config file.");
        return false;
    }
    c.asset_name = asset_name;
    c.delta_usec = delta_usec;
    c.asset_time_usec = 0;
    // A new registration replaces the robots of an earlier one, so that the
    // channels made below are this file's alone.
    c.robots.clear();
    try {
        c.param = nlohmann::json::parse(text, nullptr, true, false);
        tavo_asset_impl_load_robots(is_plant);
    } catch (const std::exception &e) {
        tavo_asset_impl_report_error(e);
        // The library's message names a key or a position, not the file.
        tavo_asset_err("ERROR: in the robots configuration " + config_path);
        return false;
    }
    if (!open_controllers()) return false;
    try {
        if (!register_and_create_channels()) return false;
    } catch (const std::exception &e) {
        tavo_asset_impl_report_error(e);
        return false;
    }
    c.is_initialized = true;
    return true;
}

bool tavo_asset_impl_init_external() {
    TavoAssetContext &c = ctx();
    if (c.is_initialized) return false;
    c.is_external = true;
    c.asset_name = "None";
    c.delta_usec = 0;
    c.asset_time_usec = 0;
    if (!open_controllers()) {
        // Left external, the context would refuse the callback table of a
        // later registration without a word.
        c.is_external = false;
        return false;
    }
    c.is_initialized = true;
    return true;
}

TavoSimulationState tavo_asset_impl_state() {
    if (!ctx().simevent) return TavoSim_Error;
    return ctx().simevent->state();
}

bool tavo_asset_impl_wait_event(TavoAssetEvent target, bool ends_run) {
    TavoAssetContext &c = ctx();
    for (;;) {
        if (run_ended()) return false;
        refresh_contact();
        TavoAssetEvent e = c.controller->asset_get_event(c.asset_name);
        bool done = (e == target);
        switch (e) {
            case TavoAssetEvent_None:
                tavo_usleep(kPollUsec);
                break;
            case TavoAssetEvent_Start:
                c.controller->start_feedback(c.asset_name, true);
                break;
            case TavoAssetEvent_Stop:
                c.controller->stop_feedback(c.asset_name, true);
                break;
            case TavoAssetEvent_Reset:
                if (callbacks() != nullptr && callbacks()->on_reset != nullptr) {
                    callbacks()->on_reset(nullptr);
                }
                c.asset_time_usec = 0;
                // In the master's own process, the answer that ends this
                // run ends the master's part too: from here on it refuses
                // requests, before the reset can complete and a start
                // could come in that it would never carry out.
                if (done && ends_run) tavo::set_master_closing(true);
                c.controller->reset_feedback(c.asset_name, true);
                break;
            case TavoAssetEvent_Error:
                report_error_event();
                return false;
            default:
                tavo_asset_err("ERROR: tavo_asset_impl_wait_event() unkonwn event= " +
                               std::to_string(static_cast<int>(e)));
                return false;
        }
        if (done) return true;
    }
}

// The waits for the running state and for the PDU segment end with false
// when the simulation falls into the error state or the master ends
// meanwhile, and with true on
// a stop event: the run has then begun and is being stopped already, and
// the step loop answers the stop and the reset.
namespace {
enum class WaitOutcome { Pending, Ended, Failed };

WaitOutcome check_event_during_wait() {
    if (run_ended()) return WaitOutcome::Failed;
    TavoAssetEvent e = ctx().controller->asset_get_event(ctx().asset_name);
    if (e == TavoAssetEvent_Error) {
        report_error_event();
        return WaitOutcome::Failed;
    }
    if (e == TavoAssetEvent_Stop) return WaitOutcome::Ended;
    return WaitOutcome::Pending;
}
}  // namespace

bool tavo_asset_impl_wait_state(TavoSimulationState target) {
    for (;;) {
        refresh_contact();
        if (tavo_asset_impl_state() == target) return true;
        WaitOutcome o = check_event_during_wait();
        if (o != WaitOutcome::Pending) return o == WaitOutcome::Ended;
        tavo_usleep(kPollUsec);
    }
}

bool tavo_asset_impl_wait_pdu_created() {
    for (;;) {
        refresh_contact();
        if (ctx().controller->is_pdu_created()) return true;
        WaitOutcome o = check_event_during_wait();
        if (o != WaitOutcome::Pending) return o == WaitOutcome::Ended;
        tavo_usleep(kPollUsec);
    }
}

namespace {
// After the answer that ends its run an asset stays until the reset is
// complete: the run may still end in the error state (another asset has
// ended without answering, the master has ended), and a program must not
// report a run that ended so as one that succeeded.
bool wait_reset_completed() {
    for (;;) {
        if (run_ended()) return false;
        refresh_contact();
        TavoSimulationState s = tavo_asset_impl_state();
        if (s == TavoSim_Error) {
            report_error_event();
            return false;
        }
        if (s != TavoSim_Resetting) return true;
        tavo_usleep(kPollUsec);
    }
}
}  // namespace

bool tavo_asset_impl_wait_for_start() {
    // An external client has no registration whose events it could answer.
    if (ctx().is_external || !ctx().controller) return false;
    ctx().run_failed = false;
    // A master's process that runs its asset again takes requests again.
    tavo::set_master_closing(false);
    tavo_asset_out("WAIT START");
    if (!tavo_asset_impl_wait_event(TavoAssetEvent_Start)) return false;
    tavo_asset_out("WAIT RUNNING");
    if (!tavo_asset_impl_wait_state(TavoSim_Running)) return false;
    tavo_asset_out("PDU CREATED");
    if (!tavo_asset_impl_wait_pdu_created()) return false;
    if (callbacks() != nullptr && callbacks()->on_initialize != nullptr) {
        callbacks()->on_initialize(nullptr);
    }
    return true;
}

bool tavo_asset_impl_step(int64_t n) {
    TavoAssetContext &c = ctx();
    // Before a successful initialisation there is no controller to step
    // with, and in external mode the step is 0.
    if (!c.is_initialized || c.is_external || c.delta_usec <= 0 || n <= 0) return true;
    if (c.run_failed) return false;
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    int64_t target =
        (n > (max - c.asset_time_usec) / c.delta_usec) ? max : c.asset_time_usec + n * c.delta_usec;
    while (c.asset_time_usec < target) {
        if (!tavo_asset_impl_proc()) return false;
    }
    return true;
}

bool tavo_asset_impl_proc() {
    TavoAssetContext &c = ctx();
    // The retry spins while the world clock moves in lock-step and yields
    // while another asset computes its step; a world that stands still far
    // longer than a step (a peer paused or gone) is waited for asleep. Each
    // step is one wait; their pace tells a long step from a pause.
    static thread_local tavo::utils::WaitPace pace;
    tavo::utils::IdleBackoff backoff(pace);
    for (;;) {
        if (tavo_asset_impl_step_once()) return true;
        if (run_ended()) return false;
        if (tavo_asset_impl_state() != TavoSim_Running) {
            // A failed wait has printed its line; the run then ends in error,
            // and the reset of a run in error is not this asset's to answer.
            tavo_asset_out("WAIT STOP");
            bool ret = tavo_asset_impl_wait_event(TavoAssetEvent_Stop);
            if (ret) {
                tavo_asset_out("WAIT RESET");
                ret = tavo_asset_impl_wait_event(TavoAssetEvent_Reset, true);
            }
            if (ret) ret = wait_reset_completed();
            if (!ret) c.run_failed = true;
            return false;
        }
        if (c.controller->is_pdu_sync_mode(c.asset_name)) tavo_asset_impl_pdus_write_done();
        backoff.idle();
    }
}

bool tavo_asset_impl_step_once() {
    TavoAssetContext &c = ctx();
    c.controller->notify_simtime(c.asset_name, c.asset_time_usec);
    TavoSimulationState s = tavo_asset_impl_state();
    if (s != TavoSim_Running) {
        tavo_asset_out("NOT RUNNING: curr = " + std::to_string(static_cast<int>(s)));
        return false;
    }
    if (!c.controller->is_pdu_created()) {
        tavo_asset_out("PDU IS NOT CREATED");
        return false;
    }
    if (c.controller->is_pdu_sync_mode(c.asset_name)) {
        tavo_asset_out("SYNC MODE: true");
        c.controller->notify_write_pdu_done(c.asset_name);
        return false;
    }
    if (!c.controller->is_simulation_mode()) return false;
    if (c.asset_time_usec >= c.controller->get_world_time()) return false;
    // Nothing of another master's run is this asset's to step in; asked only
    // once a step is due, not on every attempt.
    if (tavo::master_replaced()) return false;
    if (callbacks() != nullptr && callbacks()->on_simulation_step != nullptr) {
        callbacks()->on_simulation_step(nullptr);
    }
    c.asset_time_usec += c.delta_usec;
    return true;
}

void tavo_asset_impl_pdus_write_done() {
    for (const Robot &robot : ctx().robots) {
        for (const PduWriter &w : robot.pdu_writers) {
            tavo_asset_out("INFO: tavo_asset_impl_pdus_write_done() Robot: " + robot.name +
                           ", PduWriter: " + w.name);
            tavo_asset_out("channel_id: " + std::to_string(w.channel_id) +
                           " pdu_size: " + std::to_string(w.pdu_size));
            size_t size = w.pdu_size > 0 ? static_cast<size_t>(w.pdu_size) : 0;
            uint8_t *buffer = size > 0 ? new (std::nothrow) uint8_t[size]() : nullptr;
            if (buffer == nullptr) {
                TAVO_ASSET_ASSERT_LINE("buffer != NULL");
                continue;
            }
            bool ret = tavo_asset_impl_pdu_write(robot.name, w.channel_id, buffer, size);
            if (!ret) TAVO_ASSET_ASSERT_LINE("ret == true");
            delete[] buffer;
        }
    }
}

int64_t tavo_asset_impl_world_time() {
    if (!ctx().is_initialized || !ctx().controller) return 0;
    return ctx().controller->get_world_time();
}

bool tavo_asset_impl_pdu_read(const std::string &robo_name, int32_t channel_id, void *buffer,
                              uint64_t len) {
    TavoAssetContext &c = ctx();
    if (!c.controller) return false;
    if (c.is_external) {
        return c.controller->read_pdu_nosync(robo_name, channel_id, buffer,
                                             static_cast<size_t>(len));
    }
    return c.controller->read_pdu(c.asset_name, robo_name, channel_id, buffer,
                                  static_cast<size_t>(len));
}

bool tavo_asset_impl_pdu_write(const std::string &robo_name, int32_t channel_id, const void *buffer,
                               uint64_t len) {
    TavoAssetContext &c = ctx();
    if (!c.controller) return false;
    if (c.is_external) {
        return c.controller->write_pdu_nosync(robo_name, channel_id, buffer,
                                              static_cast<size_t>(len));
    }
    if (!c.controller->write_pdu(c.asset_name, robo_name, channel_id, buffer,
                                 static_cast<size_t>(len))) {
        return false;
    }
    c.controller->notify_write_pdu_done(c.asset_name);
    return true;
}

bool tavo_asset_impl_get_robots(std::vector<Robot> &robots) {
    if (!ctx().is_initialized) {
        tavo_asset_err("ERROR: tavo_asset_instance is not initialized.");
        return false;
    }
    robots = ctx().robots;
    return true;
}
