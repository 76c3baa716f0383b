// base/messages.h - everything the program says outside the per-file progress, the banner
// and the help screen: the fatal and non-fatal error paths, the exit codes and the signal stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/printf_format.h"

enum ExitCode : int {
    EXIT_OK = 0,
    EXIT_ERRORS_FOUND = 1,
    EXIT_FATAL = 2,
    EXIT_HEADER_CRC = 3,
    EXIT_WRITE_ERROR = 5,
    EXIT_CANT_OPEN = 6,
    EXIT_USER_ERROR = 7,
    EXIT_NO_MEMORY = 8,
    EXIT_NOT_ARCHIVE = 9,
};

// The message of every failed or short read, in the archiver and the extractor alike.
inline constexpr char MSG_CANT_READ[] = "Can't read file or unexpected end of file";
// What a run ended from outside says: a break (Ctrl+C), a termination request or closed terminal.
inline constexpr char MSG_BREAK[] = "Break signaled!";
inline constexpr char MSG_TERMINATE[] = "Terminate requested!";

extern int errorCount;   // non-fatal errors reported so far
extern int worstError;   // highest code passed to reportError
extern bool inFatal;     // set on the first entry into fatalError

// Abandons the temporary archive on a fatal stop (finishArchive with false). Set by the
// archive rewrite once it exists; empty until then.
extern void (*fatalCleanup)();
// Prints the banner in front of the first error message; set at start-up (initDefaults),
// empty in the extractor, which has none.
extern void (*bannerPrinter)();

// The framed progress window while it is open (front/progress_window): closed before a fatal
// or internal error's message, stepped aside around any other message so that the message stays
// on the screen after the window. Null while no window is open.
struct MessageScreen {
    void (*close)();
    void (*aside)();
    void (*back)();
};
extern const MessageScreen* messageScreen;

// On a worker thread a stop must not end the process from under the main thread: the worker
// sets a catcher, which fatalError and internalError call with the code (-1 for an internal
// error) and the formatted message instead. The catcher does not return (it throws).
using StopCatcher = void (*)(int code, const char* message);
extern thread_local StopCatcher stopCatcher;

// A file that a lower layer could not open or read, handed up to the program's driver, which
// ends the run with the message of stopFor. The default value is no failure.
struct [[nodiscard]] FileFailure {
    enum class Kind : uint8_t { none, cantOpen, cantRead };
    Kind kind = Kind::none;
    int error = 0;       // the errno of a failed open
    std::string name;    // the file as it was named to the open
    explicit operator bool() const { return kind != Kind::none; }
};
FileFailure cantOpenFailure(const char* name, int error);
FileFailure cantReadFailure(const char* name);

// A stop that a lower layer hands up in place of ending the run itself: the exit code and the
// message as fatalError would print it (already formatted). The default value is no stop.
struct [[nodiscard]] RunStop {
    int code = 0;
    std::string message;
    explicit operator bool() const { return code != 0; }
};
RunStop runStop(int code, const char* format, ...) PRINTF_FORMAT(2, 3);

[[noreturn]] void fatalError(int code, const char* format, ...) PRINTF_FORMAT(2, 3);
// The stop of a RunStop handed up: fatalError with its code and message.
[[noreturn]] void stopFor(const RunStop& stop);
// For a driver that returns its exit code instead of ending the process: what fatalError does
// (the message, the clean-up) but the exit, and the code the process is to end with.
int endRun(const RunStop& stop);
void reportError(int code, const char* format, ...) PRINTF_FORMAT(2, 3);
// A message about the run that is not an error (a name left out on purpose): printed as an
// error is, counted nowhere, the exit code unchanged.
void reportNote(const char* format, ...) PRINTF_FORMAT(1, 2);
[[noreturn]] void internalError(const char* text);
[[noreturn]] void fatalReadError();   // fatalError with code 2 and MSG_CANT_READ
// The reason of a failed system call as its errno tells it, for "Can't open %s: %s".
const char* systemReason(int error);
// Whether a failed open of name (error: its errno) failed because name is a directory.
bool openedADirectory(const char* name, int error);
// The stop for a named file that cannot be opened, with code 6: "NAME is a directory", or
// "Can't open NAME: reason".
[[noreturn]] void fatalCantOpen(const char* name, int error);
// The stop of a failure handed up: fatalCantOpen or fatalReadError.
[[noreturn]] void stopFor(const FileFailure& failure);
// The same stop as a RunStop, for a layer that hands a stop up (no stop for no failure).
RunStop stopOf(const FileFailure& failure);
void* allocOrDie(size_t size);
// A copy of text (or of its first length bytes) on the heap, NUL-terminated; a copy that
// cannot be had is the fatal stop of allocOrDie.
char* copyText(const char* text);
char* copyText(const char* text, size_t length);

// The stops of the break and terminate signals (code 2), run outside signal context.
[[noreturn]] void onBreak();
[[noreturn]] void onTerminate();
// The allocation operator's failure: code 8 with "new".
[[noreturn]] void onOutOfMemory();

// Prints text held in code page 866 (the help screen, the hint line): the bytes as they are,
// or converted to UTF-8 when the console's character set is UTF-8.
void printCp866(const char* format, ...) PRINTF_FORMAT(1, 2);
// Converts code page 866 text to UTF-8 into out (NUL-terminated, cut at a whole character
// when it does not fit); returns the length written.
size_t cp866ToUtf8(const char* text, char* out, size_t size);
// The hint printed after a run without command, in code page 866.
extern const char noCommandHint[];
