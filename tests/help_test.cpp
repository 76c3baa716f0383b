// tests/help_test.cpp - the help screen of plov h, byte for byte, in code page 866 under the
// C locale and in UTF-8 under a UTF-8 locale.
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

RunOptions withLocale(const std::string& locale) {
    RunOptions options;
    options.unsetEnv = {"PLOV_SW", "PLOV0_SW", "ARJ_SW", "LC_CTYPE", "LANGUAGE"};
    options.setEnv = {{"LANG", locale}, {"LC_ALL", locale}};
    return options;
}

TEST(Help, CLocalePrintsCodePage866Bytes) {
    const auto result = run({plovPath(), "h"}, withLocale("C"));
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

TEST(Help, Utf8LocalePrintsUtf8) {
    const auto result = run({plovPath(), "h"}, withLocale("C.UTF-8"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, HELP_UTF8);
}

}  // namespace
