// front/plov_main.cpp - program entry of plov.
#include "front/command_line.h"
#include "front/run_driver.h"
#include "front/run_settings.h"
#include "front/start_up.h"

int main(int argc, char** argv) {
    initDefaults();
    parseCommandLine(argc, argv);   // returns only for an archive command
    return runArchive();
}
