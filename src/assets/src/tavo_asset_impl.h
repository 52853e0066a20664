// The asset implementation: the process's one asset context and the
// operations that carry an asset through its life over the hub core.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tavo/tavo_core.h"
#include "tavo_asset.h"
#include "tavo_asset_robots.h"

struct TavoAssetContext {
    bool is_initialized = false;
    bool is_external = false;  // PDU access without an asset registration
    std::string asset_name;
    int64_t delta_usec = 0;
    int64_t asset_time_usec = 0;
    nlohmann::json param;  // the parsed asset configuration
    // The caller's table, not a copy: it must outlive the asset's run.
    const tavo_asset_callbacks *callbacks = nullptr;
    std::shared_ptr<tavo::ITavoAssetController> controller;
    std::shared_ptr<tavo::ITavoSimulationEventController> simevent;
    std::vector<Robot> robots;
    // The current run has ended in an error (the simulation's error state,
    // or the master's end): its line is printed, and the steps, the stop and
    // the reset are not waited for any more. Cleared by the next start.
    bool run_failed = false;
};

extern TavoAssetContext tavo_asset_instance;

bool tavo_asset_impl_register_callbacks(const tavo_asset_callbacks *callbacks);
bool tavo_asset_impl_init(const std::string &asset_name, const std::string &config_path,
                          int64_t delta_usec, bool is_plant);
bool tavo_asset_impl_init_external();
TavoSimulationState tavo_asset_impl_state();
bool tavo_asset_impl_wait_for_start();
// False when the simulation left the running state before n steps were made
// (the stop and the reset have then been answered), or when the run ended in
// an error (run_failed).
bool tavo_asset_impl_step(int64_t n);
int64_t tavo_asset_impl_world_time();
bool tavo_asset_impl_pdu_read(const std::string &robo_name, int32_t channel_id, void *buffer,
                              uint64_t len);
bool tavo_asset_impl_pdu_write(const std::string &robo_name, int32_t channel_id, const void *buffer,
                               uint64_t len);
bool tavo_asset_impl_get_robots(std::vector<Robot> &robots);

// ends_run: the answer to target ends this asset's run (its last reset).
bool tavo_asset_impl_wait_event(TavoAssetEvent target, bool ends_run = false);
bool tavo_asset_impl_wait_state(TavoSimulationState target);
bool tavo_asset_impl_wait_pdu_created();
bool tavo_asset_impl_proc();
bool tavo_asset_impl_step_once();
void tavo_asset_impl_pdus_write_done();

// Writes "JSON parsing error: " and the message for an error of the JSON
// library or of a configuration number, or the message alone for any other
// error, on standard error.
void tavo_asset_impl_report_error(const std::exception &e);
