// Registration as the asset "Reader" in the controller role and the run of
// the asset start, as the controller sample and the drone pose readers do it.
#pragma once

#include <cerrno>
#include <cstdint>

#include "tavo_asset.h"
#include "tavo_samples/console.h"

namespace tavo::samples {

// 1 when the registration fails (after its line) or the run failed (a start
// result other than 0 and the stop's 4), else 0; the start's result line
// comes first.
inline int register_reader_and_start(const char *config_path, const tavo_asset_callbacks *callbacks,
                                     int64_t step_usec) {
    int r = tavo_asset_register("Reader", config_path, callbacks, step_usec,
                                TAVO_ASSET_MODEL_CONTROLLER);
    if (r != 0) {
        console_printf("ERORR: tavo_asset_register() returns %d.\n", r);
        return 1;
    }
    r = tavo_asset_start();
    console_printf("INFO: tavo_asset_start() returns %d\n", r);
    return (r == 0 || r == EINTR) ? 0 : 1;
}

}  // namespace tavo::samples
