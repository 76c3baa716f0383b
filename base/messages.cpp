// base/messages.cpp - the banner block, the help screen, the fatal, non-fatal and internal
// error stops with the exit-code rule, and the stops of the signals and of memory exhaustion.
//
// Every run that fails ends in fatalError. inFatal makes the clean-up run at most once: a
// failure inside it (a write error while the temporary archive is closed, a second break)
// re-enters fatalError, which then exits at once. The exit code of a fatal stop is the larger
// of its own code and the worst code reported before.
#include "base/messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/terminal_text.h"
#include "platform/platform.h"
#include "profile.h"

int errorCount = 0;
int worstError = 0;
bool inFatal = false;
void (*fatalCleanup)() = nullptr;
void (*bannerPrinter)() = nullptr;
const MessageScreen* messageScreen = nullptr;

namespace {

int exitCodeFor(int code) { return code > worstError ? code : worstError; }

[[noreturn]] void exitNow(int code) {
    fflush(stdout);
    fflush(stderr);
    exit(code);
}

// Unicode code points of the bytes 0x80 to 0xFF of code page 866.
constexpr uint16_t CP866_HIGH[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80 А-З
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88 И-П
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90 Р-Ч
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98 Ш-Я
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0 а-з
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // A8 и-п
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0 shades, box lines
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8 blocks
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0 р-ч
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // E8 ш-я
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0 Ё ё Є є Ї ї Ў ў
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8 ° ∙ · √ № ¤ ■ nbsp
};

PRINTF_FORMAT(1, 0) void vprintCp866(const char* format, va_list args) {
    char text[2048];
    vsnprintf(text, sizeof text, format, args);
    if (!consoleIsUtf8()) {
        fputs(text, stdout);
        return;
    }
    char converted[3 * sizeof text];
    cp866ToUtf8(text, converted, sizeof converted);
    fputs(converted, stdout);
}

// An error message: the banner (once, when there is one), then the text on a line of its own behind an empty one.
PRINTF_FORMAT(1, 0) void printMessage(const char* format, va_list args) {
    if (bannerPrinter) bannerPrinter();
    fputs("\n", stdout);
    vprintShown(stdout, format, args);   // names in it are shown escaped on a terminal
    fputs("\n", stdout);
}

PRINTF_FORMAT(1, 2) void printMessageOf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printMessage(format, args);
    va_end(args);
}

}  // namespace

const char noCommandHint[] =
    // \nИспользуйте команду "plov(arj) h" для получения подсказки по PLOV\n
    "\n\210\341\257\256\253\354\247\343\251\342\245 \252\256\254\240\255\244\343 \"plov(arj) h\" "
    "\244\253\357 \257\256\253\343\347\245\255\250\357 \257\256\244\341\252\240\247\252\250 "
    "\257\256 PLOV\n";

size_t cp866ToUtf8(const char* text, char* out, size_t size) {
    if (size == 0) return 0;
    size_t used = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned code = *p < 0x80 ? *p : CP866_HIGH[*p - 0x80];
        char bytes[3];
        size_t length;
        if (code < 0x80) {
            bytes[0] = char(code);
            length = 1;
        } else if (code < 0x800) {
            bytes[0] = char(0xC0 | code >> 6);
            bytes[1] = char(0x80 | (code & 0x3F));
            length = 2;
        } else {
            bytes[0] = char(0xE0 | code >> 12);
            bytes[1] = char(0x80 | ((code >> 6) & 0x3F));
            bytes[2] = char(0x80 | (code & 0x3F));
            length = 3;
        }
        if (used + length + 1 > size) break;
        memcpy(out + used, bytes, length);
        used += length;
    }
    out[used] = '\0';
    return used;
}

void printCp866(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintCp866(format, args);
    va_end(args);
}

thread_local StopCatcher stopCatcher = nullptr;

void fatalError(int code, const char* format, ...) {
    if (stopCatcher != nullptr) {
        char message[512];
        va_list args;
        va_start(args, format);
        vsnprintf(message, sizeof message, format, args);
        va_end(args);
        stopCatcher(code, message);
    }
    if (messageScreen != nullptr) messageScreen->close();   // the screen as it was, then the message
    if (inFatal) exitNow(exitCodeFor(code));
    inFatal = true;
    va_list args;
    va_start(args, format);
    printMessage(format, args);
    va_end(args);
    if (fatalCleanup) fatalCleanup();
    exitNow(exitCodeFor(code));
}

