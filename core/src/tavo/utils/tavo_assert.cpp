/*
 * Cuts a full function signature down to its qualified name and prints that name in the report of
 * a failed check.
 */
#include "tavo/utils/tavo_assert.h"

#include <cstdio>
#include <cstring>

namespace tavo::utils {

std::string qualified_function_name(const char *pretty) {
    std::string s(pretty);
    // The parameter list starts at the first '(' outside template brackets.
    int depth = 0;
    // Stays npos when no parenthesis is found, so substr below keeps the whole string.
    size_t paren = std::string::npos;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        else if (c == '(' && depth == 0) {
            paren = i;
            break;
        }
    }
    std::string head = s.substr(0, paren);
    depth = 0;
    // Scanning from the right, '>' opens a bracket: "std::map<int, int> a::f" yields "a::f".
    for (size_t i = head.size(); i-- > 0;) {
        char c = head[i];
        if (c == '>')
            ++depth;
        else if (c == '<')
            --depth;
        else if (c == ' ' && depth == 0)
            return head.substr(i + 1);
    }
    return head;
}

void print_assertion(const char *file, const char *pretty_function, int line, const char *cond) {
    std::printf("ASSERTION FAILED:%s:%s:%d:%s", file,
                qualified_function_name(pretty_function).c_str(), line, cond);
    // Without a line end, buffered output could otherwise sit unseen.
    std::fflush(stdout);
}

}  // namespace tavo::utils
