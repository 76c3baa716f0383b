// front/start_up.h - what a program of the archiver does before it reads its command line.
#pragma once

// The settings at their start values (resetSettings), the signal and out-of-memory handlers,
// the banner in front of error messages, the console mode. Called first.
void initDefaults();