RunStop runStop(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string message(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) vsnprintf(&message[0], message.size() + 1, format, again);
    va_end(again);
    return RunStop{code, std::move(message)};
}

void stopFor(const RunStop& stop) {
    if (!stop) internalError("a stop without a failure");
    fatalError(stop.code, "%s", stop.message.c_str());
}

int endRun(const RunStop& stop) {
    if (!stop) internalError("a stop without a failure");
    if (messageScreen != nullptr) messageScreen->close();
    if (inFatal) return exitCodeFor(stop.code);
    inFatal = true;
    printMessageOf("%s", stop.message.c_str());
    if (fatalCleanup) fatalCleanup();
    fflush(stdout);
    fflush(stderr);
    return exitCodeFor(stop.code);
}

namespace {

// A message that does not end the run: a screen that covers the console steps aside for it,
// so that it stays readable after the screen is gone.
PRINTF_FORMAT(1, 0) void printAside(const char* format, va_list args) {
    const MessageScreen* const aside = messageScreen;
    if (aside != nullptr) aside->aside();
    printMessage(format, args);
    if (aside != nullptr) aside->back();
}

}  // namespace

void reportError(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    printAside(format, args);
    va_end(args);
    if (code > worstError) worstError = code;
    ++errorCount;
}

void reportNote(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printAside(format, args);
    va_end(args);
}

void internalError(const char* text) {
    if (stopCatcher != nullptr) stopCatcher(-1, text);
    if (messageScreen != nullptr) messageScreen->close();
    fflush(stdout);
    fprintf(stderr, "Internal PLOV error: %s\n", text);
    exitNow(EXIT_FATAL);
}

void fatalReadError() { fatalError(EXIT_FATAL, "%s", MSG_CANT_READ); }

const char* systemReason(int error) {
    if (error == NOT_A_REGULAR_FILE) return "not a regular file";
    return strerror(error != 0 ? error : EIO);
}

bool openedADirectory(const char* name, int error) {
    uint8_t attributes = 0;
    return (error == EISDIR || error == NOT_A_REGULAR_FILE || error == EACCES) && getAttributes(name, attributes) &&
           (attributes & ATTR_DIRECTORY) != 0;
}

void fatalCantOpen(const char* name, int error) {
    if (openedADirectory(name, error)) fatalError(EXIT_CANT_OPEN, "%s is a directory", name);
    fatalError(EXIT_CANT_OPEN, "Can't open %s: %s", name, systemReason(error));
}

FileFailure cantOpenFailure(const char* name, int error) {
    return FileFailure{FileFailure::Kind::cantOpen, error, name};
}

FileFailure cantReadFailure(const char* name) { return FileFailure{FileFailure::Kind::cantRead, 0, name}; }

void stopFor(const FileFailure& failure) {
    if (failure.kind == FileFailure::Kind::cantOpen) fatalCantOpen(failure.name.c_str(), failure.error);
    if (failure.kind == FileFailure::Kind::cantRead) fatalReadError();
    internalError("a stop without a failure");
}

RunStop stopOf(const FileFailure& failure) {
    const char* const name = failure.name.c_str();
    switch (failure.kind) {
    case FileFailure::Kind::none: return {};
    case FileFailure::Kind::cantOpen:
        if (openedADirectory(name, failure.error)) return runStop(EXIT_CANT_OPEN, "%s is a directory", name);
        return runStop(EXIT_CANT_OPEN, "Can't open %s: %s", name, systemReason(failure.error));
    case FileFailure::Kind::cantRead: return runStop(EXIT_FATAL, "%s", MSG_CANT_READ);
    }
    return {};
}

void* allocOrDie(size_t size) {
    void* block = malloc(size != 0 ? size : 1);
    if (block == nullptr) fatalError(EXIT_NO_MEMORY, "Memory exhausted when processing: %s", "malloc");
    return block;
}

char* copyText(const char* text) { return copyText(text, strlen(text)); }

char* copyText(const char* text, size_t length) {
    char* const copy = static_cast<char*>(allocOrDie(length + 1));
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void onBreak() { fatalError(EXIT_FATAL, "%s", MSG_BREAK); }
void onTerminate() { fatalError(EXIT_FATAL, "%s", MSG_TERMINATE); }
void onOutOfMemory() { fatalError(EXIT_NO_MEMORY, "Memory exhausted when processing: %s", "new"); }
