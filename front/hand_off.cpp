// front/hand_off.cpp - starting the external ARJ program with the run's own argument vector.
//
// The program is looked up by the platform (a name with a directory as it stands, a bare name
// along PATH and then beside this program, never in the current directory) and started
// without a shell, so no argument is ever reinterpreted: what the user typed is what it gets,
// argument 0 (the name this program was started under) included.
#include "front/hand_off.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "front/banner.h"
#include "front/messages.h"
#include "front/run_settings.h"
#include "front/terminal_text.h"
#include "platform/platform.h"

namespace {

char** handOffArguments = nullptr;
char* const noArguments[] = {nullptr};

constexpr int NOT_FOUND = -2;

// Finds and runs arjProgram, waiting for it: its exit code (128 + the signal that ended it),
// -1 when it could not be started, NOT_FOUND when it is not found.
int runExternalProgram() {
    const char* const name = settings.arjProgram;
    if (name == nullptr || *name == '\0') return NOT_FOUND;
    char path[PATH_MAX];
    if (!findProgram(name, path, sizeof path)) return NOT_FOUND;
    fflush(stdout);   // what was said so far comes before the program's own output
    return runProgram(path, handOffArguments != nullptr ? handOffArguments : noArguments);
}

}  // namespace

void setHandOffArguments(char** argv) { handOffArguments = argv; }

void handOff(int mode, int code, const char* format, const char* argument) {
    if (mode != 0 && mode != -1) return;
    if (mode == 0) {
        // The job is the external program's, and so is the verdict: plov t ARCH && rm ...
        // must not go on after a CRC error. (A program that could not start: exit 0.)
        const int result = runExternalProgram();
        if (result != NOT_FOUND) exit(result >= 0 ? result : EXIT_OK);
        if (settings.arjProgram != nullptr && *settings.arjProgram != '\0') {
            printBanner();
            printShown(stdout, "Can't execute %s\n", settings.arjProgram);
        }
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    fatalError(code, format, argument);   // "Bad flag: %s" or "Bad command: %s\n"
#pragma GCC diagnostic pop
}

void runWithoutCommand() {
    runExternalProgram();
    printCp866("%s", noCommandHint);
    exit(EXIT_OK);
}
