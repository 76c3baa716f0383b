// front/banner.cpp - the banner block and the help screen.
#include "front/banner.h"

#include <cstdio>

#include "base/messages.h"
#include "base/terminal_text.h"
#include "front/run_settings.h"
#include "front/switch_groups.h"
#include "platform/platform.h"
#include "profile.h"

namespace {

bool bannerPrinted = false;

// The help screen line for line in English, for every user whose language is not Russian.
void printEnglishHelp() {
    fputs("Syntax: plov command [switches] archive [directory\\] [files...] [!lists...]\n"
          "Supported ARJ commands: afmu\n"
          "Supported ARJ switches: <->-+!$acdefgikmrstuwxyz, <-h>acx, <-j>fhklmrs\n"
          "Additional switches:\n"
          "  -t9     - Compress files as sound (better compression of WAV/VOC/MOD/STM/..)\n",
          stdout);
    printShown(stdout, "  -ma...  - File name of the original ARJ (%s - default)\n",
               settings.arjProgram ? settings.arjProgram : "");
    printf("  -mpN    - Packing level (1-faster, 10-stronger, %d-default)\n", settings.packLevel);
    fputs("  -md[N]  - Maximum distance of matches\n"
          "  -mf[N]  - Maximum distance of 3-byte matches\n",
          stdout);
    if (profile::framedWindow) {
        fputs("  -ti     - Emulate the look of the NC 4.0 packer\n"
              "  -tib    - Draw the windows through the Video BIOS\n",
              stdout);
    }
    fputs("  -tiv    - Show the compression ratio of each file\n"
          "To create archives that ARJ can extract, use the switch -md\n"
          "For better compression of text files: -jh -mf -t1\n",
          stdout);
    printf("Default switches are taken from the environment variable %s\n", "PLOV_SW");
    fputs("\n", stdout);
}

}  // namespace

void printVersion() { fputs(profile::banner, stdout); }

void printBanner() {
    if (settings.noBanner || bannerPrinted) return;
    bannerPrinted = true;
    fputs(profile::banner, stdout);
    fputs("\n", stdout);
    if (settings.switchVariable) {
        char shown[2 * sizeof settings.switchText];   // a short password grows to "***"
        maskPasswords(settings.switchText, shown, sizeof shown);
        printShown(stdout, "Using environment variable: %s=%s\n", settings.switchVariable, shown);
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
    if (!userLanguageIsRussian()) {
        printEnglishHelp();
        return;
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
    //   -mpN    - Степень упаковки (1-быстрее, 10-сильнее, %d-по умолчанию)
    printCp866("  -mpN    - \221\342\245\257\245\255\354 \343\257\240\252\256\242\252\250 "
               "(1-\241\353\341\342\340\245\245, 10-\341\250\253\354\255\245\245, %d-\257\256 "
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

