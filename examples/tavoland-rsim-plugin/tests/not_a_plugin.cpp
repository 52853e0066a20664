// A shared library without the exports of a road-simulator plug-in.
#include "rsh/rsh_export.h"

extern "C" RSH_EXPORT int NotAPlugin() { return 1; }
