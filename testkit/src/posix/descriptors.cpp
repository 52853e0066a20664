/*
 * Forwards each descriptor operation to a single POSIX call.
 */
#include "../descriptors.h"

#include <fcntl.h>
#include <unistd.h>

namespace tavo::testkit::descriptors {

int duplicate(int fd) { return ::dup(fd); }

bool redirect(int from, int to) { return ::dup2(from, to) == to; }

void close(int fd) { ::close(fd); }

int create_new(const std::filesystem::path &path) {
    // dup2 does not copy O_CLOEXEC, so children inherit the redirected descriptor but not this
    // one.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

}  // namespace tavo::testkit::descriptors
