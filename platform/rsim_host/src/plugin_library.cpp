/*
 * Opens a plug-in library, looks up its exports by name and drives the plug-in through them. The
 * order is Load, Start, Stop, Unload: Load fills the function pointers that Start and Stop call
 * without further checks, and library_ and started_ turn calls made out of turn into no-ops. The
 * registry borrows the plug-in's delete function for as long as the library is open.
 */
#include "plugin_library.h"

namespace tavo::rsim_host {

RshAnyFunction PluginLibrary::Symbol(const char *name) {
    return reinterpret_cast<RshAnyFunction>(tavo::os::library_symbol(library_, name));
}

bool PluginLibrary::Load(const std::string &library_path, Registry &registry, TavoOsLink *link) {
    if (library_) {
        error_ = "a plug-in is loaded already";
        return false;
    }
    error_.clear();
    library_ = tavo::os::library_open(library_path, error_);
    if (!library_) {
        // The right side is built first, so the reason library_open left in error_ ends up at the
        // end of the new message.
        error_ = "cannot load " + library_path + ": " + error_;
        return false;
    }
    start_program_ = reinterpret_cast<void (*)()>(Symbol("StartProgram"));
    stop_program_ = reinterpret_cast<void (*)()>(Symbol("StopProgram"));
    init_api_ = reinterpret_cast<void (*)()>(Symbol("InitAPI"));
    finalize_api_ = reinterpret_cast<void (*)()>(Symbol("FinalizeAPI"));
    delete_object_ = reinterpret_cast<void (*)(RshCallbackId)>(Symbol("CPPAPIDeleteObject"));
    register_get_api_ =
        reinterpret_cast<void (*)(RshGetApiFunction)>(Symbol("Register_Callback_GetAPI"));
    link_os_ = reinterpret_cast<TavoRshLinkOsFn>(Symbol("TavoRshLinkOs"));
    callbacks_.resolve([&](const char *name) { return Symbol(name); });
    // Names the first missing export in this order. CPPAPIDeleteObject, TavoRshLinkOs and the
    // callbacks are not checked here, so a library without them still loads.
    const char *missing = !start_program_      ? "StartProgram"
                          : !stop_program_     ? "StopProgram"
                          : !init_api_         ? "InitAPI"
                          : !finalize_api_     ? "FinalizeAPI"
                          : !register_get_api_ ? "Register_Callback_GetAPI"
                                               : nullptr;
    if (missing) {
        error_ = library_path + " is not a road-simulator plug-in: it has no export " + missing;
        tavo::os::library_close(library_);
        library_ = nullptr;
        return false;
    }
    registry.SetDeleteObject(delete_object_);
    // The link goes over at load time, before Start runs InitAPI and StartProgram.
    if (link_os_) link_os_(link);
    return true;
}

void PluginLibrary::Start() {
    if (!library_ || started_) return;
    // The host interface is handed over before InitAPI and StartProgram run, so both can already
    // use it. Entries the library does not export are skipped.
    register_get_api_(RshHostGetApi());
    for (const RshHostEntry &e : RshHostEntries())
        if (RshAnyFunction f = Symbol(e.export_name)) e.hand_over(f);
    init_api_();
    // Set before StartProgram, so Started() is already true while the plug-in's own start code
    // runs.
    started_ = true;
    start_program_();
}

void PluginLibrary::Stop() {
    if (!library_ || !started_) return;
    stop_program_();
    finalize_api_();
    started_ = false;
}

void PluginLibrary::Unload(Registry &registry) {
    if (!library_) return;
    // A host drops the function objects it still holds before the library goes.
    registry.DropAll();
    tavo::os::library_close(library_);
    library_ = nullptr;
    // The delete function lay in the library just closed; the registry must not keep a pointer to
    // it. The callbacks are reset for the same reason.
    registry.SetDeleteObject(nullptr);
    callbacks_ = RshPluginCallbacks{};
}

}  // namespace tavo::rsim_host
