#include "tavo/utils/tavo_core_config.h"

#include <cstdio>

#include "tavo/utils/tavo_share/impl/os_file_io.h"

namespace tavo::utils {

bool read_text_file(const char *path, std::string &text) {
    text.clear();
    // A directory opens for reading on some systems and fails only at the
    // first read; a failed read must not surface as the run-time library's
    // own exception.
    std::FILE *f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) text.clear();
    return ok;
}

void load_core_config(nlohmann::json &config) {
    std::string text;
    if (!read_text_file(kTavoOsCoreConfigPath, text)) {
        config = nullptr;
        return;
    }
    config = nlohmann::json::parse(text, nullptr, true, false);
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
