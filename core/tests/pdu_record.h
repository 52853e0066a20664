// A self-checking PDU record for the torn-read tests: a sequence number, a
// body derived from it and a checksum over both. A record made of zero bytes
// (a channel never written) counts as sequence 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavo::test {

inline uint32_t record_checksum(const uint8_t *p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

inline uint8_t record_byte(uint32_t seq, size_t i) {
    return uint8_t((seq * 2654435761u + uint32_t(i) * 40503u) >> 7);
}

// size >= 8
inline void fill_record(uint8_t *p, size_t size, uint32_t seq) {
    std::memcpy(p, &seq, 4);
    for (size_t i = 4; i < size - 4; ++i) p[i] = record_byte(seq, i);
    uint32_t sum = record_checksum(p, size - 4);
    std::memcpy(p + size - 4, &sum, 4);
}

inline bool check_record(const uint8_t *p, size_t size, uint32_t *seq) {
    bool zero = true;
    for (size_t i = 0; i < size && zero; ++i) zero = p[i] == 0;
    if (zero) {
        *seq = 0;
        return true;
    }
    std::memcpy(seq, p, 4);
    for (size_t i = 4; i < size - 4; ++i) {
        if (p[i] != record_byte(*seq, i)) return false;
    }
    uint32_t sum;
    std::memcpy(&sum, p + size - 4, 4);
    return sum == record_checksum(p, size - 4);
}

}  // namespace tavo::test
