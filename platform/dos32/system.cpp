// platform/dos32/system.cpp - programs and processes, breaks, the console and the clock; and
// the DOS calls, names and errors of the other DOS files.
//
// Breaks: the loader's INT 23h (Ctrl+C) and INT 1Bh (Ctrl+Break) handlers only count; DOS
// itself raises INT 23h only inside its own console calls, which this program seldom makes,
// and the BIOS raises INT 1Bh. pollSignals, called before every read and write of file data and
// every step of a directory search, takes the counts, and also looks at the BIOS break flag
// (bit 7 of 0040:0071, set by the BIOS's Ctrl+Break) and for a Ctrl+C waiting in the BIOS
// keyboard buffer (0040:001A..003D), which is then emptied as DOS empties it on a break. A
// break runs the registered stop on the main thread, at that safe point. DOS has no
// termination request.
//
// PLOV_TEST_BREAK (for the tests of this plumbing only): "23@N", "1B@N", "KB@N" or "BF@N" make
// the Nth poll of the run raise INT 23h or INT 1Bh through the loader's gate, put a Ctrl+C into
// the BIOS keyboard buffer, or set the BIOS break flag; the break is then found as a real one
// would be. "UD@N" executes an invalid instruction there instead, for the loader's report of a
// CPU exception. Nothing happens without the variable.
//
// Program search: a name with a directory or a drive is taken as it stands; a bare name is
// looked up in the directory of the running program, then along PATH, never in the current
// directory (a program planted there must not run in place of the one meant; COMMAND.COM's
// habit is not followed here). A name without an extension is tried with ".COM" and ".EXE".
//
// A child runs by EXEC (AX=4B00h) with a copy of our environment; its exit code comes from
// AH=4Dh. Its command tail holds at most 126 characters: the arguments are joined by spaces,
// one that holds a space or a tab quoted with '"' (a '"' inside as \"), as our start-up code
// and the C runtimes of DOS read them back.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/host_names.h"
#include "platform/dos32/dos_io.h"
#include "platform/platform.h"

