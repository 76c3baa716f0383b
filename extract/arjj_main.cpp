// extract/arjj_main.cpp - program entry of arjj, the companion extractor.
#include "extract/arjj_run.h"

int main(int argc, char** argv) { return arjjMain(argc, argv); }
