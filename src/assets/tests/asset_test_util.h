// In-process calls of the asset interface with both streams captured.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tavo_testkit/testkit.h"

namespace tavo_test {

struct Captured {
    long long result = 0;
    std::string out;
    std::string err;
};

// The capture must begin before the call and live until both texts are copied out.
inline Captured capture(const std::function<long long()> &call) {
    tavo::testkit::OutputCapture cap(tavo::testkit::OutputCapture::kOutAndErr);
    Captured c;
    c.result = call();
    c.out = cap.out();
    c.err = cap.err();
    return c;
}

// Matches whole lines only, ended by a newline or carriage return; unterminated last text does not
// count. For "ab" in "xab\nab\n" the hit at 1 fails and the one at 4 succeeds.
inline bool has_line(const std::string &text, const std::string &line) {
    size_t p = 0;
    while ((p = text.find(line, p)) != std::string::npos) {
        bool starts = p == 0 || text[p - 1] == '\n';
        size_t e = p + line.size();
        bool ends = e < text.size() && (text[e] == '\n' || text[e] == '\r');
        if (starts && ends) return true;
        ++p;
    }
    return false;
}

}  // namespace tavo_test