namespace {

void (*breakStop)() = nullptr;
long pollCount = 0;
long testBreakAt = -1;       // PLOV_TEST_BREAK: the poll that raises a test break
char testBreakKind[3] = "";

constexpr uint32_t BIOS_BREAK_FLAG = 0x471;
constexpr uint32_t BIOS_KEYBOARD_HEAD = 0x41A;   // head, tail, then the buffer 0x41E..0x43D
constexpr uint8_t CTRL_C = 0x03;

std::vector<std::string>& openPaths = *new std::vector<std::string>;
const std::string noPath;

std::vector<std::string>& directoryHandles = *new std::vector<std::string>;

bool isProgramFile(const std::string& path) {
    uint8_t attributes;
    return getAttributes(path.c_str(), attributes) && (attributes & ATTR_DIRECTORY) == 0;
}

bool hasExtension(const char* name) {
    const char* dot = strrchr(name, '.');
    return dot != nullptr && strchr(dot, '\\') == nullptr && strchr(dot, '/') == nullptr;
}

bool tryProgram(const std::string& candidate, bool addExtension, char* out, size_t size) {
    if (!addExtension) return isProgramFile(candidate) && host_names::copyPath(candidate, out, size);
    for (const char* extension : {".COM", ".EXE"})
        if (isProgramFile(candidate + extension)) return host_names::copyPath(candidate + extension, out, size);
    return false;
}

void appendQuoted(std::string& tail, const char* argument) {
    if (*argument != '\0' && strpbrk(argument, " \t\"") == nullptr) {
        tail += argument;
        return;
    }
    tail += '"';
    for (const char* p = argument; *p; ++p) {
        if (*p == '"') tail += '\\';
        tail += *p;
    }
    tail += '"';
}

// EXEC of program with the command tail; the child's exit code, or -1 when it cannot start.
int exec(const char* program, const std::string& tail) {
    if (tail.size() > 126) {
        errno = E2BIG;
        return -1;
    }
    if (!dos_io::putName(program, dos_io::NAME_A)) return -1;
    fflush(stdout);
    fflush(stderr);
    const uint16_t segment = transferSegment();
    uint8_t block[14 + 2 * 16] = {};
    // Environment 0: the child gets a copy of ours. Then the command tail and two empty FCBs.
    const uint16_t fcb = dos_io::EXEC_BLOCK + 14;
    const uint16_t fields[7] = {0, dos_io::COMMAND_TAIL, segment, fcb, segment, uint16_t(fcb + 16), segment};
    for (int i = 0; i < 7; ++i) {
        block[2 * i] = uint8_t(fields[i]);
        block[2 * i + 1] = uint8_t(fields[i] >> 8);
    }
    copyToLow(dos_io::lowAddress(dos_io::EXEC_BLOCK), block, sizeof block);
    uint8_t command[128];
    command[0] = uint8_t(tail.size());
    memcpy(command + 1, tail.data(), tail.size());
    command[1 + tail.size()] = '\r';
    copyToLow(dos_io::lowAddress(dos_io::COMMAND_TAIL), command, uint32_t(tail.size() + 2));
    RealModeRegisters r = dos_io::registers(0x4B00);
    r.edx = dos_io::NAME_A;
    r.ebx = dos_io::EXEC_BLOCK;
    if (!dos_io::call(r)) return -1;
    RealModeRegisters code = dos_io::registers(0x4D00);
    realModeInterrupt(0x21, &code);
    pollSignals();   // a break during the child's run ends this run too
    return int(code.eax & 0xFF);
}

// The BIOS keyboard buffer: whether a Ctrl+C waits in it; if so it is emptied.
bool ctrlCTyped() {
    uint8_t area[0x24];
    copyFromLow(area, BIOS_KEYBOARD_HEAD, sizeof area);
    const unsigned head = area[0] | area[1] << 8, tail = area[2] | area[3] << 8;
    if (head == tail) return false;
    bool found = false;
    for (unsigned at = head; at != tail && !found;) {
        if (at < 0x1E || at > 0x3C) return false;   // not the standard buffer: left alone
        found = area[at - 0x1A] == CTRL_C;
        at = at + 2 > 0x3C ? 0x1E : at + 2;
    }
    if (found) copyToLow(BIOS_KEYBOARD_HEAD, &area[2], 2);   // head = tail: the type-ahead goes
    return found;
}

bool breakFlagSet() {
    uint8_t flag;
    copyFromLow(&flag, BIOS_BREAK_FLAG, 1);
    if ((flag & 0x80) == 0) return false;
    flag &= 0x7F;
    copyToLow(BIOS_BREAK_FLAG, &flag, 1);
    return true;
}

void raiseTestBreak() {
    if (strcmp(testBreakKind, "23") == 0 || strcmp(testBreakKind, "1B") == 0) {
        RealModeRegisters r = dos_io::registers(0);
        realModeInterrupt(testBreakKind[0] == '2' ? 0x23 : 0x1B, &r);
    } else if (strcmp(testBreakKind, "KB") == 0) {
        RealModeRegisters r = dos_io::registers(0x0500);   // INT 16h AH=05h: store a keystroke
        r.ecx = 0x2E03;                                    // scan code of C, Ctrl+C
        realModeInterrupt(0x16, &r);
    } else if (strcmp(testBreakKind, "UD") == 0) {
        __builtin_trap();   // ud2: the loader reports the exception and ends the run
    } else if (strcmp(testBreakKind, "BF") == 0) {
        uint8_t flag;
        copyFromLow(&flag, BIOS_BREAK_FLAG, 1);
        flag |= 0x80;
        copyToLow(BIOS_BREAK_FLAG, &flag, 1);
    }
}

void readTestBreak() {
    const char* value = getenv("PLOV_TEST_BREAK");
    if (value == nullptr || strlen(value) < 4 || value[2] != '@') return;
    char* end = nullptr;
    const long at = strtol(value + 3, &end, 10);
    if (*end != '\0' || at < 1) return;
    testBreakKind[0] = value[0];
    testBreakKind[1] = value[1];
    testBreakAt = at;
}

}  // namespace

// --- the DOS calls of the other files -----------------------------------------------------

