/*
 * The conductor runs the hub's master on a thread of its own inside an asset
 * process. Usable from C and C++.
 */
#ifndef TAVO_CONDUCTOR_H_
#define TAVO_CONDUCTOR_H_

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Sets this process up as the master and starts the master thread with a
 * world step of delta_usec and a maximum delay of max_delay_usec. 1 when the
 * thread was started, 0 otherwise (already running, or the master could not
 * be set up). */
int tavo_conductor_start(int64_t delta_usec, int64_t max_delay_usec);

/* Asks the master thread to end and returns once it has let go of the master
 * controller; at once when no master thread runs. From the call on, the
 * master refuses start, stop and reset; a transition it took on before is
 * carried out first (its assets' answers, or the master's 30-second limit
 * for them, end it). */
void tavo_conductor_stop(void);

#ifdef __cplusplus
}
#endif

#endif /* TAVO_CONDUCTOR_H_ */
