// platform/nt/system.cpp - programs and processes, environment, console control events, the
// console and the allocation failure handler; and the read and write primitives of the other
// NT files.
//
// Console control events: the handler runs on a thread of its own that the system starts; it
// only records the event. pollSignals, called before every read and write of file data and
// every step of a directory search, runs the registered stop on the main thread. For the close,
// logoff and shutdown events the system ends the process once the handler returns, so the
// handler waits there (a few seconds at most) for the main thread to finish its stop.
//
// Program search: a name with a directory or a drive is taken as it stands; a bare name is
// looked up in the directory of the running program, then along PATH. The current directory is
// never searched (CreateProcessA would try it first for a bare name): a program planted there
// must not run in place of the one meant. A name without an extension is also tried with ".EXE".
//
// The command line of a started program is quoted by the C runtime's rules, so that the child's
// argument vector is ours byte for byte: spaces, tabs, quotes, backslashes before a quote or at
// the end, empty arguments.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/common/host_names.h"
#include "platform/nt/nt_io.h"
#include "platform/platform.h"

namespace {

constexpr LONG EVENT_BREAK = 1;
constexpr LONG EVENT_TERMINATE = 2;

volatile LONG pendingEvent = 0;
volatile LONG stopReturned = 0;   // a registered stop came back (only a test's stops return)
void (*breakStop)() = nullptr;
void (*terminateStop)() = nullptr;

BOOL WINAPI recordControlEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        InterlockedExchange(&pendingEvent, EVENT_BREAK);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        InterlockedExchange(&stopReturned, 0);
        InterlockedExchange(&pendingEvent, EVENT_TERMINATE);
        // Returning lets the system end the process at once: give the run its safe point. The
        // run's stop ends the process itself, so this waits until then (a few seconds at most).
        for (int i = 0; i < 40 && InterlockedCompareExchange(&stopReturned, 0, 0) == 0; ++i) Sleep(100);
        return TRUE;
    default:
        return FALSE;
    }
}

