// penvarra's library frame: the one DronePlugin object, the module state the
// plug-in's parts share, and the two exports that start and stop it. The
// host interface exports come with the host layer linked into this library.

#include "drone_plugin.h"
#include "rsh/rsh_export.h"

DronePlugin theDronePlugin;

tavo::rsim::os::ProcessInformation simulatorProcess;
tavo::rsim::os::ProcessInformation scriptProcess;
RshVector3 startPosition{0.0, 0.0, 0.0};
Attitude startAttitude{0.0, 0.0, 0.0};
static tavo::rsim::PoseMailbox dronePoseMailbox;
tavo::rsim::PoseMailbox &dronePose = dronePoseMailbox;
RshThreeDModelInstanceProxy_Ptr droneModel;
int32_t nearbyCount = 0;
int64_t counterFrequency = 0;
int64_t startCounter = 0;
RshVector3 currentPosition{0.0, 0.0, 0.0};
double currentYaw = 0.0;
double currentPitch = 0.0;
double currentRoll = 0.0;

extern "C" {

RSH_EXPORT void StartProgram() { theDronePlugin.Start(); }

RSH_EXPORT void StopProgram() { theDronePlugin.Stop(); }

}  // extern "C"
