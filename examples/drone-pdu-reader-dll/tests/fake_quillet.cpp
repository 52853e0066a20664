// A library named like the reader library, wrong in one way: no
// create_copterscope (FAKE_NO_EXPORT), one that gives no object
// (FAKE_NULL_OBJECT), or a stranger's library that announces itself when it
// runs (FAKE_PLANTED).
#include <cstdio>

#define QUILLET_BUILDING
#include "quillet/dll_class.h"

#if defined(FAKE_NO_EXPORT)

extern "C" QUILLET_EXPORT int create_something_else() { return 0; }

#elif defined(FAKE_NULL_OBJECT)

extern "C" dll_class *create_copterscope() { return nullptr; }

#elif defined(FAKE_PLANTED)

namespace {
class Planted final : public dll_class {
public:
    int run(int, char **) override {
        std::printf("PLANTED LIBRARY RAN\n");
        std::fflush(stdout);
        return 0;
    }
};
Planted planted;
}  // namespace

extern "C" dll_class *create_copterscope() {
    std::printf("PLANTED LIBRARY RAN\n");
    std::fflush(stdout);
    return &planted;
}

#endif
