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

#include "front/messages.h"
#include "front/run_settings.h"
#include "platform/platform.h"

namespace {

char** handOffArguments = nullptr;
char* const noArguments[] = {nullptr};

// Finds and runs arjProgram, waiting for it. False when it is not found.
bool runExternalProgram() {
    const char* const name = settings.arjProgram;
    if (name == nullptr || *name == '\0') return false;
    char path[PATH_MAX];
    if (!findProgram(name, path, sizeof path)) return false;
    fflush(stdout);   // what was said so far comes before the program's own output
    runProgram(path, handOffArguments != nullptr ? handOffArguments : noArguments);
    return true;
}

}  // namespace

void setHandOffArguments(char** argv) { handOffArguments = argv; }

void handOff(int mode, int code, const char* format, const char* argument) {
    if (mode != 0 && mode != -1) return;
    if (mode == 0) {
        // Whatever the external program does or returns, the run has done its part.
        if (runExternalProgram()) exit(EXIT_OK);
        if (settings.arjProgram != nullptr && *settings.arjProgram != '\0') {
            printBanner();
            printf("Can't execute %s\n", settings.arjProgram);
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
