// What quilletrun needs of the operating system: the directory of its own
// executable and a library mapped from a full path, with its exports. One
// implementation per system under posix/ and win/; paths are UTF-8.
#pragma once

#include <string>

namespace quilletrun {

// Directory of the running executable, without a trailing separator; empty
// when it cannot be found.
std::string os_executable_dir();

// dir joined with the file name of the reader library on this system
// (libquillet.so beside quilletrun, quillet.dll beside quilletrun.exe).
std::string os_reader_library_path(const std::string &dir);

// A mapped library; opaque to callers.
struct OsModule;

// Maps the library at exactly this path, never one found through a search
// order. Null on failure, with a one-line reason in error.
OsModule *os_module_load(const std::string &path, std::string &error);

// Address of the export name; null when the library has none, with a
// one-line reason in error.
void *os_module_symbol(OsModule *module, const char *name, std::string &error);

}  // namespace quilletrun
