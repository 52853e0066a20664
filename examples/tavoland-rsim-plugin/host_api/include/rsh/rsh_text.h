// Conversions between the host's wide strings and UTF-8, for logs, tests and
// the command line. wchar_t is UTF-16 on Windows and UTF-32 elsewhere.
#pragma once

#include <string>

std::string RshNarrow(const std::wstring &text);
std::wstring RshWiden(const std::string &text);
