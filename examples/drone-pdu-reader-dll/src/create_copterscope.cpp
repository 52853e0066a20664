/*
 * Allocation failure comes back as a null pointer, not an exception.
 */
#include <new>

#include "quillet/drone_pdu_reader.h"

extern "C" dll_class *create_copterscope() { return new (std::nothrow) DronePduReader(); }
