// Child processes for multi-process tests, started through the platform
// library; output goes to files so a test can read what the child printed so
// far.
#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tavo_testkit/testkit.h"

#include "tavo_os/os.h"
#include "tavo_os/process.h"

namespace fs = std::filesystem;

namespace tavo::testkit {

// The process id separates concurrent test processes and seq separates calls within one. As seq
// counts calls, the first child gets "-0.out" and "-1.err".
static std::string temp_output_path(const char *tag) {
    static std::atomic<int> seq{0};
    std::ostringstream ss;
    ss << "tavo-proc-" << os::current_process_id();
    ss << "-" << seq++ << "." << tag;
    return (fs::temp_directory_path() / ss.str()).generic_string();
}

// Keeps the platform library's types out of the public header.
struct Process::Impl {
    std::unique_ptr<os::Child> child;
};

Process::Process(const std::string &exe, const std::vector<std::string> &args)
    : Process(exe, args, Options{}) {}

Process::Process(const std::string &exe, const std::vector<std::string> &args, const Options &opt)
    : impl_(new Impl) {
    out_path_ = temp_output_path("out");
    err_path_ = temp_output_path("err");
    os::ChildOptions child;
    child.cwd = opt.cwd;
    child.out_path = out_path_;
    child.err_path = err_path_;
    child.env = opt.env;
    child.replace_env = opt.replace_env;
    impl_->child = std::make_unique<os::Child>(exe, args, child);
}

// The child goes first, so that it no longer writes to the files when they are removed. Removal
// errors are ignored, since a destructor has nobody to report them to.
Process::~Process() {
    impl_->child.reset();
    std::error_code ec;
    fs::remove(out_path_, ec);
    fs::remove(err_path_, ec);
}

bool Process::started() const { return impl_->child->started(); }

bool Process::running() { return impl_->child->started() && !impl_->child->finished(); }

// A child that never started is not waited for: the result then has timed_out false and whatever
// exit code the child object reports. Output is read last, so it includes what was printed up to
// the exit.
ProcessResult Process::wait(int timeout_ms) {
    ProcessResult r;
    if (impl_->child->started() && !impl_->child->wait(timeout_ms)) {
        r.timed_out = true;
        kill();
    }
    r.exit_code = impl_->child->exit_code();
    r.out = out_so_far();
    r.err = err_so_far();
    return r;
}

void Process::kill() { impl_->child->kill(); }

uint32_t Process::pid() const { return impl_->child->pid(); }

bool process_running(uint32_t pid) { return os::process_running(pid); }

std::string Process::out_so_far() const { return read_file(out_path_); }
std::string Process::err_so_far() const { return read_file(err_path_); }

// Rereads the whole file on each poll and does not watch the child, so one that exits without
// printing text still costs the full time-out.
bool Process::wait_for_output(const std::string &text, int timeout_ms) const {
    return wait_until([&] { return out_so_far().find(text) != std::string::npos; }, timeout_ms);
}

}  // namespace tavo::testkit
