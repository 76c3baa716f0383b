// front/run_settings.cpp - the run's settings record and its start values.
#include "front/run_settings.h"

#include <cstring>
#include <new>

#include "base/messages.h"

RunSettings settings;

void resetSettings() {
    // Start from the zero record, so that a second run in one process (tests) sees no
    // settings of the first; the text copies of a run live until the process ends anyway.
    settings.~RunSettings();
    new (&settings) RunSettings();

    settings.percentDisplay = -1;
    settings.methodSwitch = 1;
    settings.packLevel = 7;
    // Each default stays reachable when a switch puts its own copy in its place.
    static char* defaultMarkers = copyText("!");
    static char* defaultProgram = copyText(profile::defaultArjProgram);
    static char* defaultExtension = copyText(profile::defaultArchiveExtension);
    settings.listMarkers = strcpy(defaultMarkers, "!");
    settings.arjProgram = strcpy(defaultProgram, profile::defaultArjProgram);
    settings.archiveExtension = strcpy(defaultExtension, profile::defaultArchiveExtension);
    settings.excludeList.extensionLists = false;   // -x.git/ is the pattern .git/, as in a list file
    settings.storeList.assign(".ARJ.ZIP.PAK.ARC.LZH");
    settings.storeList.active = 0;   // -js alone switches it on
}
