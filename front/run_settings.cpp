// front/run_settings.cpp - the run's settings record and its start-up defaults.
#include "front/run_settings.h"

#include <cstring>

#include "front/messages.h"
#include "platform/platform.h"

RunSettings settings;

namespace {

char* copyText(const char* text) {
    const size_t size = strlen(text) + 1;
    char* copy = static_cast<char*>(allocOrDie(size));
    memcpy(copy, text, size);
    return copy;
}

}  // namespace

void initDefaults() {
    installOutOfMemoryHandler(onOutOfMemory);

    settings.percentDisplay = -1;
    settings.methodSwitch = 1;
    settings.packLevel = 7;
    settings.listMarkers = copyText("!");
    settings.arjProgram = copyText(profile::defaultArjProgram);
    settings.archiveExtension = copyText(profile::defaultArchiveExtension);
    settings.storeList.assign(".ARJ.ZIP.PAK.ARC.LZH");
    settings.storeList.active = 0;   // -js alone switches it on

    installSignalHandlers(onBreak, onTerminate);
    if (stdoutIsConsole()) makeStdoutUnbuffered();
}

