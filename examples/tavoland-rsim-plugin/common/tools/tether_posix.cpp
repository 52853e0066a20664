// tavo-rsim-tether: runs an outside program of a plug-in so that it, and
// whatever it starts, cannot outlive the host process.
//
//     tavo-rsim-tether PROGRAM ARGV0 [ARGUMENTS...]
//
// PROGRAM is given by its full path; it gets ARGV0 and the arguments as its
// own argument vector.
//
// The plug-in starts this program as the leader of a new process group, with
// the read end of the host's tie pipe as descriptor 3; the host keeps the
// write end open for its whole life and writes nothing. The tether starts
// PROGRAM in its group and waits for either: PROGRAM ends, and the tether
// ends with PROGRAM's status; or the pipe reports its end (the host is gone,
// however it ended, since the system closes a dead process's descriptors),
// and the tether kills its whole group, itself included.
//
// A pipe rather than PR_SET_PDEATHSIG: the death signal follows the thread
// that started the process, not the host process, and reaches only the one
// process it is set on, not what that process starts. The waits block on
// both ends at once, so the tether uses no time while it waits.

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kTieDescriptor = 3;
// Without pidfd_open (kernels before 5.3), how often the end of PROGRAM is
// looked for.
constexpr int kFallbackPollMs = 200;

[[noreturn]] void end_group() {
    kill(-getpgrp(), SIGKILL);
    _exit(137);
}

[[noreturn]] void end_like(int status) {
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        signal(sig, SIG_DFL);
        kill(getpid(), sig);
        _exit(128 + sig);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// True when the host's end of the tie is gone.
bool tie_broken(const pollfd &p) { return (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLIN)); }

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "Usage: tavo-rsim-tether PROGRAM-BY-FULL-PATH ARGV0 [ARGUMENTS...]\n"
            "Runs an outside program of a road-simulator plug-in so that it, and whatever\n"
            "it starts, ends with the host: the plug-in starts it with the host's end of\n"
            "a pipe as descriptor 3. Not for running by hand.\n");
        return 0;
    }
    if (argc < 3 || argv[1][0] != '/') {
        std::fprintf(stderr, "usage: tavo-rsim-tether PROGRAM-BY-FULL-PATH ARGV0 [ARGUMENTS...]\n");
        return 2;
    }
    // The host may have gone before this started.
    pollfd first{kTieDescriptor, POLLIN, 0};
    if (poll(&first, 1, 0) < 0 || tie_broken(first)) {
        std::fprintf(stderr, "tavo-rsim-tether: the host is gone; %s not started\n", argv[1]);
        return 1;
    }

    pid_t child = fork();
    if (child < 0) {
        std::perror("tavo-rsim-tether: fork");
        return 1;
    }
    if (child == 0) {
        close(kTieDescriptor);
        execv(argv[1], argv + 2);
        std::fprintf(stderr, "tavo-rsim-tether: cannot run %s\n", argv[1]);
        _exit(127);
    }

    int pidfd = int(syscall(SYS_pidfd_open, child, 0));
    for (;;) {
        pollfd p[2] = {{kTieDescriptor, POLLIN, 0}, {pidfd, POLLIN, 0}};
        int n = poll(p, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? -1 : kFallbackPollMs);
        if (n < 0 && errno != EINTR) end_group();
        if (n > 0 && tie_broken(p[0])) end_group();
        int status = 0;
        pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child) end_like(status);
        if (r < 0 && errno != EINTR) end_group();
    }
}
