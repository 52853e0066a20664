// Capture of this process's own output by pointing descriptor 1 or 2 at a
// temporary file. Redirecting the descriptor rather than a stream buffer is
// what catches every writer at once: printf, std::cout, other threads, and
// children started meanwhile.
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "descriptors.h"
#include "tavo_testkit/testkit.h"

namespace fs = std::filesystem;

namespace tavo::testkit {

namespace {

// Writers that buffer in front of the descriptors; what they hold must land
// on the side of the switch it was written on.
void flush_writers() {
    std::cout.flush();
    std::clog.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

fs::path capture_file_name() {
    static std::atomic<unsigned> seq{0};
    static const unsigned tag = std::random_device{}();
    std::ostringstream name;
    name << "tavo-capture-" << std::hex << tag << "-" << seq++ << ".txt";
    return fs::temp_directory_path() / name.str();
}

}  // namespace

struct OutputCapture::Stream {
    Stream(int fd, std::FILE *file) : fd(fd), file(file) {
        // The name is new to this process; another process may hold it.
        int target = -1;
        for (int attempt = 0; attempt < 16 && target < 0; ++attempt) {
            path = capture_file_name();
            target = descriptors::create_new(path);
        }
        if (target < 0) {
            ADD_FAILURE() << "output capture: cannot create a file in " << path.parent_path();
            return;
        }
        saved = descriptors::duplicate(fd);
        if (saved >= 0 && !descriptors::redirect(target, fd)) {
            descriptors::close(saved);
            saved = -1;
        }
        descriptors::close(target);
        if (saved < 0) ADD_FAILURE() << "output capture: cannot redirect descriptor " << fd;
    }

    // Puts the descriptor back, then reads and removes the file.
    void end() {
        if (saved >= 0) {
            descriptors::redirect(saved, fd);
            descriptors::close(saved);
            saved = -1;
        }
        if (path.empty()) return;
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        text = ss.str();
        in.close();
        std::error_code ec;
        fs::remove(path, ec);
    }

    void pass_on() const {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fflush(file);
    }

    int fd;
    std::FILE *file;
    fs::path path;
    int saved = -1;
    std::string text;
};

OutputCapture::OutputCapture(Streams streams) : failed_before_(::testing::Test::HasFailure()) {
    flush_writers();
    if (streams & kOut) out_ = std::make_unique<Stream>(descriptors::kStdout, stdout);
    if (streams & kErr) err_ = std::make_unique<Stream>(descriptors::kStderr, stderr);
}

OutputCapture::~OutputCapture() { end(); }

void OutputCapture::end() {
    if (ended_) return;
    ended_ = true;
    flush_writers();
    if (out_) out_->end();
    if (err_) err_->end();
    if (!failed_before_ && ::testing::Test::HasFailure()) {
        if (out_) out_->pass_on();
        if (err_) err_->pass_on();
    }
}

std::string OutputCapture::out() {
    end();
    return out_ ? out_->text : std::string();
}

std::string OutputCapture::err() {
    end();
    return err_ ? err_->text : std::string();
}

}  // namespace tavo::testkit
