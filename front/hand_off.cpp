// front/hand_off.cpp - starting the external ARJ program with the run's own argument vector.
//
// The program is looked up by the platform (a name with a directory as it stands, a bare name
// along PATH and then beside this program, never in the current directory) and started
// without a shell, so no argument is ever reinterpreted: what the user typed is what it gets,
// argument 0 (the name this program was started under) included.
#include "front/hand_off.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "base/terminal_text.h"
#include "front/banner.h"
#include "front/run_settings.h"
#include "platform/platform.h"
#include "profile.h"
#include "select/filename.h"

namespace {

char** handOffArguments = nullptr;
const char* handOffCommand = nullptr;
char* const noArguments[] = {nullptr};

constexpr int NOT_FOUND = -2;
constexpr int NOT_STARTED = -1;

// Finds and runs arjProgram, waiting for it: its exit code (128 + the signal that ended it),
// NOT_STARTED when it was found but could not be started, NOT_FOUND when it is not found.
// found receives the path it was found at.
int runExternalProgram(char (&found)[PROGRAM_PATH_SIZE]) {
    const char* const name = settings.arjProgram;
    found[0] = '\0';
    if (name == nullptr || *name == '\0') return NOT_FOUND;
    if (!findProgram(name, found, sizeof found)) return NOT_FOUND;
    fflush(stdout);   // what was said so far comes before the program's own output
    const int result = runProgram(found, handOffArguments != nullptr ? handOffArguments : noArguments);
    return result >= 0 ? result : NOT_STARTED;
}

// Where the search for the program went: a name with a directory is taken as it stands.
const char* whereLooked(const char* name) {
    return nameStart(name) != name ? "which was not found" : "which was found neither beside %s nor on PATH";
}

}  // namespace

void setHandOffArguments(char** argv) { handOffArguments = argv; }

void setHandOffCommand(const char* commandWord) { handOffCommand = commandWord; }

void handOff(BadSwitch mode, int code, const char* format, const char* argument) {
    if (mode == BadSwitch::ignored) return;
    const char* const program = settings.arjProgram;
    if (mode == BadSwitch::handOff && program != nullptr && *program != '\0') {
        // The job is the external program's, and so is the verdict: plov t ARCH && rm ...
        // must not go on after a CRC error.
        char found[PROGRAM_PATH_SIZE];
        const int result = runExternalProgram(found);
        if (result >= 0) exit(result);
        // Nothing has been opened yet: one line says what is missing, and the run ends.
        fflush(stdout);
        char where[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        snprintf(where, sizeof where, whereLooked(program), profile::programName);
#pragma GCC diagnostic pop
        const char* const command = handOffCommand;
        const bool ownCommand = command == nullptr || (command[0] != '\0' && command[1] == '\0' &&
                                                       strchr("afmuAFMU", command[0]) != nullptr);
        if (result == NOT_STARTED) {
            printShown(stdout, "%s could not start %s\n", profile::programName, found);
            exit(EXIT_CANT_OPEN);
        }
        if (!ownCommand) {
            printShown(stdout, "%s %s needs %s, %s\n", profile::programName, command, program, where);
            exit(EXIT_CANT_OPEN);
        }
        // A switch this program does not take, with one of its own commands: the switch is
        // the fault; the program it would have gone to is named too.
        printShown(stdout, "Bad flag: %s (%s hands what it does not take to %s, %s)\n", argument,
                   profile::programName, program, where);
        exit(code);
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    fatalError(code, format, argument);   // "Bad flag: %s" or "Bad command: %s\n"
#pragma GCC diagnostic pop
}

void runWithoutCommand() {
    char found[PROGRAM_PATH_SIZE];
    runExternalProgram(found);
    if (userLanguageIsRussian())
        printCp866("%s", noCommandHint);
    else
        fputs("\nUse the command \"plov(arj) h\" to get help on PLOV\n", stdout);
    exit(EXIT_OK);
}
