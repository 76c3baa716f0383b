// front/banner.h - the banner block of a run (the program line, the environment switches with
// passwords masked, the settings line) and the help screen.
#pragma once

// Prints the banner once per process, unless -tn asked for none. The messages' error path
// prints it through the hook initDefaults installs.
void printBanner();
// The help screen: in Russian (code page 866, or UTF-8 on a UTF-8 console) where the user's
// language is Russian, in English everywhere else.
void printHelp();
// The version line alone: what --version prints.
void printVersion();
