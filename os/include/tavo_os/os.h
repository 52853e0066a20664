// The operating-system services of everything outside the hub core: shared
// libraries, the running program's own place, process ids, sleeping and the
// text form of paths. src/posix and src/win implement them; nothing that
// includes this header needs a system header of its own. The core keeps its
// own seam and does not use this one.
//
// Paths and names are UTF-8 on every system.
#pragma once

#include <cstdint>
#include <string>

namespace tavo::os {

// A mapped shared library; opaque to callers.
struct Library;

// Maps a shared library, binding all of it at once so that a missing
// dependency fails here rather than at a first call, and keeping its symbols
// to itself. A path with a directory in it is taken as it stands (relative
// ones from the working directory); a bare file name is the file of that
// name beside the running program. Neither is ever looked up through the
// system's search order, so no library planted in the working directory or
// on a search path can stand in for the one meant. Null on failure, with a
// one-line reason in error.
Library *library_open(const std::string &path, std::string &error);
// Address of the export name; null when the library has none, with a
// one-line reason in *error when error is given.
void *library_symbol(Library *library, const char *name, std::string *error = nullptr);
// Unmaps the library; null is ignored.
void library_close(Library *library);

// The module (program or shared library) whose code or data holds address.
const void *module_of(const void *address);
// Keeps the module holding address mapped until the process ends, whatever
// unloads it: for a thread that runs the module's code and cannot be stopped.
void keep_module_loaded(const void *address);

// A path given in the Windows form (parts separated by backslashes) as this
// system writes it.
std::string native_path(const std::string &windows_path);

// Directory of the running program in the system's own spelling, without a
// trailing separator; empty when the system does not say.
std::string executable_dir();
// dir and name joined with the system's separator, unless dir ends in one.
std::string join_path(const std::string &dir, const std::string &name);
// base as the system names a program ("x.exe") and a shared library
// ("libx.so", "x.dll").
std::string executable_file_name(const std::string &base);
std::string library_file_name(const std::string &base);

uint32_t current_process_id();
// Whether a process of that id exists and has not ended (a process that has
// ended but not been waited for counts as ended).
bool process_running(uint32_t pid);

void sleep_ms(uint32_t milliseconds);

// Standard output written out at each end of line. The Windows C library
// treats line buffering as full buffering and unbuffered output writes
// character by character, so there the stream keeps its buffer and the
// caller flushes it.
void stdout_line_buffered();

// Number of logical processors, 0 when unknown.
int cpu_count();
// "linux" or "windows".
const char *system_name();

// The whole content of a file, read as bytes; empty when it cannot be read.
std::string read_file(const std::string &path);
// Writes text as the whole content of a file; false when it cannot.
bool write_file(const std::string &path, const std::string &text);

// UTF-8 to wide text and back: UTF-16 where wchar_t has 16 bits (Windows),
// UTF-32 elsewhere. A byte that starts no valid sequence becomes U+FFFD.
std::wstring widen(const std::string &utf8);
std::string narrow(const std::wstring &wide);

}  // namespace tavo::os
