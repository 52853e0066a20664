/*
 * Records that a drone controller module exports and that its loader reads.
 *
 * A module is a shared library with exactly two exported data records, found
 * by name: the module header (identity) and the controller record (four
 * operations). Both layouts are fixed byte by byte for a 64-bit loader; the
 * asserts below pin every offset so that a change of compiler or platform
 * cannot shift a field unnoticed. The header is plain C so that a loader
 * written in C can include it as well.
 */
#ifndef TAVO_MODULE_H
#define TAVO_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define TAVO_MODULE_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define TAVO_MODULE_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Marks the two records as the module's only exports. */
#if defined(_WIN32)
#define TAVO_MODULE_EXPORT __declspec(dllexport)
#else
#define TAVO_MODULE_EXPORT __attribute__((visibility("default")))
#endif

/* Export names under which a loader finds the records. */
#define TAVO_MODULE_HEADER_SYMBOL "tavo_module_header"
#define TAVO_MODULE_DRONE_CONTROLLER_SYMBOL "tavo_module_drone_controller"

/* Stored little-endian: bytes 28 85 FE FE and 10 10 00 00. */
#define TAVO_MODULE_MAGIC 0xFEFE8528u
#define TAVO_MODULE_VERSION 0x00001010u

/* The text get_type returns for a drone controller: the name of its export. */
#define TAVO_MODULE_TYPE_DRONE_CONTROLLER TAVO_MODULE_DRONE_CONTROLLER_SYMBOL

TAVO_MODULE_STATIC_ASSERT(sizeof(void *) == 8,
                          "the module records are laid out for 64-bit pointers");
TAVO_MODULE_STATIC_ASSERT(sizeof(double) == 8, "the control records carry IEEE-754 doubles");

/* Exported as tavo_module_header. */
typedef struct tavo_module_header_type {
    uint32_t magic;                /* TAVO_MODULE_MAGIC */
    uint32_t version;              /* TAVO_MODULE_VERSION */
    const char *(*get_type)(void); /* NUL-terminated, lives as long as the module */
    const char *(*get_name)(void); /* NUL-terminated, lives as long as the module */
} tavo_module_header_type;

TAVO_MODULE_STATIC_ASSERT(offsetof(tavo_module_header_type, magic) == 0, "magic at 0");
TAVO_MODULE_STATIC_ASSERT(offsetof(tavo_module_header_type, version) == 4, "version at 4");
TAVO_MODULE_STATIC_ASSERT(offsetof(tavo_module_header_type, get_type) == 8, "get_type at 8");
TAVO_MODULE_STATIC_ASSERT(offsetof(tavo_module_header_type, get_name) == 16, "get_name at 16");
TAVO_MODULE_STATIC_ASSERT(sizeof(tavo_module_header_type) == 24, "module header is 24 bytes");

/*
 * The loader's input record. A controller reads only the measured value at
 * byte 152; everything before it belongs to the loader, and a loader may pass
 * a longer record, so a controller never touches anything past the value.
 */
typedef struct drone_control_input {
    uint8_t loader_data[152];
    double measured_value;
} drone_control_input;

TAVO_MODULE_STATIC_ASSERT(offsetof(drone_control_input, measured_value) == 152,
                          "measured value at 152");
TAVO_MODULE_STATIC_ASSERT(sizeof(drone_control_input) == 160,
                          "input record up to the measured value");

/* Returned by value: value[0] is the control value u, the rest 0.0. */
typedef struct drone_control_output {
    double value[4];
} drone_control_output;

TAVO_MODULE_STATIC_ASSERT(sizeof(drone_control_output) == 32, "output record is four doubles");

/* Exported as tavo_module_drone_controller. The context is never used. */
typedef struct tavo_module_drone_controller_type {
    int (*init)(void *context);
    int (*is_operating)(void *context);
    int (*reset)(void *context);
    drone_control_output (*run)(const drone_control_input *input);
} tavo_module_drone_controller_type;

TAVO_MODULE_STATIC_ASSERT(offsetof(tavo_module_drone_controller_type, init) == 0, "init at 0");
TAVO_MODULE_STATIC_ASSERT(offsetof(tavo_module_drone_controller_type, is_operating) == 8,
                          "is_operating at 8");
TAVO_MODULE_STATIC_ASSERT(offsetof(tavo_module_drone_controller_type, reset) == 16, "reset at 16");
TAVO_MODULE_STATIC_ASSERT(offsetof(tavo_module_drone_controller_type, run) == 24, "run at 24");
TAVO_MODULE_STATIC_ASSERT(sizeof(tavo_module_drone_controller_type) == 32,
                          "controller record is 32 bytes");

#ifdef __cplusplus
}
#endif

#endif /* TAVO_MODULE_H */
