// front/run_settings_test.cpp - the start-up defaults of the settings record.
#include "front/run_settings.h"
#include "front/start_up.h"

#include <gtest/gtest.h>

namespace {

// Goes through initDefaults rather than resetSettings alone, so the values checked are those a
// program holds just before it parses its command line.
TEST(InitDefaults, SetsTheStartValues) {
    initDefaults();
    EXPECT_EQ(settings.percentDisplay, -1);
    EXPECT_EQ(settings.methodSwitch, 1);
    EXPECT_EQ(settings.packLevel, 7);
    EXPECT_STREQ(settings.listMarkers, "!");
    EXPECT_STREQ(settings.arjProgram, profile::defaultArjProgram);
    EXPECT_STREQ(settings.archiveExtension, profile::defaultArchiveExtension);
    EXPECT_EQ(settings.searchAttributes, 0x21);
    EXPECT_EQ(settings.command, ' ');
    EXPECT_EQ(settings.fileTypeSwitch, 0);
    EXPECT_EQ(settings.noBanner, 0);
    EXPECT_EQ(settings.switchVariable, nullptr);

    // The store list holds the archive extensions, switched off until -js.
    EXPECT_FALSE(settings.storeList.matches("a.zip"));
    // Set by hand in place of -js; the extensions themselves were already assigned by
    // resetSettings.
    settings.storeList.active = 1;
    // Upper, lower and mixed case must match, with or without a directory.
    for (const char* stored : {"a.zip", "dir/B.ARJ", "c.lzh", "d.Pak", "e.arc"})
        EXPECT_TRUE(settings.storeList.matches(stored)) << stored;
    // Only a final extension counts: "zip" has no dot, and "a.zip.txt" ends in .txt.
    for (const char* packed : {"a.txt", "zip", "a.zip.txt", "a.tar.gz"})
        EXPECT_FALSE(settings.storeList.matches(packed)) << packed;
}

}  // namespace
