// dll_class: the interface of the reader library's object, one pure virtual
// operation. A loader calls run through the object's virtual table, so the
// loader and the library must agree on the form of run: the library quillet
// takes a command line, a build with QUILLET_RUN_TAKES_PATH defined takes
// the configuration path itself.
//
// Objects are never deleted through this interface; it has no virtual
// destructor, and its destructor is protected so that no caller can try.
#pragma once

class dll_class {
public:
#ifdef QUILLET_RUN_TAKES_PATH
    virtual int run(const char *config_path) = 0;
#else
    virtual int run(int argc, char **argv) = 0;
#endif

protected:
    ~dll_class() = default;
};

// The library's one export, under its plain name: a new reader, owned by the
// caller, or null when none could be allocated. It never throws.
#if defined(_WIN32) && defined(QUILLET_BUILDING)
#define QUILLET_EXPORT __declspec(dllexport)
#elif defined(__GNUC__) && defined(QUILLET_BUILDING)
#define QUILLET_EXPORT __attribute__((visibility("default")))
#else
#define QUILLET_EXPORT
#endif

extern "C" QUILLET_EXPORT dll_class *create_copterscope();

// The export's type, for a loader that resolves it by name.
typedef dll_class *(*create_copterscope_fn)();
