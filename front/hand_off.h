// front/hand_off.h - every command line this program does not carry out itself goes, unchanged,
// to the external ARJ program (`arjProgram`).
#pragma once

#include "front/run_settings.h"

// The argument vector of the run as the program received it, argument 0 included. Set once
// by the command line before anything can be handed off.
void setHandOffArguments(char** argv);

// The command word as typed (null: none), for the message when the external program is missing.
void setHandOffCommand(const char* commandWord);

// An invalid command line. mode handOff: run the external program with the whole argument vector,
// wait for it and exit with its exit code. When it cannot be found, one line names it and
// where it was looked for: for a command this program does not carry out ("plov l needs
// arjj, ...") exit code 6; for a switch it does not take, with one of its own commands, the
// "Bad flag" message and code. When it is found but cannot be started: a line saying so, exit
// code 6. With no program named (-ma alone): the pending message (format with argument) as a
// fatal error with code. mode fatal: that fatal error at once. mode ignored: returns, the
// caller goes on.
void handOff(BadSwitch mode, int code, const char* format, const char* argument);

// A run without command: the external program with the whole argument vector (silently
// nothing when it cannot be found or started), then the hint line; exits 0.
[[noreturn]] void runWithoutCommand();
