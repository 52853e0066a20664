// The parts of the file primitives that are the same on every system, built
// on the per-system calls.
#include <cstdio>
#include <cstdlib>

#include "tavo/utils/tavo_assert.h"
#include "tavo/utils/tavo_share/impl/os_file_io.h"

int tavo_os_fill_new_file(TavoOsFile *rec) {
    int32_t want = rec->size;
    std::printf("INFO: win_create_rw() want size=%d\n", want);
    if (want > 0) {
        void *bufp = std::calloc(1, size_t(want));
        if (!TAVO_CHECK_IN("win_create_rw", bufp != NULL)) return -1;
        int r = win_pwrite(rec, bufp, size_t(want), 0);
        std::free(bufp);
        // A file left short must not pass for a new one of the wanted size.
        if (r < 0) return -1;
    }
    rec->size = win_file_size(rec);
    return 0;
}

int win_extend(TavoOsFile *rec, int32_t size) {
    int32_t cur = win_file_size(rec);
    if (cur < 0) return -1;
    if (cur >= size) {
        rec->size = cur;
        return 0;
    }
    size_t n = size_t(size - cur);
    void *zeros = std::calloc(1, n);
    if (zeros == nullptr) return -1;
    int r = win_pwrite(rec, zeros, n, cur);
    std::free(zeros);
    rec->size = win_file_size(rec);
    return r < 0 ? r : (rec->size >= size ? 0 : -1);
}
