// front/banner.h - the banner block of a run (the program line, the environment switches with
// passwords masked, the settings line) and the help screen.
#pragma once

// Prints the banner once per process, unless -tn asked for none. The messages' error path
// prints it through the hook initDefaults installs.
void printBanner();
void printHelp();
