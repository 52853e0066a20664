// Test helpers for the controller modules: a module mapped into the test
// process, and the export table read straight from a library file.
#pragma once

#include <string>
#include <vector>

#include "tavo_module.h"
#include "tavo_os/os.h"

namespace tavo::testing {

// A controller module mapped into this process for the life of the object.
class LoadedModule {
public:
    explicit LoadedModule(const std::string &path);
    ~LoadedModule();
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;

    // Both records found; error() says why not.
    bool ok() const { return header_ && controller_; }
    const std::string &error() const { return error_; }
    const tavo_module_header_type *header() const { return header_; }
    const tavo_module_drone_controller_type *controller() const { return controller_; }

private:
    os::Library *library_ = nullptr;
    const tavo_module_header_type *header_ = nullptr;
    const tavo_module_drone_controller_type *controller_ = nullptr;
    std::string error_;
};

struct ExportedSymbol {
    std::string name;
    bool data = false;  // lies in data, not in code
};

// Every symbol that the library file at path exports (ELF dynamic symbols
// defined in the file, or the PE export table), whichever format the file
// has. On a file that cannot be read returns nothing and sets error.
std::vector<ExportedSymbol> read_exports(const std::string &path, std::string &error);

}  // namespace tavo::testing
