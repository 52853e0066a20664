// POSIX side of the process trees.
//
// The starter may be multi-threaded, so processes are made with posix_spawn, which
// also reports a program that cannot be executed as a failed creation, as
// CreateProcessW does. Every process leads a new process group: ending the
// group ends the program together with everything it has started and not
// moved elsewhere. The ends are SIGKILL, as TerminateProcess cannot be
// caught either.
//
// Handles are not inherited, as on Windows: the child gets the standard
// input, output and error and nothing else of the host's descriptors.
//
// A Windows job object ends its processes when the host goes; here each
// program is started through a tether, a helper beside the module this code
// is linked into, which watches the read end of a pipe whose write end only
// the host holds, and ends the program's whole group when the host is gone. The program is looked
// up to its full path here, so a missing one still fails the creation; the tether then leads the
// group and is the process the record holds.
//
// Command lines arrive in the Windows form (process.h says how they are read
// here). The host reaps its own child when the record is waited for or
// terminated; a record closed while its process still runs leaves the
// process running, as closing a Windows handle does.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <mutex>
#include <string>
#include <vector>

#include "tavo_os/os.h"
#include "tavo_os/process.h"

extern char **environ;

namespace tavo::os {

namespace {

const std::wstring kCommandProcessor = L"cmd.exe /k ";

std::string with_slashes(std::string s) {
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

bool starts_with_command_processor(const std::wstring &line) {
    if (line.size() < kCommandProcessor.size()) return false;
    for (size_t i = 0; i < kCommandProcessor.size(); ++i)
        if (wchar_t(std::towlower(wint_t(line[i]))) != kCommandProcessor[i]) return false;
    return true;
}

std::vector<std::string> words_of(const std::wstring &command_line) {
    std::wstring line = command_line;
    if (starts_with_command_processor(line)) line.erase(0, kCommandProcessor.size());
    std::vector<std::string> words;
    std::string text = narrow(line), word;
    for (char c : text) {
        if (c == ' ') {
            if (!word.empty()) words.push_back(with_slashes(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(with_slashes(word));
    return words;
}

// The entries of a Windows environment block, values with '/' for '\'.
std::vector<std::string> entries_of(const char *block, size_t size) {
    std::vector<std::string> entries;
    size_t i = 0;
    while (i < size && block[i] != '\0') {
        size_t end = i;
        while (end < size && block[end] != '\0') ++end;
        std::string entry(block + i, end - i);
        size_t eq = entry.find('=');
        if (eq != std::string::npos)
            entry = entry.substr(0, eq + 1) + with_slashes(entry.substr(eq + 1));
        entries.push_back(entry);
        i = end + 1;
    }
    return entries;
}

std::vector<char *> pointers_to(std::vector<std::string> &strings) {
    std::vector<char *> p;
    for (std::string &s : strings) p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

std::string block_of(const std::vector<std::string> &entries) {
    std::string block;
    for (const std::string &e : entries) {
        block += e;
        block += '\0';
    }
    block += '\0';
    return block;
}

std::wstring joined(const std::vector<std::string> &words) {
    std::string line;
    for (const std::string &w : words) line += (line.empty() ? "" : " ") + w;
    return widen(line);
}

constexpr int kTieDescriptor = 3;

bool is_executable_file(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program's full path: a name without '/' searched on the host's PATH,
// as posix_spawnp would; else taken from the current directory. Empty, with
// errno set, when there is no such executable file.
std::string full_path_of(const std::string &program) {
    if (program.find('/') != std::string::npos) {
        std::string path = program;
        if (path[0] != '/') {
            char cwd[4096];
            if (!getcwd(cwd, sizeof cwd)) return "";
            path = std::string(cwd) + "/" + path;
        }
        if (is_executable_file(path)) return path;
        errno = ENOENT;
        return "";
    }
    const char *search = std::getenv("PATH");
    std::string dirs = search ? search : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        std::string path = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (is_executable_file(path)) return path[0] == '/' ? path : full_path_of(path);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    errno = ENOENT;
    return "";
}

// The tie of every program to the host: the pipe (the write end is never
// written) and the tether beside this library. Made once per load of the
// module this code is linked into; the tether is "" when it is not there.
//
// A plug-in library is loaded and unloaded many times in one host, and each
// load makes its own tie, so the unload gives the pipe back. Only the
// tethers still running hold the read end, and a pipe's write end reports
// an error once no reader is left: while one is, the write end stays open,
// so that a program nobody ended outlives the unload as it does on Windows,
// where its job handle is kept.
struct Tie {
    int read_end = -1;
    int write_end = -1;
    std::string tether;

    ~Tie() {
        if (read_end >= 0) close(read_end);
        if (write_end < 0) return;
        pollfd p{write_end, 0, 0};
        if (poll(&p, 1, 0) == 1 && (p.revents & POLLERR)) close(write_end);
    }
};

const Tie &tie(const char *tether_name) {
    static Tie t;
    static std::once_flag once;
    std::call_once(once, [tether_name] {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            std::perror("outside programs are not tied to the host: pipe");
            return;
        }
        t.read_end = fds[0];
        t.write_end = fds[1];
        Dl_info info{};
        std::string dir;
        if (dladdr(reinterpret_cast<void *>(&tie), &info) && info.dli_fname) {
            dir = info.dli_fname;
            size_t slash = dir.rfind('/');
            dir = slash == std::string::npos ? "." : dir.substr(0, slash);
        }
        std::string tether = full_path_of(dir + "/" + tether_name);
        if (tether.empty())
            std::fprintf(stderr,
                         "%s is not beside the plug-in; outside programs are not tied to the "
                         "host\n",
                         tether_name);
        else
            t.tether = tether;
    });
    return t;
}

void reap(ProcessTree *info, int options) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_t(info->process_id), &status, options);
    } while (r < 0 && errno == EINTR);
    // Reaped now, or not our child to reap (someone else waited for it).
    if (r == pid_t(info->process_id) || (r < 0 && errno == ECHILD)) info->ended = true;
}

}  // namespace

void set_refused_error() { errno = EACCES; }

bool start_tree(const std::wstring &command_line, const char *environment, size_t environment_size,
                const char *tether, ProcessTree *info, StartedTree *started) {
    *info = ProcessTree{};
    std::vector<std::string> words = words_of(command_line);
    if (words.empty()) {
        errno = ENOENT;
        return false;
    }
    const std::string program = full_path_of(words[0]);
    if (program.empty()) return false;
    std::vector<std::string> entries;
    if (environment) entries = entries_of(environment, environment_size);
    const Tie &t = tie(tether);
    const bool tied = !t.tether.empty();
    std::vector<std::string> spawned = words;
    if (tied) spawned.insert(spawned.begin(), {t.tether, program});
    std::vector<char *> argv = pointers_to(spawned);
    std::vector<char *> envp = pointers_to(entries);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (tied) posix_spawn_file_actions_adddup2(&actions, t.read_end, kTieDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, tied ? kTieDescriptor + 1 : 3);

    pid_t pid = -1;
    char **env = environment ? envp.data() : environ;
    const std::string &file = tied ? t.tether : program;
    int r = posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (r != 0) {
        errno = r;
        return false;
    }
    info->process_id = uint32_t(pid);
    info->thread_id = uint32_t(pid);
    if (started) {
        started->program_named = true;
        started->program = widen(words[0]);
        started->command_line = joined(words);
        started->own_environment = environment != nullptr;
        started->environment = environment ? block_of(entries) : std::string();
    }
    return true;
}

void wait_tree(ProcessTree *info) {
    if (info->Empty() || info->ended) return;
    reap(info, 0);
}

void end_tree(ProcessTree *info, uint32_t) {
    if (info->Empty()) return;
    if (!info->ended) {
        // The group first, then the process itself in case it left it; the
        // process is not reaped yet, so its id still names it.
        kill(-pid_t(info->process_id), SIGKILL);
        kill(pid_t(info->process_id), SIGKILL);
        reap(info, 0);
    }
    info->ended = true;
}

void close_tree(ProcessTree *info) {
    if (info->Empty()) return;
    // A process that has ended meanwhile is reaped; one still running goes on.
    if (!info->ended) reap(info, WNOHANG);
    *info = ProcessTree{};
}

}  // namespace tavo::os
