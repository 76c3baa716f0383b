// front/messages.cpp - the banner block, the help screen, the fatal, non-fatal and internal
// error stops with the exit-code rule, and the stops of the signals and of memory exhaustion.
//
// Every run that fails ends in fatalError. inFatal makes the clean-up run at most once: a
// failure inside it (a write error while the temporary archive is closed, a second break)
// re-enters fatalError, which then exits at once. The exit code of a fatal stop is the larger
// of its own code and the worst code reported before.
#include "front/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "front/run_settings.h"
#include "platform/platform.h"
#include "profile.h"

int errorCount = 0;
int worstError = 0;
bool inFatal = false;
void (*fatalCleanup)() = nullptr;

namespace {

bool bannerPrinted = false;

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

// An error message: the banner (once), then the text on a line of its own behind an empty one.
PRINTF_FORMAT(1, 0) void printMessage(const char* format, va_list args) {
    printBanner();
    fputs("\n", stdout);
    vprintf(format, args);
    fputs("\n", stdout);
}

// Bounded appending for maskPasswords; the output stays NUL-terminated.
struct TextOut {
    char* out;
    size_t size;
    size_t used = 0;
    void put(const char* begin, const char* end) {
        while (begin < end && used + 1 < size) out[used++] = *begin++;
        out[used] = '\0';
    }
};

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }
inline bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

enum Group { general, hGroup, jGroup, mGroup, tGroup };

// Inside a letter group: the letter that takes the rest of the word as text, and the letter
// that moves the walk on to the next group.
struct GroupRule {
    char textLetter;
    char moveLetter;
    Group next;
};
constexpr GroupRule GROUP_RULES[] = {
    //  text  move  next
    {     0,    0, general},  // general: see passwordStart
    {   'c',  'h', general},  // hGroup
    {   's',  'j', general},  // jGroup
    {   'a',  't', tGroup},   // mGroup
    {   'a',  't', general},  // tGroup
};
static_assert(sizeof GROUP_RULES / sizeof GROUP_RULES[0] == tGroup + 1);

