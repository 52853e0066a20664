// Access to fields of the shared segments that other processes change while
// this one reads them without the master lock.
//
// Segment data begins 12 bytes into its view, so an 8-byte field sits 4 bytes
// off an 8-byte boundary: the record types declare their 64-bit fields with
// 4-byte alignment (tavo_i64 and friends below) and all access goes through
// the __atomic builtins, which need no natural alignment on x86-64 for fields
// that do not cross a cache line (none of the record's fields does). The
// names say what the access is: a poll that the compiler must not hoist, a
// publication that must follow the data it announces, or a store-then-load
// that must not be reordered (the busy-flag handshake).
#pragma once

#include <cstdint>

typedef int64_t tavo_i64 __attribute__((aligned(4)));
typedef uint64_t tavo_u64 __attribute__((aligned(4)));

namespace tavo::shared {

template <typename T>
inline T load(const T *p) {
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
template <typename T, typename V>
inline void store(T *p, V v) {
    __atomic_store_n(p, T(v), __ATOMIC_RELEASE);
}
// Sequentially consistent forms, for the busy-flag handshake: a store of one's
// own flag followed by a load of the other side's.
template <typename T>
inline T load_sc(const T *p) {
    return __atomic_load_n(p, __ATOMIC_SEQ_CST);
}
template <typename T, typename V>
inline void store_sc(T *p, V v) {
    __atomic_store_n(p, T(v), __ATOMIC_SEQ_CST);
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace tavo::shared
