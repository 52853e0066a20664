// Whole lines of the asset runtime on the process's streams. Every line is
// flushed so that a reader of a redirected stream sees it at once; the
// assertion line alone has no line end.
#pragma once

#include <cstdio>
#include <string>

inline void tavo_asset_out(const std::string &line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline void tavo_asset_err(const std::string &line) {
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// A failed condition inside the step loop or the zero-write; the operation
// goes on.
#define TAVO_ASSET_ASSERT_LINE(cond_text) \
    std::printf("TAVO ASSERTION FAILED:%s:%s:%d:%s", __FILE__, __func__, __LINE__, cond_text)
