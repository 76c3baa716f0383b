// platform/common/ascii.h - the ASCII letter tests and case mappings of names, patterns and switches:
// one spelling for every folder that compares names or letters without the locale.
#pragma once

inline constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
// The case folding of name comparisons: to upper case, as DOS names are kept.
inline constexpr char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
