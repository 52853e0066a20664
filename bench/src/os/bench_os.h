// The few operating-system services the benchmark needs beyond the hub
// core's own seam (files, mappings, locks, clock): starting child programs
// with their output in files, waiting for them with a limit, ending them,
// and finding the directory of the running program. os/posix/ and os/win/
// implement them; nothing above this header includes a system header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavo::bench {

// A child program started in a working directory, its standard output and
// error written to the given files, and, when cpu is 0 or more, bound to that
// logical processor. The destructor ends a child that still runs, so no
// helper outlives the benchmark.
class Child {
public:
    Child(const std::string &exe, const std::vector<std::string> &args, const std::string &cwd,
          const std::string &out_path, const std::string &err_path, int cpu = -1);
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const;
    // True once the child has ended; its exit code is then in exit_code().
    bool finished();
    // Waits up to timeout_ms; false when the child still runs.
    bool wait(int timeout_ms);
    // Ends the child (and whatever it started in its own group) and reaps it.
    void kill();
    int exit_code() const;
    uint32_t pid() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Directory of the running executable, without a trailing separator.
std::string program_dir();
// The executable name as the system spells it (".exe" added on Windows).
std::string exe_name(const std::string &base);
// Number of logical processors, 0 when unknown.
int cpu_count();
// "linux" or "windows".
const char *os_name();

}  // namespace tavo::bench
