// DronePduReader: registers the asset "Reader" and prints the drone's pose
// on every 3 ms step of its simulated time, as fast as the world clock
// allows. The registration keeps the address of the object's callback
// table, so the object must outlive the whole run.
#pragma once

#include "quillet/dll_class.h"
#include "tavo_asset.h"

class DronePduReader final : public dll_class {
public:
    DronePduReader() noexcept;

#ifdef QUILLET_RUN_TAKES_PATH
    int run(const char *config_path) override;
#else
    int run(int argc, char **argv) override;
#endif

private:
    int register_and_start(const char *config_path);

    tavo_asset_callbacks callbacks_;
};
