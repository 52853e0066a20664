/*
 * Provides the time stamps and the mapped mailbox. Creating and opening share one routine: the
 * creator writes a full page, maps it, clears the record and stores the magic number last, while
 * an opener accepts the file only if that number is there. Each failure path closes the handle and
 * resets it, so the destructor does not close it twice.
 */
#include "bench_shared.h"

#include <cstdio>
#include <cstring>

#include "bench_util.h"

namespace tavo::bench {

int64_t now_ns() {
    int64_t c = tavo_os_perf_counter();
    int64_t f = tavo_os_perf_frequency();
    // Whole seconds and the rest are converted apart, because c times 1e9 would overflow 64 bits
    // beyond about 9.2e9 ticks. With f = 10000000, c = 25000000 gives 2 s plus 500000000 ns.
    return (c / f) * 1000000000LL + (c % f) * 1000000000LL / f;
}

MailboxFile::~MailboxFile() {
    if (file_.handle != TAVO_OS_INVALID_HANDLE) win_close(&file_);
}

Mailbox *MailboxFile::create(const std::string &dir) { return map(dir + "/" + kMailboxFile, true); }

Mailbox *MailboxFile::open_in_cwd() { return map(kMailboxFile, false); }

Mailbox *MailboxFile::map(const std::string &path, bool create) {
    // A whole page, so the record never reaches past the mapped view.
    constexpr int32_t kFileSize = 4096;
    static_assert(sizeof(Mailbox) <= size_t(kFileSize), "the mailbox outgrew its file");
    // Made here rather than through the core's create, which reports every
    // file it makes on standard output, between the table's lines.
    if (create && !write_text(path, std::string(size_t(kFileSize), '\0'))) {
        std::fprintf(stderr, "tavo_bench: cannot create %s\n", path.c_str());
        return nullptr;
    }
    file_ = TavoOsFile{};
    int r = win_open_rw(path.c_str(), &file_);
    if (r != 0 || file_.size < kFileSize) {
        std::fprintf(stderr, "tavo_bench: cannot %s %s\n", create ? "create" : "open",
                     path.c_str());
        if (file_.handle != TAVO_OS_INVALID_HANDLE) win_close(&file_);
        file_ = TavoOsFile{};
        return nullptr;
    }
    void *view = win_mmap(&file_);
    if (view == nullptr) {
        std::fprintf(stderr, "tavo_bench: cannot map %s\n", path.c_str());
        win_close(&file_);
        file_ = TavoOsFile{};
        return nullptr;
    }
    box_ = static_cast<Mailbox *>(view);
    if (create) {
        std::memset(view, 0, sizeof(Mailbox));
        // Stored after the clearing, so that the magic number never announces a record still being
        // zeroed.
        tavo::shared::store_sc(&box_->magic, kMailboxMagic);
    } else if (tavo::shared::load(&box_->magic) != kMailboxMagic) {
        std::fprintf(stderr, "tavo_bench: %s is no benchmark mailbox\n", path.c_str());
        win_close(&file_);
        file_ = TavoOsFile{};
        box_ = nullptr;
    }
    return box_;
}

}  // namespace tavo::bench
