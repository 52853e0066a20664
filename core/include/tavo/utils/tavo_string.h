// The fixed-capacity string that names assets and robots inside the master
// segment. Its layout is part of the segment file format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#define TAVO_FIXED_STRLEN_MAX 256

struct TavoFixedString {
    uint32_t len;                         // characters, at most TAVO_FIXED_STRLEN_MAX
    char str[TAVO_FIXED_STRLEN_MAX + 1];  // NUL at index len
    char spare[3];
};
static_assert(offsetof(TavoFixedString, len) == 0, "layout");
static_assert(offsetof(TavoFixedString, str) == 4, "layout");
static_assert(offsetof(TavoFixedString, spare) == 261, "layout");
static_assert(sizeof(TavoFixedString) == 264, "layout");
static_assert(alignof(TavoFixedString) == 4, "layout");

namespace tavo::utils {
// A source longer than TAVO_FIXED_STRLEN_MAX is cut to that length (after the
// assertion line), so nothing is written past the record.
void tavo_string2fixed(const std::string &src, TavoFixedString &dst);
// The first len characters; a stored length above the capacity (a damaged or
// foreign segment file) is read as the capacity.
std::shared_ptr<std::string> tavo_fixed2string(const TavoFixedString &src);
// The stored length, clamped to the capacity.
uint32_t tavo_fixed_len(const TavoFixedString &src);
}  // namespace tavo::utils
