// platform/dos32/probe/probe_main.cpp - PROBE.EXE: proves the loader, the C library and the C++
// runtime of the DOS build in DOSBox before (and beside) the real programs. Without arguments
// it runs every check and prints one line each ("ok name" or "FAIL name: detail"), exit code 0
// when all passed, 1 otherwise. With one word it does one thing:
//   fault    loads a selector that does not exist (a general protection fault)
//   divide   divides by zero
//   memory   allocates until operator new fails (the out-of-memory stop, exit code 8)
//   child    starts MEMFREE.COM and passes on its report and exit code
//   uncaught throws an exception nobody catches (terminate, abort: exit code 2)
//   exit     leaves through exit() with code 5 after registering an atexit handler
#include "platform/dos32/loader/real_mode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char* name, const char* detail = "") {
    if (ok) std::printf("ok %s\n", name);
    else std::printf("FAIL %s: %s\n", name, detail), ++failures;
}

int destroyed = 0;
struct Counted {
    ~Counted() { ++destroyed; }
};

[[gnu::noinline]] int deepest(int depth) {
    Counted here;
    if (depth == 0) throw std::runtime_error("from the bottom");
    return deepest(depth - 1) + 1;
}

thread_local int perThread = 41;
int constructed = 0;
struct Global {
    Global() { constructed = 1234; }
} global;

RealModeRegisters dosCall(uint32_t ax) {
    RealModeRegisters r;
    std::memset(&r, 0, sizeof r);
    r.eax = ax;
    return r;
}

uint32_t low() { return uint32_t(transferSegment()) << 4; }

// A file written and read back through INT 21h: create, write, close, open, read, delete.
bool fileRoundTrip() {
    const char name[] = "PROBE.TMP";
    char data[3000];
    for (unsigned i = 0; i < sizeof data; ++i) data[i] = char(i * 7 + 3);
    copyToLow(low(), name, sizeof name);
    RealModeRegisters r = dosCall(0x3C00);
    r.ds = transferSegment();
    realModeInterrupt(0x21, &r);
    if (carrySet(r)) return false;
    uint32_t handle = r.eax & 0xFFFF;
    copyToLow(low(), data, sizeof data);
    r = dosCall(0x4000);
    r.ebx = handle, r.ecx = sizeof data, r.ds = transferSegment();
    realModeInterrupt(0x21, &r);
    if (carrySet(r) || (r.eax & 0xFFFF) != sizeof data) return false;
    r = dosCall(0x3E00);
    r.ebx = handle;
    realModeInterrupt(0x21, &r);
    copyToLow(low(), name, sizeof name);
    r = dosCall(0x3D00);
    r.ds = transferSegment();
    realModeInterrupt(0x21, &r);
    if (carrySet(r)) return false;
    handle = r.eax & 0xFFFF;
    r = dosCall(0x3F00);
    r.ebx = handle, r.ecx = sizeof data + 10, r.ds = transferSegment();
    realModeInterrupt(0x21, &r);
    if (carrySet(r) || (r.eax & 0xFFFF) != sizeof data) return false;
    char back[sizeof data];
    copyFromLow(back, low(), sizeof back);
    r = dosCall(0x3E00);
    r.ebx = handle;
    realModeInterrupt(0x21, &r);
    copyToLow(low(), name, sizeof name);
    r = dosCall(0x4100);
    r.ds = transferSegment();
    realModeInterrupt(0x21, &r);
    return !carrySet(r) && std::memcmp(back, data, sizeof data) == 0;
}

// EXEC of a child with its exit code (AX=4B00h, then AH=4Dh).
int runChild(const char* program, const char* arguments) {
    char block[512];
    std::memset(block, 0, sizeof block);
    std::strcpy(block, program);
    size_t length = std::strlen(arguments);
    block[128] = char(length);
    std::memcpy(block + 129, arguments, length);
    block[129 + length] = '\r';
    uint16_t segment = transferSegment();
    // the parameter block at 256: environment (0 = the parent's), tail, two FCBs
    uint16_t* parameters = reinterpret_cast<uint16_t*>(block + 256);
    parameters[0] = 0;
    parameters[1] = 128, parameters[2] = segment;
    parameters[3] = 0x5C, parameters[4] = pspSegment();
    parameters[5] = 0x6C, parameters[6] = pspSegment();
    copyToLow(low(), block, sizeof block);
    RealModeRegisters r = dosCall(0x4B00);
    r.ds = segment, r.edx = 0, r.es = segment, r.ebx = 256;
    realModeInterrupt(0x21, &r);
    if (carrySet(r)) return -int(r.eax & 0xFFFF);
    r = dosCall(0x4D00);
    realModeInterrupt(0x21, &r);
    return int(r.eax & 0xFF);
}

