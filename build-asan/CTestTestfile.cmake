# CMake generated Testfile for 
# Source directory: /work/wt/qa
# Build directory: /work/wt/qa/build-asan
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/qa/build-asan/unit_tests[1]_include.cmake")
include("/work/wt/qa/build-asan/cli_tests[1]_include.cmake")
