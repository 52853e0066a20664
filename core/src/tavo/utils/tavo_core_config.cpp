#include "tavo/utils/tavo_core_config.h"

#include <cstdio>
#include <fstream>

namespace tavo::utils {

void load_core_config(nlohmann::json &config) {
    std::ifstream in(TAVO_CORE_CONFIG_PATH);
    if (!in.is_open()) {
        config = nullptr;
        return;
    }
    config = nlohmann::json::parse(in, nullptr, true, false);
}

std::string core_file_path(const char *file_format, unsigned key, const char *fallback_format) {
    nlohmann::json config;
    load_core_config(config);
    char buf[4096];
    if (config.is_null()) {
        std::snprintf(buf, sizeof(buf), fallback_format, key);
    } else {
        std::string dir = config["core_mmap_path"].get<std::string>();
        std::snprintf(buf, sizeof(buf), file_format, dir.c_str(), key);
    }
    return buf;
}

}  // namespace tavo::utils
