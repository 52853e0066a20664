// Reading a whole small file, such as a configuration, without the run-time
// library's exceptions: the same answer on every system for a missing file,
// a directory or a failed read.
#pragma once

#include <string>

namespace tavo::utils {

// The whole content of a file; false when it cannot be opened or its reading
// fails, as for a directory.
bool read_text_file(const char *path, std::string &text);

}  // namespace tavo::utils
