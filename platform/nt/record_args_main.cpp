// platform/nt/record_args_main.cpp - a child program for the tests of the hand-off: writes the
// argument vector it was given to the file named by RECORD_ARGS_OUT (each argument as its length
// and its bytes), and ends with the exit code RECORD_ARGS_EXIT.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const char* out = getenv("RECORD_ARGS_OUT");
    if (out && *out) {
        FILE* f = fopen(out, "wb");
        if (!f) return 100;
        for (int i = 0; i < argc; ++i) {
            fprintf(f, "%zu:", strlen(argv[i]));
            fwrite(argv[i], 1, strlen(argv[i]), f);
            fputc('\n', f);
        }
        fclose(f);
    }
    const char* code = getenv("RECORD_ARGS_EXIT");
    return code ? atoi(code) : 0;
}