namespace dos_io {

uint32_t dataChunk() {
    const uint32_t room = transferSize() - DATA;
    return room > 32768 ? 32768 : room;
}

RealModeRegisters registers(uint16_t ax) {
    RealModeRegisters r;
    memset(&r, 0, sizeof r);
    r.eax = ax;
    r.ds = r.es = transferSegment();
    return r;
}

bool call(RealModeRegisters& r) {
    realModeInterrupt(0x21, &r);
    if (!carrySet(r)) return true;
    errno = errnoOf(r.eax & 0xFFFF);
    return false;
}

bool putName(const char* name, uint16_t offset) {
    const size_t length = strlen(name);
    if (length >= NAME_SIZE) {
        errno = ENAMETOOLONG;
        return false;
    }
    char converted[NAME_SIZE];
    for (size_t i = 0; i <= length; ++i) converted[i] = name[i] == '/' ? '\\' : name[i];
    copyToLow(lowAddress(offset), converted, uint32_t(length + 1));
    return true;
}

int errnoOf(unsigned dosError) {
    switch (dosError) {
    case 0x01: return ENOSYS;                       // function number invalid
    case 0x02: case 0x03: case 0x12: return ENOENT; // file, path not found; no more files
    case 0x04: return EMFILE;
    case 0x05: case 0x20: case 0x21: return EACCES; // denied, sharing and lock violations
    case 0x06: return EBADF;
    case 0x07: case 0x08: return ENOMEM;
    case 0x0B: return ENOEXEC;                      // format invalid
    case 0x0F: return ENODEV;                       // invalid drive
    case 0x10: return EBUSY;                        // the current directory
    case 0x11: return EXDEV;                        // not the same device
    case 0x13: return EROFS;                        // write-protected disk
    case 0x27: return ENOSPC;                       // disk full
    case 0x50: return EEXIST;
    default: return EIO;
    }
}

bool trueName(const char* name, std::string& out) {
    if (!putName(name, NAME_A)) return false;
    RealModeRegisters r = registers(0x6000);
    r.esi = NAME_A;
    r.edi = NAME_B;
    if (!call(r)) return false;
    char canonical[128];
    copyFromLow(canonical, lowAddress(NAME_B), sizeof canonical);
    canonical[sizeof canonical - 1] = '\0';
    out = canonical;
    return true;
}

void rememberPath(int handle, const char* name) {
    if (handle < 0 || handle > 255) return;
    if (openPaths.size() <= size_t(handle)) openPaths.resize(size_t(handle) + 1);
    std::string canonical;
    openPaths[size_t(handle)] = trueName(name, canonical) ? canonical : std::string();
}

void forgetPath(int handle) {
    if (handle >= 0 && size_t(handle) < openPaths.size()) openPaths[size_t(handle)].clear();
}

const std::string& pathOf(int handle) {
    return handle >= 0 && size_t(handle) < openPaths.size() ? openPaths[size_t(handle)] : noPath;
}

long readSome(int handle, void* buffer, size_t count) {
    pollSignals();
    const uint32_t chunk = dataChunk();
    const uint32_t want = count > chunk ? chunk : uint32_t(count);
    RealModeRegisters r = registers(0x3F00);
    r.ebx = uint32_t(handle);
    r.ecx = want;
    r.edx = DATA;
    if (!call(r)) return -1;
    const uint32_t got = r.eax & 0xFFFF;
    if (got > want) {
        errno = EIO;
        return -1;
    }
    copyFromLow(buffer, lowAddress(DATA), got);
    return long(got);
}

bool writeAll(int handle, const void* buffer, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    const uint32_t chunk = dataChunk();
    while (count != 0) {
        pollSignals();
        const uint32_t piece = count > chunk ? chunk : uint32_t(count);
        copyToLow(lowAddress(DATA), p, piece);
        RealModeRegisters r = registers(0x4000);
        r.ebx = uint32_t(handle);
        r.ecx = piece;
        r.edx = DATA;
        if (!call(r)) return false;
        const uint32_t put = r.eax & 0xFFFF;
        if (put < piece) {
            errno = ENOSPC;   // DOS says a full disk so
            return false;
        }
        p += put;
        count -= put;
    }
    return true;
}

bool seekHandle(int handle, int64_t offset, uint8_t method, int64_t* at) {
    if (offset < -int64_t(UINT32_MAX) || offset > int64_t(UINT32_MAX)) {
        errno = EINVAL;
        return false;
    }
    const uint32_t distance = uint32_t(offset);
    RealModeRegisters r = registers(uint16_t(0x4200 | method));
    r.ebx = uint32_t(handle);
    r.ecx = distance >> 16;
    r.edx = distance & 0xFFFF;
    if (!call(r)) return false;
    if (at) *at = int64_t(uint32_t((r.edx & 0xFFFF) << 16 | (r.eax & 0xFFFF)));
    return true;
}

bool handleTime(int handle, uint32_t& dosTime) {
    flushHandle(handle);
    RealModeRegisters r = registers(0x5700);
    r.ebx = uint32_t(handle);
    if (!call(r)) return false;
    dosTime = (r.edx & 0xFFFF) << 16 | (r.ecx & 0xFFFF);
    return true;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian), and back.
int64_t unixOfLocal(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned m = month == 0 ? 1 : month > 12 ? 12 : month;
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + (day == 0 ? 1 : day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = int64_t(era) * 146097 + int64_t(doe) - 719468;
    return days * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 + second;
}

void localOfUnix(int64_t unixTime, int& year, unsigned& month, unsigned& day, unsigned& hour, unsigned& minute,
                 unsigned& second, unsigned& weekday) {
    int64_t days = unixTime / 86400;
    int64_t rest = unixTime % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    hour = unsigned(rest / 3600);
    minute = unsigned(rest % 3600 / 60);
    second = unsigned(rest % 60);
    weekday = unsigned(((days % 7) + 11) % 7);   // 1970-01-01 was a Thursday (4)
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = int(int64_t(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

bool isDevice(int handle, bool* console) {
    RealModeRegisters r = registers(0x4400);
    r.ebx = uint32_t(handle);
    if (!call(r)) return false;
    const bool device = (r.edx & 0x80) != 0;
    if (console) *console = device && (r.edx & 0x03) != 0;
    return device;
}

bool isDirectoryHandle(int handle) {
    return handle >= DIRECTORY_HANDLE_BASE && size_t(handle - DIRECTORY_HANDLE_BASE) < directoryHandles.size();
}

void closeDirectoryHandle(int handle) {
    if (isDirectoryHandle(handle)) directoryHandles[size_t(handle - DIRECTORY_HANDLE_BASE)].clear();
}

int addDirectoryHandle(const std::string& path) {
    for (size_t i = 0; i < directoryHandles.size(); ++i) {
        if (directoryHandles[i].empty()) {
            directoryHandles[i] = path;
            return DIRECTORY_HANDLE_BASE + int(i);
        }
    }
    directoryHandles.push_back(path);
    return DIRECTORY_HANDLE_BASE + int(directoryHandles.size() - 1);
}

const std::string* directoryPath(int handle) {
    return isDirectoryHandle(handle) && !directoryHandles[size_t(handle - DIRECTORY_HANDLE_BASE)].empty()
               ? &directoryHandles[size_t(handle - DIRECTORY_HANDLE_BASE)]
               : nullptr;
}

}  // namespace dos_io

// --- programs, processes, environment -------------------------------------------------------

bool findProgram(const char* name, char* fullPath, size_t size) {
    if (name == nullptr || name[0] == '\0') return false;
    const bool addExtension = !hasExtension(name);
    if (host_names::hasDirectory(name)) return tryProgram(name, addExtension, fullPath, size);
    if (const char* own = programDirectory()) {
        std::string directory = own;
        if (directory.back() != '\\') directory += '\\';
        if (tryProgram(directory + name, addExtension, fullPath, size)) return true;
    }
    if (const char* path = getenv("PATH")) {
        for (const char* p = path;; ++p) {
            const char* end = strchr(p, ';');
            std::string directory(p, end ? size_t(end - p) : strlen(p));
            if (!directory.empty()) {
                if (directory.back() != '\\' && directory.back() != '/' && directory.back() != ':') directory += '\\';
                if (tryProgram(directory + name, addExtension, fullPath, size)) return true;
            }
            if (end == nullptr) break;
            p = end;
        }
    }
    return false;
}

// argv[0] names the program as it was found; EXEC takes no search, so a bare name is looked up.
int runProgram(const char* program, char* const argv[]) {
    char found[256];
    const char* path = program;
    if (!host_names::hasDirectory(program)) {
        if (!findProgram(program, found, sizeof found)) {
            errno = ENOENT;
            return -1;
        }
        path = found;
    }
    std::string tail;
    for (char* const* a = argv + (argv[0] ? 1 : 0); *a; ++a) {
        tail += ' ';
        appendQuoted(tail, *a);
    }
    return exec(path, tail);
}

// COMSPEC names the command interpreter (COMMAND.COM); the command text goes to it as it stands.
int runCommandInterpreter(const char* command) {
    const char* interpreter = getenv("COMSPEC");
    char found[256];
    if (interpreter == nullptr || *interpreter == '\0') {
        if (!findProgram("COMMAND.COM", found, sizeof found)) return -1;
        interpreter = found;
    }
    return exec(interpreter, std::string(" /C ") + command);
}

// AH=19h: the current drive; AH=47h: its current directory (without drive and leading '\').
bool currentDirectory(char* buffer, size_t size) {
    RealModeRegisters drive = dos_io::registers(0x1900);
    realModeInterrupt(0x21, &drive);
    RealModeRegisters r = dos_io::registers(0x4700);
    r.edx = 0;
    r.esi = dos_io::NAME_A;
    if (!dos_io::call(r)) return false;
    char directory[65];
    copyFromLow(directory, dos_io::lowAddress(dos_io::NAME_A), 64);
    directory[64] = '\0';
    const int length = snprintf(buffer, size, "%c:\\%s", char('A' + (drive.eax & 0xFF)), directory);
    return length > 0 && size_t(length) < size;
}

// The program's full path follows the strings of its environment block (after the empty
// string that ends them and a word count).
const char* programDirectory() {
    static char directory[128];
    static bool known = false;
    if (!known) {
        known = true;
        directory[0] = '\0';
        const uint32_t base = uint32_t(environmentSegment()) * 16;
        uint8_t block[32768 + 130];
        copyFromLow(block, base, sizeof block);
        size_t at = 0;
        while (at + 1 < 32768 && !(block[at] == 0 && block[at + 1] == 0)) ++at;
        at += 2;
        if (at + 2 < sizeof block && (block[at] | block[at + 1] << 8) >= 1) {
            at += 2;
            size_t length = 0;
            while (length + 1 < sizeof directory && at + length < sizeof block && block[at + length] != 0) {
                directory[length] = char(block[at + length]);
                ++length;
            }
            directory[length] = '\0';
            char* slash = strrchr(directory, '\\');
            if (slash == nullptr) slash = strrchr(directory, ':') ? strrchr(directory, ':') + 1 : directory;
            *slash = '\0';
        }
    }
    return directory[0] ? directory : nullptr;
}

unsigned availableCores() { return 1; }

unsigned long processId() { return pspSegment(); }

// --- breaks ---------------------------------------------------------------------------------

void installSignalHandlers(void (*onBreak)(), void (*)()) {
    breakStop = onBreak;
    takeBreakRequests();   // counted before the run could take them: not for this run
}

void pollSignals() {
    if (pollCount++ == 0) readTestBreak();
    if (pollCount == testBreakAt) raiseTestBreak();
    const bool requested = takeBreakRequests() != 0;
    const bool flagged = breakFlagSet();
    const bool typed = ctrlCTyped();
    if (!(requested || flagged || typed)) return;
    if (dos_io::immediateStopOnBreak()) return;
    if (breakStop) breakStop();
}

// --- console --------------------------------------------------------------------------------

bool stdoutIsConsole() {
    bool console = false;
    return dos_io::isDevice(1, &console) && console;
}

// Text goes out in the code page of the DOS console (866 for Russian) as it stands.
bool consoleIsUtf8() { return false; }

// AX=3800h: the country the DOS is set up for; 7 is Russia.
bool userLanguageIsRussian() {
    RealModeRegisters r = dos_io::registers(0x3800);
    r.edx = dos_io::NAME_A;   // 34 bytes of country information land here
    return dos_io::call(r) && (r.ebx & 0xFFFF) == 7;
}

// The keys come from the BIOS (INT 16h AH=00h), not from standard input; the prompt goes to
// handle 2, which on DOS is the console whatever the command line redirected.
bool askPasswordOnTerminal(const char* prompt, char* out, size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    RealModeRegisters write = dos_io::registers(0x4000);
    const size_t length = strlen(prompt);
    const uint32_t shown = length > 255 ? 255 : uint32_t(length);
    copyToLow(dos_io::lowAddress(dos_io::DATA), prompt, shown);
    write.ebx = 2;
    write.ecx = shown;
    write.edx = dos_io::DATA;
    realModeInterrupt(0x21, &write);
    size_t used = 0;
    for (;;) {
        RealModeRegisters key = dos_io::registers(0x0000);
        realModeInterrupt(0x16, &key);
        const char c = char(key.eax & 0xFF);
        if (c == '\r') break;
        if (c == CTRL_C || c == 0x1B) {
            out[0] = '\0';
            return false;
        }
        if (c == '\b') {
            if (used > 0) --used;
            continue;
        }
        if (c != 0 && used + 1 < size) out[used++] = c;
    }
    out[used] = '\0';
    RealModeRegisters newline = dos_io::registers(0x4000);
    copyToLow(dos_io::lowAddress(dos_io::DATA), "\r\n", 2);
    newline.ebx = 2;
    newline.ecx = 2;
    newline.edx = dos_io::DATA;
    realModeInterrupt(0x21, &newline);
    return true;
}

// --- the clock ------------------------------------------------------------------------------

// The BIOS tick count at 0040:006C (about 18.2 a second, 1573040 a day, back to 0 at midnight):
// a count that went back means a day went by.
uint64_t monotonicMilliseconds() {
    constexpr uint64_t TICKS_PER_DAY = 0x1800B0;
    static uint32_t last = 0;
    static uint64_t days = 0;
    uint32_t ticks;
    copyFromLow(&ticks, 0x46C, 4);
    if (ticks < last) ++days;
    last = ticks;
    // 65536 ticks take 3600 seconds: a tick is 54.93 ms.
    return (days * TICKS_PER_DAY + ticks) * 3600000 / 65536;
}
