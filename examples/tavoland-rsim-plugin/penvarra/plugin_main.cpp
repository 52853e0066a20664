// penvarra's library frame: the one DronePlugin object, the module state the
// plug-in's parts share, and the two exports that start and stop it. The
// host interface exports come with the host layer linked into this library.

#include "drone_plugin.h"
#include "rsh/rsh_export.h"

DronePlugin theDronePlugin;
ModuleState moduleState;

tavo::rsim::PoseMailbox &TheDronePoseMailbox() {
    static tavo::rsim::PoseMailbox mailbox;
    return mailbox;
}

extern "C" {

RSH_EXPORT void StartProgram() { theDronePlugin.Start(); }

RSH_EXPORT void StopProgram() { theDronePlugin.Stop(); }

}  // extern "C"