bool isProgramFile(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool hasExtension(const char* name) {
    const char* dot = strrchr(name, '.');
    return dot != nullptr && strchr(dot, '\\') == nullptr;
}

// The program file for a candidate path: as it is, or with ".EXE" when it has no extension.
bool tryProgram(const std::string& candidate, bool addExtension, char* out, size_t size) {
    if (isProgramFile(candidate)) return host_names::copyPath(candidate, out, size);
    if (addExtension && isProgramFile(candidate + ".EXE")) return host_names::copyPath(candidate + ".EXE", out, size);
    return false;
}

// One argument as the C runtime's parser reads it back.
void appendQuoted(std::string& line, const char* argument) {
    if (*argument != '\0' && strpbrk(argument, " \t\n\v\"") == nullptr) {
        line += argument;
        return;
    }
    line += '"';
    for (const char* p = argument;; ++p) {
        size_t backslashes = 0;
        while (*p == '\\') {
            ++backslashes;
            ++p;
        }
        if (*p == '\0') {
            line.append(backslashes * 2, '\\');   // they stand before the closing quote
            break;
        }
        if (*p == '"') {
            line.append(backslashes * 2 + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        line += *p;
    }
    line += '"';
}

int startAndWait(const char* program, std::string& commandLine) {
    fflush(stdout);
    fflush(stderr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return -1;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = DWORD(-1);
    const bool known = GetExitCodeProcess(process.hProcess, &code) != 0;
    CloseHandle(process.hProcess);
    pollSignals();   // a break during the child's run ends this run too
    return known ? int(code & 0x7FFFFFFF) : -1;
}

// Standard output and error carry the bytes the program writes, as on every other system: a
// line ends with a line feed alone (the console shows it as a new line), and redirected output
// is the same file on every deliverable.
const bool binaryStandardStreams = [] {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return true;
}();

UINT savedOutputCodePage = 0;

void restoreOutputCodePage() {
    if (savedOutputCodePage != 0) SetConsoleOutputCP(savedOutputCodePage);
}

}  // namespace

std::string quoteCommandLine(char* const argv[]);
std::string quoteCommandLine(char* const argv[]) {
    std::string line;
    for (char* const* a = argv; *a; ++a) {
        if (a != argv) line += ' ';
        appendQuoted(line, *a);
    }
    return line;
}

namespace nt_io {

long readSome(HANDLE h, void* buffer, size_t count) {
    pollSignals();
    DWORD got = 0;
    const DWORD want = count > 0x40000000 ? 0x40000000 : DWORD(count);
    if (!ReadFile(h, buffer, want, &got, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) return 0;
        setErrnoFromLastError();
        return -1;
    }
    return long(got);
}

bool writeAll(HANDLE h, const void* buffer, size_t count) {
    const char* p = static_cast<const char*>(buffer);
    while (count != 0) {
        pollSignals();
        const DWORD chunk = count > 0x40000000 ? 0x40000000 : DWORD(count);
        DWORD put = 0;
        if (!WriteFile(h, p, chunk, &put, nullptr)) {
            setErrnoFromLastError();
            return false;
        }
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        p += put;
        count -= put;
    }
    return true;
}

const char* hostName(const char* name, char (&buffer)[MAX_PATH]) {
    if (strchr(name, '/') == nullptr) return name;
    const size_t length = strlen(name);
    if (length >= sizeof buffer) return nullptr;
    for (size_t i = 0; i <= length; ++i) buffer[i] = name[i] == '/' ? '\\' : name[i];
    return buffer;
}

void plainFinalPath(char* path) {
    if (strncmp(path, "\\\\?\\UNC\\", 8) == 0) {
        memmove(path + 2, path + 8, strlen(path + 8) + 1);   // the two leading backslashes stay
    } else if (strncmp(path, "\\\\?\\", 4) == 0) {
        memmove(path, path + 4, strlen(path + 4) + 1);
    }
}

void setErrnoFromLastError() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: errno = EACCES; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: errno = ENOMEM; break;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: errno = ENAMETOOLONG; break;
    case ERROR_DIRECTORY: errno = ENOTDIR; break;
    case ERROR_DIR_NOT_EMPTY: errno = ENOTEMPTY; break;
    case ERROR_CANT_RESOLVE_FILENAME: errno = ELOOP; break;
    default: errno = EIO; break;
    }
}

}  // namespace nt_io

// --- programs, processes, environment -------------------------------------------------------

bool findProgram(const char* name, char* fullPath, size_t size) {
    if (name == nullptr || name[0] == '\0') return false;
    const nt_io::HostPath program(name);
    if (program == nullptr) return false;
    const bool addExtension = !hasExtension(program);
    if (host_names::hasDirectory(program)) return tryProgram(program.c_str(), addExtension, fullPath, size);
    if (const char* own = programDirectory()) {
        if (tryProgram(std::string(own) + "\\" + program.c_str(), addExtension, fullPath, size)) return true;
    }
    if (const char* path = getenv("PATH")) {
        for (const char* p = path;; ++p) {
            const char* end = strchr(p, ';');
            std::string directory(p, end ? size_t(end - p) : strlen(p));
            if (directory.size() >= 2 && directory.front() == '"' && directory.back() == '"')
                directory = directory.substr(1, directory.size() - 2);
            // An empty or "." element would be the current directory: never searched.
            if (!directory.empty() && directory != ".") {
                if (directory.back() != '\\' && directory.back() != '/') directory += '\\';
                if (tryProgram(directory + program.c_str(), addExtension, fullPath, size)) return true;
            }
            if (end == nullptr) break;
            p = end;
        }
    }
    return false;
}

int runProgram(const char* program, char* const argv[]) {
    const nt_io::HostPath path(program);
    if (path == nullptr) return -1;
    std::string commandLine = quoteCommandLine(argv);
    return startAndWait(path, commandLine);
}

// The command text goes to the command interpreter as it stands: running it is the feature.
int runCommandInterpreter(const char* command) {
    char system[MAX_PATH];
    const UINT length = GetSystemDirectoryA(system, sizeof system);
    if (length == 0 || length >= sizeof system - 9) return -1;
    const std::string interpreter = std::string(system) + "\\cmd.exe";
    std::string commandLine = "cmd.exe /c " + std::string(command);
    return startAndWait(interpreter.c_str(), commandLine);
}

bool currentDirectory(char* buffer, size_t size) {
    const DWORD length = GetCurrentDirectoryA(DWORD(size), buffer);
    return length != 0 && length < size;
}

const char* programDirectory() {
    static char directory[MAX_PATH];
    static bool known = false;
    if (!known) {
        known = true;
        const DWORD length = GetModuleFileNameA(nullptr, directory, sizeof directory);
        if (length == 0 || length >= sizeof directory) {
            directory[0] = '\0';
        } else {
            char* slash = strrchr(directory, '\\');
            if (slash == nullptr) directory[0] = '\0';
            else *slash = '\0';
        }
    }
    return directory[0] ? directory : nullptr;
}

unsigned availableCores() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    unsigned cores = 0;
    for (; process != 0; process &= process - 1) ++cores;
    return cores;
}

