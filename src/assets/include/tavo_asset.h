/*
 * The asset interface: the plain functions through which a program takes part
 * in a simulation as an asset. Usable from C and C++.
 *
 * Calling order: tavo_asset_register (or, for a client that only transfers
 * PDUs, tavo_asset_init_external) once; then tavo_asset_start, which blocks
 * its thread for the whole run and calls the callbacks on it. The PDU
 * functions, tavo_asset_world_time and tavo_asset_sim_sleep are meant to be
 * called from those callbacks.
 *
 * Result codes are errno values: 0 success, 2 (ENOENT) configuration file
 * not readable, 4 (EINTR) the simulation left the running state and the
 * asset answered the stop and the reset, 5 (EIO) an operation of the runtime
 * or the hub failed, 22 (EINVAL) an invalid argument or state. A run that
 * ends in an error (the simulation's error state, the master's end) gives 5
 * from tavo_asset_start and tavo_asset_sim_sleep.
 */
#ifndef TAVO_ASSET_H_
#define TAVO_ASSET_H_

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdbool.h>
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Every callback gets a null context and runs on the thread that called
 * tavo_asset_start. on_simulation_step and on_manual_timing_control exclude
 * each other; the result of on_manual_timing_control becomes the result of
 * tavo_asset_start, the others' results are not used. The runtime keeps the
 * caller's pointer to the table: it must stay valid while the asset runs.
 */
typedef struct {
    int (*on_initialize)(void *context);
    int (*on_simulation_step)(void *context);
    int (*on_manual_timing_control)(void *context);
    int (*on_reset)(void *context);
} tavo_asset_callbacks;

/* The plant keeps the roles of the robots configuration; every other model
 * value swaps writers and readers. */
#define TAVO_ASSET_MODEL_PLANT 0
#define TAVO_ASSET_MODEL_CONTROLLER 1

/* Smallest step of an asset's own time, in microseconds. */
#define TAVO_ASSET_DELTA_USEC_MIN 1000

int tavo_asset_register(const char *asset_name, const char *config_path,
                        const tavo_asset_callbacks *callbacks, int64_t delta_usec, int model);
int tavo_asset_start(void);
int tavo_asset_pdu_read(const char *robo_name, int channel_id, void *buffer, uint64_t buffer_len);
int tavo_asset_pdu_write(const char *robo_name, int channel_id, const void *buffer,
                         uint64_t buffer_len);
uint64_t tavo_asset_world_time(void);
int tavo_asset_sim_sleep(int64_t sleep_usec);
int tavo_asset_init_external(void);

/* True when the file at path can be opened for reading. */
bool config_file_exists(const char *path);

#ifdef __cplusplus
}
#endif

#endif /* TAVO_ASSET_H_ */
