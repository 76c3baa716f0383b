// base/printf_format.h - the compiler's printf-format check for functions that take a format.
// The Windows build prints through the C99 printf of its runtime library (%zu, %lld), which
// the compiler knows as gnu_printf there.
#pragma once

#if defined(__MINGW32__)
#define PRINTF_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__)
#define PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define PRINTF_FORMAT(fmt, args)
#endif
