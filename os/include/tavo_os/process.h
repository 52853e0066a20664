// A child program started from its full path with a list of arguments, its
// standard input empty and its standard output and error in files, ended on
// demand together with what it has started. src/posix and src/win implement
// it.
//
// On POSIX the child leads a process group of its own and kill() ends the
// group. On Windows the arguments are quoted into one command line as the
// C runtime splits it again; with end_with_parent the child runs in a job
// object, which kill() ends as a whole.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavo::os {

struct ChildOptions {
    std::string cwd;                         // empty: the caller's
    std::string out_path, err_path;          // files made anew for the output
    std::map<std::string, std::string> env;  // added to the inherited environment
    bool replace_env = false;                // use only env
    int cpu = -1;                            // 0 or more: bound to that processor
    // The child, and on Windows whatever it starts, also dies when this
    // process does: for helpers that spin and must not keep a core busy
    // after a killed parent. On Linux this is tied to the thread that starts
    // the child.
    bool end_with_parent = false;
};

class Child {
public:
    Child(const std::string &exe, const std::vector<std::string> &args, const ChildOptions &opt);
    // Ends a child that still runs.
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const;
    // True once the child has ended; its exit code is then in exit_code().
    bool finished();
    // Waits up to timeout_ms; false when the child still runs.
    bool wait(int timeout_ms);
    // Ends the child with what it started and reaps it; its exit code is then
    // 137 on Windows, 128 + the signal on POSIX.
    void kill();
    // -1 until the child has ended.
    int exit_code() const;
    uint32_t pid() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A process started from a command line in the Windows form, ended together
// with every process it has started, for programs that start outside
// programs as a Windows host would. On Windows the process goes into a job
// object that kills its processes when it is terminated or closed; on POSIX
// it leads a process group of its own, and the group is ended. Neither
// outlives the starting process: the job object goes with its handles, and
// on POSIX a tether program ends the group when the starter is gone.
//
// Command lines: words separated by spaces, paths with '\', "cmd.exe /k "
// in front of a program that the command processor runs. On Windows
// "cmd.exe" is started from the system directory by its full path (never
// found by the search of the current directory); the command line is passed
// as it stands. POSIX has no command processor: the program is started
// directly, "cmd.exe /k " dropped, the words split at spaces and '\' turned
// into '/', in the command line and in the values of the environment block
// alike; a program named without a '/' is searched on PATH.
struct ProcessTree {
    void *process = nullptr;  // process handle (Windows)
    void *thread = nullptr;   // handle of its first thread (Windows)
    uint32_t process_id = 0;
    uint32_t thread_id = 0;
    void *tree = nullptr;  // job object of the process tree (Windows)
    bool ended = false;    // waited for or terminated (POSIX: reaped)

    bool Empty() const { return process == nullptr && process_id == 0; }
};

// What the system was given for a started tree, for whoever watches.
struct StartedTree {
    bool program_named = false;  // false: the program the command line names
    std::wstring program;
    std::wstring command_line;
    bool own_environment = false;  // false: the starter's environment
    std::string environment;       // the block the process got
};

// Starts a tree from a command line with no handle inheritance, in the
// caller's current directory. environment: null for the caller's own, else
// an 8-bit block of NUL-ended "NAME=value" entries followed by one more
// NUL, environment_size bytes in all. tether: the file name of the tether
// program beside the module this code is linked into (POSIX only). False,
// with info left empty and the system's last error set, when the process
// cannot be created.
bool start_tree(const std::wstring &command_line, const char *environment, size_t environment_size,
                const char *tether, ProcessTree *info, StartedTree *started);
// Sets the system's last error as a creation that is not allowed does.
void set_refused_error();
// Waits without a time limit until the process has ended.
void wait_tree(ProcessTree *info);
// Ends the process and every process it has started; exit_code becomes the
// process's exit code where the system lets the caller choose it.
void end_tree(ProcessTree *info, uint32_t exit_code);
// Gives the record's handles back and empties it; a process still running
// goes on (on Windows, without the job's handle, the tree ends).
void close_tree(ProcessTree *info);

}  // namespace tavo::os
