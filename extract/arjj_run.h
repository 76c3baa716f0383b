// extract/arjj_run.h - one run of arjj: the archive walked entry by entry, each entry listed,
// tested, extracted or printed by the command, and the exit code of the whole run.
#pragma once

#include <cstdio>
#include <string>

#include "extract/arjj_options.h"

// Runs the command of options; messages go to messages. Returns the exit code (the worst of
// the run). Never exits: every failure of the archive ends the walk with its code.
int runArjj(const ArjjOptions& options, FILE* messages);

// The name of the volume behind the volume name of a multi-volume archive (NAME.arj, NAME.a01 ...
// NAME.a99, NAME.100 ... NAME.999); empty behind the last.
std::string nextVolumeName(const std::string& name);
// The same when the main header says that the volumes are named by counting: NAME286.ARJ,
// NAME287.ARJ ...; NAMEVOLN.ARJ, NAME001.ARJ ...; empty behind NAME999.
std::string nextCountedVolumeName(const std::string& name);

// The program: arguments, usage, run; the exit code.
int arjjMain(int argc, const char* const* argv);
