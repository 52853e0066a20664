#include "tavo/utils/tavo_share/impl/tavo_mmap.h"

#include <cstdio>
#include <new>

TavoMmapHandle *tavo_mmap_create(const char *path, int32_t total_size, int32_t need_size) {
    TavoOsFile *rec = new (std::nothrow) TavoOsFile();
    TavoMmapHandle *handle = new (std::nothrow) TavoMmapHandle{nullptr, rec};
    if (rec == nullptr || handle == nullptr) {
        delete rec;
        delete handle;
        std::printf("ERROR: malloc() return error\n");
        return nullptr;
    }
    if (win_open_rw(path, rec) == 0) {
        if (rec->size < need_size && win_extend(rec, total_size) != 0) {
            std::printf("ERROR: can not extend mmap file:%s to size=%d\n", path, total_size);
            tavo_mmap_close(handle);
            return nullptr;
        }
    } else {
        rec->size = total_size;
        if (win_create_rw(path, rec) != 0 || rec->size < total_size) {
            std::printf("ERROR: can not create mmap file:%s\n", path);
            tavo_mmap_close(handle);
            return nullptr;
        }
    }
    handle->addr = win_mmap(rec);
    if (handle->addr == nullptr) {
        tavo_mmap_close(handle);
        std::printf("ERROR: win_mmap() return error\n");
        return nullptr;
    }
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
    if (win_open_rw(path, rec) != 0) {
        tavo_mmap_close(handle);
        return nullptr;
    }
    handle->addr = win_mmap(rec);
    if (handle->addr == nullptr) {
        tavo_mmap_close(handle);
        return nullptr;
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
