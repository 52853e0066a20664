/*
 * Opens or creates a file and maps it, handing back one heap handle that owns both the file record
 * and the view's address. Create and open both allocate the record and handle first, then open,
 * then map; a failure after allocation goes through fail, which releases everything through
 * tavo_mmap_close. Callers therefore get either a mapped handle or null.
 */
#include "tavo/utils/tavo_share/impl/tavo_mmap.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace {

// Closes the half-made handle and prints the line, if any, keeping the error
// number of the call that failed for the caller's own line.
TavoMmapHandle *fail(TavoMmapHandle *handle, const char *format, ...) {
    int err = tavo_os_last_error();
    tavo_mmap_close(handle);
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vprintf(format, args);
        va_end(args);
    }
    tavo_os_set_last_error(err);
    return nullptr;
}

}  // namespace

TavoMmapHandle *tavo_mmap_create(const char *path, int32_t total_size, int32_t need_size) {
    TavoOsFile *rec = new (std::nothrow) TavoOsFile();
    TavoMmapHandle *handle = new (std::nothrow) TavoMmapHandle{nullptr, rec};
    if (rec == nullptr || handle == nullptr) {
        // Either allocation may have succeeded alone; deleting null does nothing, and deleting the
        // handle does not free the record it points to.
        delete rec;
        delete handle;
        std::printf("ERROR: malloc() return error\n");
        return nullptr;
    }
    if (win_open_rw(path, rec) == 0) {
        // With need_size 100 and total_size 4096, a 60-byte file is extended, while a 200-byte
        // file skips win_extend.
        if (rec->size < need_size && win_extend(rec, total_size) != 0) {
            return fail(handle, "ERROR: can not extend mmap file:%s to size=%d\n", path,
                        total_size);
        }
    } else {
        // The size is set before the call because win_create_rw takes it from the record.
        rec->size = total_size;
        if (win_create_rw(path, rec) != 0 || rec->size < total_size) {
            return fail(handle, "ERROR: can not create mmap file:%s\n", path);
        }
    }
    handle->addr = win_mmap(rec);
    if (handle->addr == nullptr) return fail(handle, "ERROR: win_mmap() return error\n");
    return handle;
}

TavoMmapHandle *tavo_mmap_open(const char *path) {
    TavoOsFile *rec = new (std::nothrow) TavoOsFile();
    TavoMmapHandle *handle = new (std::nothrow) TavoMmapHandle{nullptr, rec};
    if (rec == nullptr || handle == nullptr) {
        delete rec;
        delete handle;
        return nullptr;
    }
    // Mapping is tried only after a successful open; the null format keeps failure silent.
    if (win_open_rw(path, rec) != 0 || (handle->addr = win_mmap(rec)) == nullptr) {
        return fail(handle, nullptr);
    }
    return handle;
}

void tavo_mmap_close(TavoMmapHandle *handle) {
    if (handle == nullptr) return;
    if (handle->file != nullptr) {
        win_close(handle->file);
        delete handle->file;
    }
    delete handle;
}

int64_t tavo_mmap_size(const TavoMmapHandle *handle) {
    return handle && handle->file ? int64_t(handle->file->view_len) : 0;
}
