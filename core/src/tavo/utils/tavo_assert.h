// Precondition checks of the core. A failed check prints one line (without a
// line end, as callers of the hub expect) and the caller then leaves the
// shared segments untouched.
#pragma once

#include <string>

namespace tavo::utils {
// "ret tavo::a::B::f(args)" -> "tavo::a::B::f"
std::string qualified_function_name(const char *pretty);
void print_assertion(const char *file, const char *pretty_function, int line, const char *cond);
}  // namespace tavo::utils

#define TAVO_FUNC __PRETTY_FUNCTION__

// Evaluates to the condition; prints the assertion line when it is false.
#define TAVO_CHECK(cond) \
    ((cond) ? true : (::tavo::utils::print_assertion(__FILE__, TAVO_FUNC, __LINE__, #cond), false))
// The same with the condition text given explicitly.
#define TAVO_CHECK_TEXT(cond, text) \
    ((cond) ? true : (::tavo::utils::print_assertion(__FILE__, TAVO_FUNC, __LINE__, text), false))
// The same, naming the given function: for a check made on its behalf by a
// helper that carries out one of its steps.
#define TAVO_CHECK_IN(function, cond) \
    ((cond) ? true : (::tavo::utils::print_assertion(__FILE__, function, __LINE__, #cond), false))
