// Marks the plug-in library's C entry points for export.
#pragma once

#if defined(_WIN32)
#define RSH_EXPORT __declspec(dllexport)
#else
#define RSH_EXPORT __attribute__((visibility("default")))
#endif
