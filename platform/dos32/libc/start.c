/* platform/dos32/libc/start.c - start-up of the 32-bit program: the heap, the thread block,
   the unwinder's frame table, the arguments from the PSP's command tail, the environment,
   the global constructors, then main. */
#include "dosx.h"

#include <stdlib.h>
#include <string.h>

extern char __bss_end[];
extern char __tdata_start[];
extern char __tdata_end[];
extern char __eh_frame_start[];
typedef void (*InitFunction)(int, char**, char**);
extern InitFunction __init_array_start[];
extern InitFunction __init_array_end[];
uint32_t __dosx_tls_block_size(void);
void __register_frame_info(const void* begin, void* object);
int main(int argc, char** argv, char** envp);

char** environ;
char* program_invocation_name;
void* __dso_handle = &__dso_handle;
char __libc_single_threaded = 1;

/* The unwinder's record of our one frame table (struct object of unwind-dw2-fde.h). */
static void* frameObject[16];

static char* copyString(const char* text, size_t length) {
    char* copy = (char*)malloc(length + 1);
    if (!copy) loaderExit(8);
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

/* The thread block of i386 variant II: the TLS data right below the thread pointer, whose
   first word points at itself; %gs is a segment based at it. */
static void setUpThreadBlock(void) {
    uint32_t size = __dosx_tls_block_size();
    char* raw = (char*)malloc(size + 64 + 16);
    if (!raw) loaderExit(8);
    char* block = (char*)(((uintptr_t)raw + 63) & ~(uintptr_t)63);
    size_t initialized = (size_t)(__tdata_end - __tdata_start);
    memcpy(block, __tdata_start, initialized);
    memset(block + initialized, 0, size - initialized);
    char** tcb = (char**)(block + size);
    tcb[0] = (char*)tcb;
    tcb[1] = 0;
    uint16_t selector = __dosx_set_tls_base((uint32_t)(uintptr_t)tcb);
    __asm__ volatile("movw %w0, %%gs" : : "r"((uint32_t)selector) : "memory");
}

/* The environment block: "NAME=value" strings, an empty one, a count word, the program's path. */
static char* readEnvironment(void) {
    enum { LIMIT = 32768 };
    char* block = (char*)malloc(LIMIT);
    if (!block) loaderExit(8);
    uint32_t linear = (uint32_t)environmentSegment() << 4;
    copyFromLow(block, linear, LIMIT - 2);
    block[LIMIT - 2] = block[LIMIT - 1] = '\0';
    size_t count = 0, at = 0;
    while (at < LIMIT - 2 && block[at]) {
        at += strlen(block + at) + 1;
        ++count;
    }
    environ = (char**)malloc((count + 1) * sizeof(char*));
    if (!environ) loaderExit(8);
    at = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t length = strlen(block + at);
        environ[i] = copyString(block + at, length);
        at += length + 1;
    }
    environ[count] = 0;
    at += 1 + 2;                        /* the empty string and the count */
    char* program = at >= LIMIT - 2 ? copyString("", 0) : copyString(block + at, strlen(block + at));
    free(block);
    return program;
}

/* The command tail, split by the rules of the Microsoft C runtime: blanks separate the
   arguments, double quotes group blanks into one and are dropped, 2n backslashes before a
   quote are n backslashes (the quote groups), 2n+1 are n and a literal quote; other
   backslashes stand as they are. */
static char** splitCommandTail(char* program, int* argcOut) {
    unsigned char tail[128];
    copyFromLow(tail, ((uint32_t)pspSegment() << 4) + 0x80, sizeof tail);
    size_t length = tail[0] < 127 ? tail[0] : 127;
    char text[128];
    memcpy(text, tail + 1, length);
    text[length] = '\0';
    char* end = strchr(text, '\r');
    if (end) length = (size_t)(end - text);
    char** argv = (char**)malloc((length / 2 + 3) * sizeof(char*));
    if (!argv) loaderExit(8);
    int argc = 0;
    argv[argc++] = program;
    size_t i = 0;
    while (i < length) {
        while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= length) break;
        char word[128];
        size_t n = 0;
        int quoted = 0;
        while (i < length && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
            if (text[i] == '\\') {
                size_t slashes = 0;
                while (i < length && text[i] == '\\') ++slashes, ++i;
                if (i < length && text[i] == '"') {
                    for (size_t k = 0; k < slashes / 2; ++k) word[n++] = '\\';
                    if (slashes % 2) {
                        word[n++] = '"';
                        ++i;
                    }
                } else {
                    for (size_t k = 0; k < slashes; ++k) word[n++] = '\\';
                }
                continue;
            }
            if (text[i] == '"') {
                /* "" inside quotes stands for one quote */
                if (quoted && i + 1 < length && text[i + 1] == '"') {
                    word[n++] = '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            word[n++] = text[i++];
        }
        argv[argc++] = copyString(word, n);
    }
    argv[argc] = 0;
    *argcOut = argc;
    return argv;
}

__attribute__((noreturn)) void __dosx_start(void) {
    uintptr_t heapStart = ((uintptr_t)__bss_end + 15) & ~(uintptr_t)15;
    uintptr_t heapEnd = (__image_header.memorySize - __image_header.stackSize) & ~(uintptr_t)15;
    __dosx_init_heap(heapStart, heapEnd);
    setUpThreadBlock();
    __register_frame_info(__eh_frame_start, frameObject);
    char* program = readEnvironment();
    program_invocation_name = program;
    int argc;
    char** argv = splitCommandTail(program, &argc);
    for (InitFunction* f = __init_array_start; f < __init_array_end; ++f) (*f)(argc, argv, environ);
    exit(main(argc, argv, environ));
}
