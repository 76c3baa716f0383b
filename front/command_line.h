// front/command_line.h - the command-line language: the command word, the switches from the
// command line, the environment and switch files, and the archive name, base directory and
// file specifications of an archive command. Everything it learns goes into `settings`.
#pragma once

#include <cstdint>

// The whole command line. Returns only for an archive command (`command` 'a', 'f' or 'u',
// the archive named and the selection built); help, a run without command and a hand-off
// end the process inside.
void parseCommandLine(int argc, char** argv);

// The command word, the first pass for -+ and -ma, the environment switches and then every
// switch of the command line; ends with checkCommand.
void scanSwitches(int argc, char** argv);

// Help and hand-off decisions, the normalised command letter and the derived values.
// commandWord: the command word as typed, or null when there is none.
void checkCommand(const char* commandWord);

// True when c, the first character of an argument or word, starts a switch in this pass.
// The first switch character seen in a pass becomes `switchChar` and clears `endOfSwitches`.
bool isSwitchChar(char c);

// Applies a text of switches: an environment value or a line of a switch file. The text is
// cut into words in place. A word that is not a switch names a switch file; "-+NAME" applies
// the environment variable NAME.
void parseSwitchString(char* text);

// Applies the line of a switch file that belongs to the command, and its '+' line.
void readSwitchFile(const char* name);

// One switch argument, the switch character included. An invalid switch goes to handOff
// with `badSwitch`; when that is BadSwitch::ignored the rest of the argument is left out and
// this returns.
void parseSwitch(const char* argument);

// The value of one switch letter. cursor stands on the letter and is left on the last
// character consumed. '+' gives -1, '-' gives 0, digits give their number (at most max,
// compared unsigned), anything else toggles field between 0 and -1. False when the number
// is out of range; field is then unchanged.
bool parseSwitchValue(const char*& cursor, int32_t& field, uint32_t max);

// The text values of switches are copies that live until the process ends. Tests and the
// switch fuzzer, which run the parser many times in one process on a fresh `settings`,
// release them between runs.
void releaseSwitchCopies();
