#include "../descriptors.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace tavo::testkit::descriptors {

int duplicate(int fd) { return ::_dup(fd); }

bool redirect(int from, int to) { return ::_dup2(from, to) == 0; }

void close(int fd) { ::_close(fd); }

// A descriptor takes its text or binary mode along through _dup2: with a
// binary file behind it, "\n" reaches the file as written.
int create_new(const std::filesystem::path &path) {
    return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

}  // namespace tavo::testkit::descriptors
