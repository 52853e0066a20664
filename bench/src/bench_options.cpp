/*
 * Splits a command line once, in the constructor, into a key/value map and a list of words that
 * fit no key. Later lookups only read that map; a repeated key keeps its last value.
 */
#include "bench_options.h"

#include <algorithm>
#include <cstdlib>

namespace tavo::bench {

bool Options::wants(int item) const {
    return std::find(items.begin(), items.end(), item) != items.end();
}

Args::Args(int argc, char **argv, int first) {
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
            unknown_.push_back(a);
            continue;
        }
        std::string key = a.substr(2);
        size_t eq = key.find('=');
        if (eq != std::string::npos) {
            values_[key.substr(0, eq)] = key.substr(eq + 1);
        } else if (i + 1 < argc && std::string(argv[i + 1]).compare(0, 2, "--") != 0) {
            values_[key] = argv[++i];
        } else {
            values_[key] = "";
        }
    }
}

std::string Args::str(const std::string &key, const std::string &def) const {
    auto it = values_.find(key);
    return it == values_.end() ? def : it->second;
}

int64_t Args::num(const std::string &key, int64_t def) const {
    auto it = values_.find(key);
    if (it == values_.end() || it->second.empty()) return def;
    char *end = nullptr;
    long long v = std::strtoll(it->second.c_str(), &end, 10);
    // Trailing characters void the number: "5x" gives def.
    return (end && *end == 0) ? int64_t(v) : def;
}

}  // namespace tavo::bench
