// base/terminal_text.h - names and comments shown on a terminal without their control
// characters. Names and comments come from archives and from other people's file systems;
// printed raw, an ESC sequence in one could move the cursor, rewrite the screen or set the
// window title. On a terminal they are shown escaped; into a file or a pipe the bytes stay.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/printf_format.h"

// Appends text to out with every control character written as "\xHH": the bytes below 0x20,
// 0x7F and, when utf8 is set, the C1 controls (U+0080 to U+009F, the byte pairs C2 80 to
// C2 9F). With keepLayout a line feed and a tab stay as they are (the lines of a comment).
void appendEscaped(std::string& out, const char* text, bool utf8, bool keepLayout = false);

// The printf of format and args, with every "%s" argument escaped as by appendEscaped; the
// format's own text (line feeds, backspaces of a percent field) is kept.
std::string formatEscaped(bool utf8, const char* format, va_list args) PRINTF_FORMAT(2, 0);

// vfprintf to stream; when the stream is a terminal, with the "%s" arguments escaped.
void printShown(FILE* stream, const char* format, ...) PRINTF_FORMAT(2, 3);
void vprintShown(FILE* stream, const char* format, va_list args) PRINTF_FORMAT(2, 0);

// Writes a comment of one or more lines to stream, escaped on a terminal but for its line
// feeds and tabs, and ends it with a line feed when it has none at its end.
void putComment(FILE* stream, const char* text);

// Whether stream goes to a terminal (asked once per stream).
bool isTerminal(FILE* stream);
