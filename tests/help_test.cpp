// tests/help_test.cpp - the help screen of plov h, byte for byte: in Russian (code page 866, or
// UTF-8 under a UTF-8 character set) where the language is Russian, in English elsewhere.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

using testing_support::plovPath;
using testing_support::run;
using testing_support::RunOptions;

const char* const HELP_UTF8 =
    "PLOV/POSIX 0.15 alpha, Apr 7 1995\n"
    "\n"
    "Синтаксис: plov команда [опции] архив [каталог\\] [файлы...] [!списки...]\n"
    "Поддерживаемые команды ARJ: afmu\n"
    "Поддерживаемые опции ARJ  : <->-+!$acdefgikmrstuwxyz, <-h>acx, <-j>fhklmrs\n"
    "Дополнительные опции:\n"
    "  -t9     - Сжимать файлы как звуковые (улучшает сжатие для WAV/VOC/MOD/STM/..)\n"
    "  -ma...  - Имя файла с оригинальным ARJ (arjj - по умолчанию)\n"
    "  -mpN    - Степень упаковки (1-быстрее, 10-сильнее, 7-по умолчанию)\n"
    "  -md[N]  - Максимальная дистанция для слов\n"
    "  -mf[N]  - Максимальная дистанция для 3-х байтных слов\n"
    "  -ti     - Эмулировать внешний вид упаковщика NC 4.0\n"
    "  -tib    - Выводить окна, используя Video BIOS\n"
    "  -tiv    - Выводить на экран степень сжатия файлов\n"
    "Для создания архивов, которые сможет извлечь ARJ, используйте опцию -md\n"
    "Для лучшего сжатия текстовых файлов -jh -mf -t1\n"
    "Опции по умолчанию берутся из переменной среды PLOV_SW\n"
    "\n";

// Code page 866 from UTF-8 for the characters of the help screen, derived independently of
// the program's table: А-Я and а-п are 0x80-0xAF, р-я 0xE0-0xEF.
std::string toCp866(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        const unsigned code = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
        if (code >= 0x410 && code <= 0x43F) {
            out += char(0x80 + (code - 0x410));
        } else if (code >= 0x440 && code <= 0x44F) {
            out += char(0xE0 + (code - 0x440));
        } else {
            ADD_FAILURE() << "unexpected character " << code;
        }
    }
    return out;
}

// The language from LC_ALL, LC_MESSAGES, LANG (the first set and not empty), the character set
// from LC_CTYPE: ru_RU is not installed here, so LC_ALL=ru_RU gives the C character set.
RunOptions withLocale(const std::string& all, const std::string& messages = "",
                      const std::string& lang = "", const std::string& ctype = "") {
    RunOptions options;
    options.unsetEnv = {"PLOV_SW", "PLOV0_SW", "ARJ_SW", "LANGUAGE"};
    options.setEnv = {{"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}, {"LC_CTYPE", ctype}};
    return options;
}

const char* const HELP_ENGLISH =
    "PLOV/POSIX 0.15 alpha, Apr 7 1995\n"
    "\n"
    "Syntax: plov command [switches] archive [directory\\] [files...] [!lists...]\n"
    "Supported ARJ commands: afmu\n"
    "Supported ARJ switches: <->-+!$acdefgikmrstuwxyz, <-h>acx, <-j>fhklmrs\n"
    "Additional switches:\n"
    "  -t9     - Compress files as sound (better compression of WAV/VOC/MOD/STM/..)\n"
    "  -ma...  - File name of the original ARJ (arjj - default)\n"
    "  -mpN    - Packing level (1-faster, 10-stronger, 7-default)\n"
    "  -md[N]  - Maximum distance of matches\n"
    "  -mf[N]  - Maximum distance of 3-byte matches\n"
    "  -ti     - Emulate the look of the NC 4.0 packer\n"
    "  -tib    - Draw the windows through the Video BIOS\n"
    "  -tiv    - Show the compression ratio of each file\n"
    "To create archives that ARJ can extract, use the switch -md\n"
    "For better compression of text files: -jh -mf -t1\n"
    "Default switches are taken from the environment variable PLOV_SW\n"
    "\n";

TEST(Help, RussianLocaleWithoutUtf8PrintsCodePage866Bytes) {
    const auto result = run({plovPath(), "h"}, withLocale("ru_RU"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, toCp866(HELP_UTF8));
    // Line 2 with hand-written code page 866 values: "Поддерживаемые команды ARJ: afmu".
    const std::string line2 =
        "\x8F\xAE\xA4\xA4\xA5\xE0\xA6\xA8\xA2\xA0\xA5\xAC\xEB\xA5 \xAA\xAE\xAC\xA0\xAD\xA4\xEB"
        " ARJ: afmu\n";
    EXPECT_NE(result.out.find("\n\n" + std::string("\x91\xA8\xAD\xE2\xA0\xAA\xE1\xA8\xE1: plov ")),
              std::string::npos);
    EXPECT_NE(result.out.find("\n" + line2), std::string::npos);
}

TEST(Help, RussianLanguageWithUtf8PrintsUtf8) {
    for (const auto& options : {withLocale("", "ru_RU.UTF-8", "", "C.UTF-8"),
                                withLocale("", "", "ru", "C.UTF-8")}) {
        const auto result = run({plovPath(), "h"}, options);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, HELP_UTF8);
    }
}

// Every other language, and no language at all, reads the screen in English, line for line.
TEST(Help, OtherLanguagesGetTheEnglishScreen) {
    const RunOptions cases[] = {
        withLocale("C"),
        withLocale("C.UTF-8"),
        withLocale("", "", ""),
        withLocale("de_DE.UTF-8", "ru_RU"),    // LC_ALL decides first
        withLocale("", "en_GB", "ru_RU"),      // then LC_MESSAGES
        withLocale("", "", "rus"),             // "rus" is not "ru"
    };
    for (const RunOptions& options : cases) {
        SCOPED_TRACE(options.setEnv.at("LC_ALL") + "/" + options.setEnv.at("LC_MESSAGES") + "/" +
                     options.setEnv.at("LANG"));
        const auto result = run({plovPath(), "h"}, options);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, HELP_ENGLISH);
    }
    // The current values in the -ma and -mp lines.
    RunOptions options = withLocale("C");
    options.setEnv["PLOV_SW"] = "-mp3 -maother";
    const auto result = run({plovPath(), "h"}, options);
    EXPECT_NE(result.out.find("  -ma...  - File name of the original ARJ (other - default)\n"
                              "  -mpN    - Packing level (1-faster, 10-stronger, 3-default)\n"),
              std::string::npos)
        << result.out;
}

// --help, -h and -? are plov's help (not the external program's); --version its version line.
TEST(Help, HelpAndVersionSwitches) {
    for (const char* asked : {"--help", "-h", "-?"}) {
        SCOPED_TRACE(asked);
        const auto result = run({plovPath(), asked}, withLocale("C"));
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, HELP_ENGLISH);
    }
    const auto help = run({plovPath(), "a", "--help", "arc"}, withLocale("C"));
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, HELP_ENGLISH);
    const auto version = run({plovPath(), "--version"}, withLocale("C"));
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "PLOV/POSIX 0.15 alpha, Apr 7 1995\n");
}

}  // namespace
