// Compiler-specific marks, kept in one place so that product code never writes an attribute itself.
//
// The platform library is built with hidden visibility: only what a public header marks with
// PLAT_API is exported. Every function of a public header (platform/include/plat/*.h) whose body
// lives in platform/src, and every class there with members defined in platform/src, carries
// PLAT_API (a friend function declared in a class needs its own); inline functions, templates and
// constants do not. A new public header follows the same rule, or the programs calling it fail to
// link; scripts/check-exports then checks that nothing else leaves the library.
//
// PLAT_INTERNAL marks the few internal seams (platform/src/internal/*.h) that the platform's own
// tests reach; they are exported, under plat::detail, for those tests only. Nothing else may use
// them.
#pragma once

#define PLAT_API __attribute__((visibility("default")))
#define PLAT_INTERNAL __attribute__((visibility("default")))

// A library's exported entry points (the names a host binds by GetProcAddress): the counterpart
// of a Windows DLL's export table.
#define PLAT_DLL_EXPORT __attribute__((visibility("default")))

// A printf-style function: the format string is argument `formatIndex` (1-based, counting `this`
// for member functions) and its values start at `firstArgIndex` (0 for a va_list).
#define PLAT_PRINTF_FORMAT(formatIndex, firstArgIndex) __attribute__((format(printf, formatIndex, firstArgIndex)))
