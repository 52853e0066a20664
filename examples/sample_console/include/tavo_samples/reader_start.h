// Registration as the asset "Reader" in the controller role and the run of
// the asset start, as the controller sample and the drone pose readers do it.
#pragma once

#include <cstdint>

#include "tavo_asset.h"
#include "tavo_samples/console.h"

namespace tavo::samples {

// 1 when the registration fails (after its line), else 0 after the start's
// result line.
inline int register_reader_and_start(const char *config_path,
                                     const tavo_asset_callbacks *callbacks, int64_t step_usec) {
    int r = tavo_asset_register("Reader", config_path, callbacks, step_usec,
                                TAVO_ASSET_MODEL_CONTROLLER);
    if (r != 0) {
        console_printf("ERORR: tavo_asset_register() returns %d.", r);
        return 1;
    }
    r = tavo_asset_start();
    console_printf("INFO: tavo_asset_start() returns %d\n", r);
    return 0;
}

}  // namespace tavo::samples
