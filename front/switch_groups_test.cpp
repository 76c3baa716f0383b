// front/switch_groups_test.cpp - the password masking, and its agreement with the parser:
// every password the parser takes is hidden.
#include "front/switch_groups.h"

#include <gtest/gtest.h>

#include <string>

#include "front/command_line.h"
#include "front/run_settings.h"

namespace {

TEST(MaskPasswords, OnlyPasswordsAreHidden) {
    struct Case { const char* text; const char* shown; };
    const Case cases[] = {
        {"", ""},
        {"-gSECRET", "-g***"},
        {"-GSecret", "-G***"},
        {"  -r\t-gpw  -y ", "  -r\t-g***  -y "},         // blanks kept as they were
        {"-rgpw", "-rg***"},                           // after other letters of the group
        {"-m1gpw -jm1", "-m1g*** -jm1"},
        {"-g", "-g"},                                  // nothing to hide
        {"-x*.png", "-x*.png"},                        // texts of other switches stay
        {"-w/tmp/g -zgreet.txt -hcgrep -ma/bin/gzip", "-w/tmp/g -zgreet.txt -hcgrep -ma/bin/gzip"},
        {"-jsgz -hx.gz -!g -+GVAR", "-jsgz -hx.gz -!g -+GVAR"},
        {"-$g -tag", "-$g -tag"},                      // drive g; -ta ends the switch
        {"-hagpw -jfgpw", "-hag*** -jfg***"},          // invalid there, hidden all the same
        {"gfile -gA -gB", "gfile -g*** -g***"},        // a switch file name stays
    };
    for (const Case& c : cases) {
        char shown[256];
        maskPasswords(c.text, shown, sizeof shown);
        EXPECT_STREQ(shown, c.shown) << c.text;
    }
    char small[6];
    maskPasswords("-r -gSECRET", small, sizeof small);
    EXPECT_STREQ(small, "-r -g");                      // cut, never overrun
}

// Each group reached by the ways into it, then every character, then "gSECRET": wherever the
// parser takes SECRET as the password, the masking hides it. A letter that takes a text in one
// of the two and not in the other fails here.
TEST(MaskPasswords, HidesEveryPasswordTheParserTakes) {
    const char* const prefixes[] = {"", "h", "j", "ma", "mp1", "mt", "ta", "ti", "tt", "tte", "ttt",
                                    "jhj", "hah", "mtt", "ttte1", "r$c", "m1", "t1", "jh25"};
    std::string letters = "$!+-0123456789";
    for (char c = 'a'; c <= 'z'; ++c) letters += c;
    int passwords = 0;
    for (const char* prefix : prefixes) {
        for (char letter : letters) {
            const std::string word = std::string("-") + prefix + letter + "gSECRET";
            SCOPED_TRACE(word);
            releaseSwitchCopies();
            resetSettings();
            settings.badSwitch = BadSwitch::ignored;   // an invalid switch is ignored, not handed off
            std::string text = word;
            parseSwitchString(text.data());
            char shown[64];
            maskPasswords(word.c_str(), shown, sizeof shown);
            const bool taken = settings.garblePassword != nullptr && std::string(settings.garblePassword) == "SECRET";
            if (taken) {
                ++passwords;
                EXPECT_EQ(std::string(shown).find("SECRET"), std::string::npos);
            }
        }
    }
    EXPECT_GT(passwords, 20);   // the walk reached the password in many of them
    releaseSwitchCopies();
    resetSettings();
}

}  // namespace
