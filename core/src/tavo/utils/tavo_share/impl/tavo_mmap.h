// A segment file opened and mapped whole.
#pragma once

#include <cstdint>

#include "tavo/utils/tavo_share/impl/os_file_io.h"

struct TavoMmapHandle {
    void *addr;        // start of the view
    TavoOsFile *file;  // the open file and its mapping
};

// Opens the file, or creates it with total_size zero bytes when it does not
// exist; an existing file shorter than need_size is first grown with zero
// bytes to total_size, so a view is never smaller than what its user needs,
// and a file that holds need_size bytes is left as it is.
// Null on failure.
TavoMmapHandle *tavo_mmap_create(const char *path, int32_t total_size, int32_t need_size);
// Opens and maps an existing file only. Null on failure.
TavoMmapHandle *tavo_mmap_open(const char *path);
// Closes the mapping and the file and frees the handle; null does nothing.
void tavo_mmap_close(TavoMmapHandle *handle);
// Bytes mapped by the handle.
int64_t tavo_mmap_size(const TavoMmapHandle *handle);
