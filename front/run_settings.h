// front/run_settings.h - RunSettings: the value of every switch, the command letter, the archive
// name and the base directory. Written by the command line (and resetSettings), read by the
// front end, the file selection and the archive rewrite.
// Numeric switch values: 0 off, -1 on without a number, a positive value is the number given.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "profile.h"
#include "select/pattern_list.h"

// What an invalid switch leads to: handed off on the command line, fatal in PLOV_SW and
// PLOV0_SW, ignored while help is asked for.
enum class BadSwitch : int8_t {
    handOff,   // the whole command line goes to the external program
    fatal,     // the run ends with the switch's message
    ignored,   // the rest of the argument is left out, the parse goes on
};

struct RunSettings {
    char command = ' ';             // 'a', 'f', 'u' after normalisation; 'h' help; ' ' none
    char switchChar = 0;            // fixed by the first switch of a pass; 0 = not yet
    int endOfSwitches = 0;          // "--" seen: later arguments are never switches
    BadSwitch badSwitch = BadSwitch::handOff;
    char* switchVariable = nullptr; // environment variable whose switches were applied
    char switchText[profile::switchTextSize] = {};
    char* listMarkers = nullptr;    // -!
    char labelDrive = 0;            // -$
    int32_t anyAttributes = 0;      // -a, max 1
    int32_t searchAttributes = SEARCH_FILES;
    int32_t skipTimeCheck = 0;      // -c
    int32_t deleteAfterAdd = 0;     // -d, command m
    int32_t excludePath = 0;        // -e, max 1
    int32_t freshen = 0;            // -f
    char* garblePassword = nullptr; // -g
    int32_t helpSwitch = 0;         // -h alone
    int32_t percentDisplay = 0;     // -i (default -1, set by resetSettings)
    int32_t keepBackup = 0;         // -k
    int32_t methodSwitch = 0;       // -m, -mp, -jm (default 1)
    int32_t packLevel = 0;          // -mp, -m, -jm (default 7)
    int32_t recurse = 0;            // -r
    int32_t archiveTime = 0;        // -s, max 2
    int32_t fileTypeSwitch = 0;     // -t: -1, 0, 1, 9
    int32_t update = 0;             // -u
    char* workDirectory = nullptr;  // -w
    PatternList excludeList;        // -x
    int32_t assumeYes = 0;          // -y
    char* commentFile = nullptr;    // -z
    int32_t ignoreReadOnly = 0;     // -ha
    char* startCommand = nullptr;   // -hc
    char* archiveExtension = nullptr; // -hx
    int32_t fullPath = 0;           // -jf, max 1
    int32_t huffmanBuffer = 0;      // -jh (0 while parsing; 16000 after checkCommand)
    int32_t keepTemp = 0;           // -jk
    int32_t nameDisplay = 0;        // -jl, max 1
    int32_t recover = 0;            // -jr, max 1
    PatternList storeList;          // -js
    char* arjProgram = nullptr;     // -ma
    int32_t maxDistance = 0;        // -md (0 while parsing; 65276 after checkCommand)
    int32_t farDistance = 0;        // -mf (0 while parsing; 16000 after checkCommand)
    int32_t framedWindow = 0;       // -ti
    int32_t windowViaBios = 0;      // -tib
    int32_t showRatios = 0;         // -tiv
    int32_t noBanner = 0;           // -tn
    char archiveName[profile::archiveNameSize] = {};
    char baseDirectory[profile::pathBufferSize] = {};
};

extern RunSettings settings;

// Every field at its start value: the record's zero values and the defaults of -i, -m, -mp,
// -!, -ma, -hx and -js. The one place the defaults are written.
void resetSettings();
