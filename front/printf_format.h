// front/printf_format.h - the compiler's printf-format check for functions that take a format.
#pragma once

#if defined(__GNUC__)
#define PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define PRINTF_FORMAT(fmt, args)
#endif
