/*
 * Converts between std::string and the fixed-size string record, holding the length within
 * TAVO_FIXED_STRLEN_MAX both ways.
 */
#include "tavo/utils/tavo_string.h"

#include <cstring>

#include "tavo/utils/tavo_assert.h"

namespace tavo::utils {

void tavo_string2fixed(const std::string &src, TavoFixedString &dst) {
    TAVO_CHECK(src.length() <= TAVO_FIXED_STRLEN_MAX);
    size_t n = src.length() <= TAVO_FIXED_STRLEN_MAX ? src.length() : TAVO_FIXED_STRLEN_MAX;
    std::memcpy(dst.str, src.data(), n);
    dst.str[n] = '\0';
    dst.len = uint32_t(n);
}

// A stored len above the maximum is cut to it, so tavo_fixed2string does not read past str.
uint32_t tavo_fixed_len(const TavoFixedString &src) {
    uint32_t len = src.len;
    return len > TAVO_FIXED_STRLEN_MAX ? TAVO_FIXED_STRLEN_MAX : len;
}

std::shared_ptr<std::string> tavo_fixed2string(const TavoFixedString &src) {
    return std::make_shared<std::string>(src.str, tavo_fixed_len(src));
}

}  // namespace tavo::utils
