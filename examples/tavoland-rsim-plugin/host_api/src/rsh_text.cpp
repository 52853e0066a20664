/*
 * Forwards both text conversions unchanged to the tavo::os helpers.
 */
#include "rsh/rsh_text.h"

#include "tavo_os/os.h"

std::string RshNarrow(const std::wstring &text) { return tavo::os::narrow(text); }

std::wstring RshWiden(const std::string &text) { return tavo::os::widen(text); }
