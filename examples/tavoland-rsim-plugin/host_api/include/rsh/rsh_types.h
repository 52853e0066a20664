// Values that cross between the road-simulator host and its plug-ins: object
// handles, registration handles, positions and the host's fixed records.
// Both sides are built by the same compiler, so plain structs cross as they
// stand; the records the host defines byte for byte are pinned here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// A host object lent to the plug-in; 0 means the host has no such object.
using RshHandle = uint64_t;
// Returned by every registration of a callback, given back to unregister it.
using RshCallbackHandle = uint64_t;
// A plug-in function object as the host holds it: the host runs it through
// the plug-in's DoCb_ exports and drops it with CPPAPIDeleteObject.
using RshCallbackId = uint64_t;

struct RshVector3 {
    double x;
    double y;
    double z;
};
static_assert(sizeof(RshVector3) == 24, "three doubles");

// The host's camera record, handed to the main camera by value.
struct MainCameraState {
    int32_t mode;       // 2: look-at view matrix; 3: camera placement matrix
    uint8_t flag;       // always 0 from the plug-ins
    uint8_t rest[83];   // the host's own fields; plug-ins leave them alone
    double matrix[16];  // 4x4, column-major: column c, row r at [4 * c + r]
};
static_assert(offsetof(MainCameraState, mode) == 0, "mode at 0");
static_assert(offsetof(MainCameraState, flag) == 4, "flag at 4");
static_assert(offsetof(MainCameraState, rest) == 5, "host fields at 5");
static_assert(offsetof(MainCameraState, matrix) == 88, "matrix at 88");
static_assert(sizeof(MainCameraState) == 216, "216-byte record");

// Camera modes the plug-ins use. The stand-in host reads mode 0 as "leave the
// camera to the user".
constexpr int32_t kCameraModeUser = 0;
constexpr int32_t kCameraModeLookAt = 2;
constexpr int32_t kCameraModePlacement = 3;

// Parameters of a model command activation, passed by value.
struct RshCommandValues {
    int32_t value;
    uint32_t padding;
    int64_t value64;
};
static_assert(offsetof(RshCommandValues, value) == 0, "32-bit value at 0");
static_assert(offsetof(RshCommandValues, value64) == 8, "64-bit value at 8");
static_assert(sizeof(RshCommandValues) == 16, "16-byte record");

// The function objects a plug-in registers, one type per kind of event.
using RshVoidCallback = std::function<void()>;
using RshBoolCallback = std::function<void(bool)>;
using RshIntCallback = std::function<void(int)>;
using RshJoystickMoveCallback = std::function<void(int, int, int, int, int, int, int, int)>;
using RshDoubleCallback = std::function<void(double)>;

enum class RshCallbackKind : int32_t {
    Void = 1,
    Bool = 2,
    Int = 3,
    JoystickMove = 4,
    Double = 5,
};
