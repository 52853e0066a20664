// The few C runtime descriptor calls that output capture needs; the POSIX
// runtime has them in <unistd.h>, the Windows one under other names in
// <io.h>. One implementation per system in posix/ and win/.
#pragma once

#include <filesystem>

namespace tavo::testkit::descriptors {

constexpr int kStdout = 1;
constexpr int kStderr = 2;

// A second descriptor for what fd refers to; -1 on failure.
int duplicate(int fd);
// Makes `to` refer to what `from` refers to.
bool redirect(int from, int to);
void close(int fd);
// A new file opened for writing in binary mode, so that nothing rewrites
// line ends on the way; -1 when the file exists already or cannot be made.
int create_new(const std::filesystem::path &path);

}  // namespace tavo::testkit::descriptors
