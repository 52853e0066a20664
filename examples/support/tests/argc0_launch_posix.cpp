// Test helper: tavo-argc0 <program> runs the program with no arguments at
// all, not even its own name, with this helper's standard streams and
// environment, and exits with the program's exit code (125 when it cannot be
// started).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char **environ;

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavo-argc0 <program>\n");
        return 2;
    }
    char *empty[] = {nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        execve(argv[1], empty, environ);
        _exit(125);
    }
    if (pid < 0) return 125;
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return 125;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}