// Where the password of a -g begins in the switch word [p, end) that follows the switch
// character, or null when the word sets none. The walk follows the letter groups of the
// switch grammar far enough to know when a letter takes the rest of the word as text (-x, -w,
// -z, -hc, -hx, -js, -ma, -ta): a "g" inside such a text is no password. Any other "g" starts
// one, even in a group where it would make the switch invalid: masking too much is harmless.
const char* passwordStart(const char* p, const char* end) {
    if (p == end || *p == '!' || *p == '+' || *p == '-') return nullptr;
    Group group = general;
    for (; p < end; ++p) {
        const char c = lower(*p);
        if (c == 'g') return p + 1;
        if (c == 'w' || c == 'x' || c == 'z') return nullptr;
        if (group != general) {
            const GroupRule& rule = GROUP_RULES[group];
            if (c == rule.textLetter) return nullptr;
            if (c == rule.moveLetter) group = rule.next;
        } else if (c == '$') {
            if (p + 1 < end) ++p;  // the drive letter, never a switch
        } else if (c == 'h') {
            group = hGroup;
        } else if (c == 'j') {
            group = jGroup;
        } else if ((c == 'm' || c == 't') && p + 1 < end && isLetter(p[1])) {
            group = c == 'm' ? mGroup : tGroup;
        }
    }
    return nullptr;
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

void maskPasswords(const char* switchText, char* out, size_t size) {
    if (size == 0) return;
    TextOut text{out, size};
    text.put(switchText, switchText);
    static const char BLANKS[] = " \t\r\n\v\f";
    const char* p = switchText;
    while (*p) {
        const size_t blanks = strspn(p, BLANKS);
        text.put(p, p + blanks);
        p += blanks;
        const char* const word = p;
        const char* const end = p + strcspn(p, BLANKS);
        p = end;
        if (word == end) continue;
        const char* const password =
            strchr(profile::switchCharacters, *word) ? passwordStart(word + 1, end) : nullptr;
        if (password == nullptr || password == end) {
            text.put(word, end);
            continue;
        }
        static const char MASK[] = "***";
        text.put(word, password);
        text.put(MASK, MASK + 3);
    }
}

void printBanner() {
    if (settings.noBanner || bannerPrinted) return;
    bannerPrinted = true;
    fputs(profile::banner, stdout);
    fputs("\n", stdout);
    if (settings.switchVariable) {
        char shown[2 * sizeof settings.switchText];   // a short password grows to "***"
        maskPasswords(settings.switchText, shown, sizeof shown);
        printf("Using environment variable: %s=%s\n", settings.switchVariable, shown);
    }
    const int type = settings.fileTypeSwitch;
    printf("Pack level %d, huffman buffer %u, distance %u(too far %u), %s type\n",
           settings.packLevel, unsigned(settings.huffmanBuffer), unsigned(settings.maxDistance),
           unsigned(settings.farDistance), type == 9 ? "sound" : type != 0 ? "text" : "binary");
}

void printHelp() {
    if (!bannerPrinted) {
        fputs(profile::banner, stdout);
        fputs("\n", stdout);
    }
    // Синтаксис: plov команда [опции] архив [каталог\] [файлы...] [!списки...]
    printCp866("\221\250\255\342\240\252\341\250\341: plov \252\256\254\240\255\244\240 "
               "[\256\257\346\250\250] \240\340\345\250\242 [\252\240\342\240\253\256\243\\] "
               "[\344\240\251\253\353...] [!\341\257\250\341\252\250...]\n");
    // Поддерживаемые команды ARJ: afmu
    printCp866("\217\256\244\244\245\340\246\250\242\240\245\254\353\245 "
               "\252\256\254\240\255\244\353 ARJ: afmu\n");
    // Поддерживаемые опции ARJ  : <->-+!$acdefgikmrstuwxyz, <-h>acx, <-j>fhklmrs
    printCp866("\217\256\244\244\245\340\246\250\242\240\245\254\353\245 \256\257\346\250\250 "
               "ARJ  : <->-+!$acdefgikmrstuwxyz, <-h>acx, <-j>fhklmrs\n");
    // Дополнительные опции:
    printCp866("\204\256\257\256\253\255\250\342\245\253\354\255\353\245 \256\257\346\250\250:\n");
    //   -t9     - Сжимать файлы как звуковые (улучшает сжатие для WAV/VOC/MOD/STM/..)
    printCp866("  -t9     - \221\246\250\254\240\342\354 \344\240\251\253\353 \252\240\252 "
               "\247\242\343\252\256\242\353\245 (\343\253\343\347\350\240\245\342 "
               "\341\246\240\342\250\245 \244\253\357 WAV/VOC/MOD/STM/..)\n");
    //   -ma...  - Имя файла с оригинальным ARJ (%s - по умолчанию)
    printCp866("  -ma...  - \210\254\357 \344\240\251\253\240 \341 "
               "\256\340\250\243\250\255\240\253\354\255\353\254 ARJ (%s - \257\256 "
               "\343\254\256\253\347\240\255\250\356)\n",
               settings.arjProgram ? settings.arjProgram : "");
    //   -mpN    - Степень упаковки (1-быстрее, 9-сильнее, %d-по умолчанию)
    printCp866("  -mpN    - \221\342\245\257\245\255\354 \343\257\240\252\256\242\252\250 "
               "(1-\241\353\341\342\340\245\245, 9-\341\250\253\354\255\245\245, %d-\257\256 "
               "\343\254\256\253\347\240\255\250\356)\n",
               settings.packLevel);
    //   -md[N]  - Максимальная дистанция для слов
    printCp866("  -md[N]  - \214\240\252\341\250\254\240\253\354\255\240\357 "
               "\244\250\341\342\240\255\346\250\357 \244\253\357 \341\253\256\242\n");
    //   -mf[N]  - Максимальная дистанция для 3-х байтных слов
    printCp866("  -mf[N]  - \214\240\252\341\250\254\240\253\354\255\240\357 "
               "\244\250\341\342\240\255\346\250\357 \244\253\357 3-\345 "
               "\241\240\251\342\255\353\345 \341\253\256\242\n");
    if (profile::framedWindow) {
        //   -ti     - Эмулировать внешний вид упаковщика NC 4.0
        printCp866("  -ti     - \235\254\343\253\250\340\256\242\240\342\354 "
                   "\242\255\245\350\255\250\251 \242\250\244 "
                   "\343\257\240\252\256\242\351\250\252\240 NC 4.0\n");
        //   -tib    - Выводить окна, используя Video BIOS
        printCp866("  -tib    - \202\353\242\256\244\250\342\354 \256\252\255\240, "
                   "\250\341\257\256\253\354\247\343\357 Video BIOS\n");
    }
    //   -tiv    - Выводить на экран степень сжатия файлов
    printCp866("  -tiv    - \202\353\242\256\244\250\342\354 \255\240 \355\252\340\240\255 "
               "\341\342\245\257\245\255\354 \341\246\240\342\250\357 "
               "\344\240\251\253\256\242\n");
    // Для создания архивов, которые сможет извлечь ARJ, используйте опцию -md
    printCp866("\204\253\357 \341\256\247\244\240\255\250\357 \240\340\345\250\242\256\242, "
               "\252\256\342\256\340\353\245 \341\254\256\246\245\342 "
               "\250\247\242\253\245\347\354 ARJ, "
               "\250\341\257\256\253\354\247\343\251\342\245 \256\257\346\250\356 -md\n");
    // Для лучшего сжатия текстовых файлов -jh -mf -t1
    printCp866("\204\253\357 \253\343\347\350\245\243\256 \341\246\240\342\250\357 "
               "\342\245\252\341\342\256\242\353\345 \344\240\251\253\256\242 -jh -mf -t1\n");
    // Опции по умолчанию берутся из переменной среды %s
    printCp866("\216\257\346\250\250 \257\256 \343\254\256\253\347\240\255\250\356 "
               "\241\245\340\343\342\341\357 \250\247 \257\245\340\245\254\245\255\255\256\251 "
               "\341\340\245\244\353 %s\n",
               "PLOV_SW");
    fputs("\n", stdout);
}

void fatalError(int code, const char* format, ...) {
    if (inFatal) exitNow(exitCodeFor(code));
    inFatal = true;
    va_list args;
    va_start(args, format);
    printMessage(format, args);
    va_end(args);
    if (fatalCleanup) fatalCleanup();
    exitNow(exitCodeFor(code));
}

void reportError(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    printMessage(format, args);
    va_end(args);
    if (code > worstError) worstError = code;
    ++errorCount;
}

void internalError(const char* text) {
    fflush(stdout);
    fprintf(stderr, "Internal PLOV error: %s\n", text);
    exitNow(EXIT_FATAL);
}

void fatalReadError() { fatalError(EXIT_FATAL, "%s", MSG_CANT_READ); }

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

void onBreak() { fatalError(EXIT_FATAL, "Break signaled!"); }
void onTerminate() { fatalError(EXIT_FATAL, "Terminate requested!"); }
void onOutOfMemory() { fatalError(EXIT_NO_MEMORY, "Memory exhausted when processing: %s", "new"); }
