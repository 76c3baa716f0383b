// front/plov_main.cpp - program entry of plov.
#include <cstring>

#include "front/messages.h"
#include "front/run_settings.h"

int main(int argc, char** argv) {
    initDefaults();
    if (argc > 1 && strcmp(argv[1], "h") == 0) {
        printHelp();
        return EXIT_OK;
    }
    return EXIT_OK;
}
