// The plug-in library in the host: its exports, its life (load, start, stop,
// unload) and the callbacks through which the host calls the function
// objects the plug-in registered.
#pragma once

#include <string>
#include <vector>

#include "host_registry.h"
#include "rsh/rsh_host.h"
#include "rsim_common/os_link.h"
#include "tavo_os/os.h"

namespace tavo::rsim_host {

class PluginLibrary {
public:
    // Loads the library and takes its exports; a library without every
    // export a plug-in has is closed again. The registry frees the plug-in's
    // function objects through it, the link goes to it when it takes one.
    bool Load(const std::string &library_path, Registry &registry, TavoOsLink *link);
    // Hands the host interface to the library and starts the program.
    void Start();
    // Stops the program and finalizes the host interface.
    void Stop();
    // Drops the registrations, then closes the library.
    void Unload(Registry &registry);

    bool Loaded() const { return library_ != nullptr; }
    bool Started() const { return started_; }
    const std::string &LastError() const { return error_; }
    const RshPluginCallbacks &Callbacks() const { return callbacks_; }

private:
    RshAnyFunction Symbol(const char *name);

    tavo::os::Library *library_ = nullptr;
    std::string error_;
    bool started_ = false;
    void (*start_program_)() = nullptr;
    void (*stop_program_)() = nullptr;
    void (*init_api_)() = nullptr;
    void (*finalize_api_)() = nullptr;
    void (*delete_object_)(RshCallbackId) = nullptr;
    void (*register_get_api_)(RshGetApiFunction) = nullptr;
    TavoRshLinkOsFn link_os_ = nullptr;
    RshPluginCallbacks callbacks_;
};

}  // namespace tavo::rsim_host
