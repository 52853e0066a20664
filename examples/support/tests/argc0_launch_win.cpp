// Test helper: tavo-argc0 <program> runs the program with no arguments at
// all, not even its own name, with this helper's standard streams and
// environment, and exits with the program's exit code (125 when it cannot be
// started).
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavo-argc0 <program>\n");
        return 2;
    }
    std::string app = argv[1];
    // An empty command line: the C library of the child then finds no
    // program name to parse.
    char cmdline[1] = {0};
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(app.c_str(), cmdline, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &pi)) {
        std::fprintf(stderr, "tavo-argc0: cannot start %s (error %lu)\n", app.c_str(),
                     (unsigned long)GetLastError());
        return 125;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 125;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return int(code);
}
