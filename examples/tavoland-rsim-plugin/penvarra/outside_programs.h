// The programs and files outside the plug-in, fixed relative to the host's
// working directory, as the command lines and the environment block that
// start them. The texts are those of Windows; the OS layer reads them for
// the system it runs on (os_process.h).
#pragma once

#include <cstddef>

namespace penvarra {

// The drone simulator, through the command processor, which keeps running
// after the simulator ends.
inline constexpr wchar_t kSimulatorCommandLine[] = L"cmd.exe /k .\\tavoland_bin\\tavo-skyrig-rsim";
// The start command, waited for.
inline constexpr wchar_t kStartCommandLine[] = L".\\tavoland_bin\\tavo-cmd start";
// The remote-control script, run by the Python interpreter that the command
// processor finds.
inline constexpr wchar_t kScriptCommandLine[] =
    L"cmd.exe /k python .\\tavoland_bin\\rc.py .\\tavoland_bin\\config_api\\custom.json";

// The drone simulator's whole environment: these three entries, each ended
// by a NUL, and one more NUL after the last.
inline constexpr char kSimulatorEnvironment[] =
    "TAVO_CUSTOM_JSON_PATH=.\\tavoland_bin\\config_api\\custom.json\0"
    "DRONE_CONFIG_PATH=.\\tavoland_bin\\config_api\0"
    "TAVO_CONFIG_PATH=.\\tavoland_bin\\config_api\\cpp_core_config.json\0";
// The literal's own terminating NUL is the block's last.
inline constexpr size_t kSimulatorEnvironmentSize = sizeof kSimulatorEnvironment;
static_assert(kSimulatorEnvironmentSize == 169, "169-byte environment block");

// The plug-in asset's robots configuration.
inline constexpr char kReaderConfigPath[] = ".\\tavoland_bin\\config_api\\custom_reader.json";

}  // namespace penvarra
