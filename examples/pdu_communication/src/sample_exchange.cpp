#include "sample_exchange.h"

#include <cerrno>

#include "tavo/utils/tavo_clock.h"
#include "tavo_samples/console.h"

namespace tavo::samples {

int sample_manual_loop(const SampleRole &role) {
    console_printf("INFO: on_manual_timing_control enter\n");
    double k = 0.0;
    int end = 0;
    SamplePdu in{};  // keeps the last record read; zeros before the first read
    while (end == 0) {
        SamplePdu out{};
        for (int i = 0; i < 3; ++i) out.value[i] = k + role.write_base + 1.0 + i;
        int r = tavo_asset_pdu_write(kSampleRobot, role.write_channel, &out, sizeof(out));
        if (r != 0) console_printf("ERROR: tavo_asset_pdu_write erro: %d\n", r);

        end = tavo_asset_sim_sleep(1000);
        if (end != 0) break;

        r = tavo_asset_pdu_read(kSampleRobot, role.read_channel, &in, sizeof(in));
        if (r != 0) console_printf("ERROR: tavo_asset_pdu_read erro: %d\n", r);
        unsigned long long t = tavo_asset_world_time();
        console_printf("%llu: %s data(%f, %f, %f)\n", t, role.label, in.value[0], in.value[1],
                       in.value[2]);

        end = tavo_asset_sim_sleep(1000);
        tavo_usleep(1000000);
        k += 1.0;
    }
    console_printf("INFO: on_manual_timing_control exit\n");
    // The stop and reset of the simulation end the loop normally; any other
    // result is a run that failed, and becomes the start's result.
    return end == EINTR ? 0 : end;
}

}  // namespace tavo::samples