int allChecks(int argc, char** argv) {
    std::vector<int> numbers;
    for (int i = 0; i < 10000; ++i) numbers.push_back(i * 3);
    long long sum = 0;
    for (int n : numbers) sum += n;
    check(sum == 149985000LL, "vector");

    std::string text = "plov";
    for (int i = 0; i < 5; ++i) text += "386";
    check(text.size() == 19 && text.substr(4, 3) == "386", "string");

    bool caught = false;
    destroyed = 0;
    try {
        deepest(5);
    } catch (const std::runtime_error& e) {
        caught = std::strcmp(e.what(), "from the bottom") == 0;
    }
    check(caught && destroyed == 6, "exception through frames");

    caught = false;
    try {
        (void)numbers.at(20000);
    } catch (const std::out_of_range&) {
        caught = true;
    }
    check(caught, "out_of_range");

    caught = false;
    try {
        volatile size_t huge = size_t(1) << 30;
        char* p = new char[huge];
        p[0] = 1;
        delete[] p;
    } catch (const std::bad_alloc&) {
        caught = true;
    }
    check(caught, "bad_alloc");

    check(constructed == 1234, "global constructor");
    ++perThread;
    check(perThread == 42, "thread_local");

    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%d|%5.2f|%llx|%-4s|%03u|%.1f", -42, 3.14159, 0x123456789abULL, "ab", 7u, 2.25);
    check(std::strcmp(buffer, "-42| 3.14|123456789ab|ab  |007|2.2") == 0 ||
              std::strcmp(buffer, "-42| 3.14|123456789ab|ab  |007|2.3") == 0,
          "snprintf", buffer);

    volatile unsigned long long a = 0x123456789ULL * 1000003ULL, b = 1000003ULL;
    check(a / b == 0x123456789ULL && a % b == 0, "64-bit division");

    check(fileRoundTrip(), "file through the gate");

    std::snprintf(buffer, sizeof buffer, "argc=%d", argc);
    check(argc == 5 && std::strcmp(argv[1], "ONE") == 0 && std::strcmp(argv[2], "two words") == 0 &&
              std::strcmp(argv[3], "a\"b\"") == 0 && std::strcmp(argv[4], "c\\d") == 0,
          "argv", buffer);
    const char* name = argv[0];
    size_t length = std::strlen(name);
    check(length >= 9 && std::strcmp(name + length - 9, "PROBE.EXE") == 0, "argv[0]", name);
    const char* value = std::getenv("PROBEVAR");
    check(value && std::strcmp(value, "hello") == 0, "getenv", value ? value : "(none)");

    RealModeRegisters r = dosCall(0);
    takeBreakRequests();
    realModeInterrupt(0x23, &r);
    r = dosCall(0);
    realModeInterrupt(0x1B, &r);
    unsigned breaks = takeBreakRequests();
    check(breaks == 2 && takeBreakRequests() == 0, "break counts");
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* word = argc > 1 ? argv[1] : "";
    if (std::strcmp(word, "fault") == 0) {
        // (DOSBox checks no segment limits, so a write past the block would not fault there)
        __asm__ volatile("movw $0x1234, %%ax\n\tmovw %%ax, %%fs" : : : "eax");
        std::printf("no fault\n");
        return 1;
    }
    if (std::strcmp(word, "divide") == 0) {
        volatile int zero = 0;
        std::printf("%d\n", 10 / zero);
        return 1;
    }
    if (std::strcmp(word, "memory") == 0) {
        std::set_new_handler([] {
            std::printf("out of memory\n");
            std::exit(8);
        });
        std::vector<char*> blocks;
        for (;;) {
            char* block = new char[1 << 20];
            std::memset(block, 1, 1 << 20);
            blocks.push_back(block);
        }
    }
    if (std::strcmp(word, "uncaught") == 0) {
        std::printf("throwing\n");
        throw std::logic_error("nobody catches this");
    }
    if (std::strcmp(word, "exit") == 0) {
        std::atexit([] { std::printf("atexit handler ran\n"); });
        std::exit(5);
    }
    if (std::strcmp(word, "child") == 0) {
        int code = runChild("MEMFREE.COM", "");
        std::printf("child exit code %d\n", code);
        return code == 7 ? 0 : 1;
    }
    return allChecks(argc, argv);
}
