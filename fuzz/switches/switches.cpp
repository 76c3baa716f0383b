// fuzz/switches/switches.cpp - the switch parser on any bytes, as one switch argument
// (parseSwitch) or as a text of switches from the environment or a switch file
// (parseSwitchString).
//
// Input: the first byte picks the entry point (high bit: a switch text) and the command letter
// that switch files are read for; the rest is the text. Invalid switches are ignored (mode 1),
// as for the help command. A fatal stop the parser may rightly make (a switch file or pattern
// file that is missing, switch files nested too deeply) is a clean end of one input: the
// fatal path's clean-up hook brings it back here instead of exiting.
//
// The surroundings are harmless and fixed: output goes to /dev/null, the environment holds
// only a few variables that name each other, and the working directory is a fresh one with
// two switch files, "a" (which names itself) and "b", entered for each input and left again,
// so that the fuzzer's own relative paths (corpus, artifacts) keep working.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "base/messages.h"
#include "front/command_line.h"
#include "front/run_settings.h"

namespace {

struct FatalStop {};

void stopHere() { throw FatalStop{}; }

void freshSettings() {
    releaseSwitchCopies();
    resetSettings();
}

char workDirectory[] = "/tmp/plov_fuzz_switches.XXXXXX";
int workHandle = -1;
int homeHandle = -1;

void removeWorkDirectory() {
    unlinkat(workHandle, "a", 0);
    unlinkat(workHandle, "b", 0);
    rmdir(workDirectory);
}

void writeText(const char* name, const char* text) {
    if (FILE* f = fopen(name, "w")) {
        fputs(text, f);
        fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!freopen("/dev/null", "w", stdout)) abort();
    if (!mkdtemp(workDirectory)) abort();
    workHandle = open(workDirectory, O_RDONLY | O_DIRECTORY);
    homeHandle = open(".", O_RDONLY | O_DIRECTORY);
    if (workHandle < 0 || homeHandle < 0 || fchdir(workHandle) != 0) abort();
    atexit(removeWorkDirectory);
    writeText("a", "+ -y b\na -r a\nf -jh30 -md\n");
    writeText("b", "a -x*.c;*.h -js.zip -hx.ZZ\n+-+LOOP_SW\n");
    if (fchdir(homeHandle) != 0) abort();
    clearenv();
    setenv("ARJ_SW", "-r -+NEXT_SW", 1);
    setenv("NEXT_SW", "-jm1 b -ma/bin/false", 1);
    setenv("LOOP_SW", "-k -+LOOP_SW", 1);
    fatalCleanup = stopHere;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    freshSettings();
    settings.badSwitch = BadSwitch::ignored;
    settings.command = "afmuh "[(data[0] & 0x7F) % 6];
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (fchdir(workHandle) != 0) abort();
    try {
        if (data[0] & 0x80) {
            parseSwitchString(text.data());
        } else {
            // A switch argument begins with the switch character.
            if (text.empty() || text[0] != '-') text.insert(text.begin(), '-');
            parseSwitch(text.c_str());
        }
    } catch (const FatalStop&) {
        inFatal = false;
    }
    if (fchdir(homeHandle) != 0) abort();
    return 0;
}
