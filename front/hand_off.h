// front/hand_off.h - every command line this program does not carry out itself goes, unchanged,
// to the external ARJ program (`arjProgram`).
#pragma once

// The argument vector of the run as the program received it, argument 0 included. Set once
// by the command line before anything can be handed off.
void setHandOffArguments(char** argv);

// An invalid command line. mode 0: run the external program with the whole argument vector,
// wait for it and exit 0; when it cannot be found, the banner, "Can't execute %s\n" and then
// the pending message (format with argument) as a fatal error with code. mode -1: that fatal
// error at once. mode 1 (and any other negative mode): returns, the caller goes on.
void handOff(int mode, int code, const char* format, const char* argument);

// A run without command: the external program with the whole argument vector (silently
// nothing when it cannot be found or started), then the hint line; exits 0.
[[noreturn]] void runWithoutCommand();
