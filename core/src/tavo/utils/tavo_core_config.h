// The hub configuration, read anew on every call so that every process of a
// simulation sees the file as it is now.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tavo/utils/tavo_text_file.h"

namespace tavo::utils {

// Parses the configuration file into config; JSON null when the file cannot be
// opened or read (a directory among others, on every system alike). A file
// that is not valid JSON, an empty one too, raises the JSON library's parse
// error.
void load_core_config(nlohmann::json &config);

// "<core_mmap_path>/<file>", or "./<fallback>" when there is no configuration
// file. Raises the library's type error when core_mmap_path is missing or is
// not a string. Cut at 4095 characters.
std::string core_file_path(const char *file_format, unsigned key, const char *fallback_format);

}  // namespace tavo::utils