// --- console control events -----------------------------------------------------------------

BOOL WINAPI nt_io::controlEventHandler(DWORD event) { return recordControlEvent(event); }

void installSignalHandlers(void (*onBreak)(), void (*onTerminate)()) {
    breakStop = onBreak;
    terminateStop = onTerminate;
    SetConsoleCtrlHandler(recordControlEvent, TRUE);
}

void pollSignals() {
    const LONG event = InterlockedExchange(&pendingEvent, 0);
    if (event == 0) return;
    void (*stop)() = event == EVENT_BREAK ? breakStop : terminateStop;
    if (stop) stop();
    InterlockedExchange(&stopReturned, 1);
}

// --- console --------------------------------------------------------------------------------

bool stdoutIsConsole() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    return out != INVALID_HANDLE_VALUE && out != nullptr && GetFileType(out) == FILE_TYPE_CHAR &&
           GetConsoleMode(out, &mode) != 0;
}

// Text in code page 866 is written to a console as UTF-8 with the console's output code page
// set to UTF-8 for the run (and set back at the end), so that it reads correctly whatever code
// page the console had. Redirected output keeps the bytes.
bool consoleIsUtf8() {
    static int known = -1;
    if (known < 0) {
        known = 0;
        if (stdoutIsConsole()) {
            const UINT current = GetConsoleOutputCP();
            if (current == CP_UTF8 || SetConsoleOutputCP(CP_UTF8)) {
                if (current != CP_UTF8) {
                    savedOutputCodePage = current;
                    atexit(restoreOutputCodePage);
                }
                known = 1;
            }
        }
    }
    return known == 1;
}

bool userLanguageIsRussian() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN; }

bool askPasswordOnTerminal(const char* prompt, char* out, size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    const HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (!GetConsoleMode(in, &mode)) {
        CloseHandle(in);
        return false;
    }
    const HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD written = 0;
    if (console != INVALID_HANDLE_VALUE) WriteConsoleA(console, prompt, DWORD(strlen(prompt)), &written, nullptr);
    SetConsoleMode(in, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
    size_t used = 0;
    bool ended = false;
    for (;;) {
        char c;
        DWORD got = 0;
        if (!ReadConsoleA(in, &c, 1, &got, nullptr) || got == 0) break;
        if (c == '\r') continue;
        if (c == '\n') {
            ended = true;
            break;
        }
        if (used + 1 < size) out[used++] = c;
    }
    out[used] = '\0';
    SetConsoleMode(in, mode);
    if (console != INVALID_HANDLE_VALUE) {
        WriteConsoleA(console, "\r\n", 2, &written, nullptr);
        CloseHandle(console);
    }
    CloseHandle(in);
    if (!ended) out[0] = '\0';
    return ended;
}

// --- the clock ------------------------------------------------------------------------------

uint64_t monotonicMilliseconds() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
