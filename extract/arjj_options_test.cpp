// extract/arjj_options_test.cpp - the command line of arjj.
#include "extract/arjj_options.h"

#include <gtest/gtest.h>

#include <string>

#include "profile.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// Each test lists its arguments without the program name, passes them through here to
// parseArjjArguments and checks the filled options or the error text. The parser starts at index
// 1, so without the inserted name it would skip the first listed argument. It writes only the
// options it meets and clears none beforehand, so an ArjjOptions used twice carries values over.
bool parse(std::vector<const char*> args, ArjjOptions& o, std::string& error) {
    args.insert(args.begin(), "plov");   // argument 0 names whoever started us
    return parseArjjArguments(int(args.size()), args.data(), o, error);
}

TEST(ArjjOptions, CommandSwitchesArchiveDestinationAndNames) {
    ArjjOptions o;
    std::string error;
    // The command letter is folded to lower case. "out/" becomes the destination because the
    // command is x, no name has come yet and it ends in a separator; "dir/" comes too late for
    // that and stays a name. "-u" follows "--", so it is a name and newerOnly stays false.
    ASSERT_TRUE(parse({"X", "-y", "arch", "-gs3cret", "out/", "*.txt", "-i", "--", "-u", "dir/"}, o, error));
    EXPECT_EQ(o.command, 'x');
    EXPECT_TRUE(o.overwrite);
    EXPECT_TRUE(o.noProgress);
    EXPECT_FALSE(o.newerOnly);
    EXPECT_EQ(o.password, "s3cret");
    EXPECT_EQ(o.archiveName, "arch.arj");
    EXPECT_EQ(o.destination, "out/");
    EXPECT_EQ(o.names, (std::vector<std::string>{"*.txt", "-u", "dir/"}));
}

// On Windows '/' begins a switch as '-' does, the first switch fixing which; elsewhere '/'
// begins an absolute path.
TEST(ArjjOptions, SlashSwitchesWhereTheSystemTakesThem) {
    const bool slash = std::string(profile::switchCharacters).find('/') != std::string::npos;
    ArjjOptions o;
    std::string error;
    ASSERT_TRUE(parse({"x", "/y", "arch", "/i", "out\\"}, o, error)) << error;
    if (slash) {
        EXPECT_TRUE(o.overwrite);
        EXPECT_TRUE(o.noProgress);
        EXPECT_EQ(o.archiveName, "arch.arj");
        EXPECT_EQ(o.destination, "out\\");
    } else {
        EXPECT_EQ(o.archiveName, "/y.arj");
        // Here "/y" took the archive's place, so "arch" is already a name when "out\" arrives, and
        // a destination is accepted only before the first name.
        EXPECT_EQ(o.names, (std::vector<std::string>{"arch", "/i", "out\\"}));
    }
    ArjjOptions mixed;
    ASSERT_TRUE(parse({"t", "-i", "arch", "/y"}, mixed, error)) << error;
    EXPECT_FALSE(mixed.overwrite);   // after '-', "/y" is a name
    EXPECT_EQ(mixed.names, (std::vector<std::string>{"/y"}));
    ArjjOptions help;
    EXPECT_EQ(parse({"/?"}, help, error), slash);   // elsewhere: no such command
    if (slash) {
        EXPECT_EQ(help.command, 'h');
    }
    ArjjOptions unknown;
    // Where '/' begins no switch, "/z" is the archive and "arch" a name, so the line parses.
    EXPECT_EQ(parse({"t", "/z", "arch"}, unknown, error), !slash);
    if (slash) {
        EXPECT_EQ(error, "Unknown switch: /z");
    }
}

TEST(ArjjOptions, PlovsProgramSwitchIsIgnored) {
    ArjjOptions o;
    std::string error;
    ASSERT_TRUE(parse({"l", "-ma/usr/local/bin/arjj", "arch", "-MA"}, o, error)) << error;
    EXPECT_EQ(o.archiveName, "arch.arj");
    EXPECT_TRUE(o.names.empty());
    // The command left in o by the first parse makes "l" the archive name this time; the result is
    // the same, as -m followed by anything but a or A is rejected.
    EXPECT_FALSE(parse({"l", "-m1", "arch"}, o, error));
}

TEST(ArjjOptions, UsageWithoutCommand) {
    // The empty list and "-y" alone end without a command, which means usage. In the last case
    // --help wins over a command and a switch that would both be errors, because help is looked
    // for first.
    for (std::vector<const char*> args : {std::vector<const char*>{}, {"h"}, {"-y"}, {"x", "-h", "a"},
                                          {"-?"}, {"--help", "q"}, {"a", "-v", "--help"}}) {
        ArjjOptions o;
        std::string error;
        EXPECT_TRUE(parse(args, o, error));
        EXPECT_EQ(o.command, 'h');
    }
}

TEST(ArjjOptions, UserErrors) {
    struct Case {
        std::vector<const char*> args;
        const char* message;
    };
    const Case cases[] = {
        {{"xx", "x.arj"}, "Unknown command: xx (arjj performs l, v, t, e, x, p and d; arjj --help shows them)"},
        {{"x", "-q", "x.arj"}, "Unknown switch: -q"},
        {{"x", "-yy", "x.arj"}, "Unknown switch: -yy"},
        {{"x", "-g", "x.arj"}, "Switch -g needs a password: -gPASSWORD"},
        {{"t"}, "Archive name argument missing"},
    };
    for (const Case& c : cases) {
        ArjjOptions o;
        std::string error;
        EXPECT_FALSE(parse(c.args, o, error));
        EXPECT_EQ(error, c.message);
    }
}

TEST(ArjjOptions, VersionAndJson) {
    ArjjOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--version"}, o, error));
    EXPECT_EQ(o.command, 'V');
    // Without this reset the command would still be 'V' and "l" would be taken for the archive
    // name.
    o = ArjjOptions{};
    ASSERT_TRUE(parse({"l", "--json", "a"}, o, error));
    EXPECT_TRUE(o.json);
    o = ArjjOptions{};
    EXPECT_FALSE(parse({"x", "--json", "a"}, o, error));
    EXPECT_EQ(error, "--json goes with the commands l and v");
    o = ArjjOptions{};
    ASSERT_TRUE(parse({"t", "a", "--", "--version"}, o, error));   // a name after "--"
    EXPECT_EQ(o.names, (std::vector<std::string>{"--version"}));
}

TEST(ArjjOptions, DefaultExtension) {
    SKIP_UNLESS_POSIX_BUILD("names that differ in letter case are two files");
    TempDir dir;
    writeFile(dir / "UPPER.ARJ", "");
    EXPECT_EQ(withDefaultExtension(dir / "new"), dir / "new.arj");
    EXPECT_EQ(withDefaultExtension(dir / "UPPER"), dir / "UPPER.ARJ");
    EXPECT_EQ(withDefaultExtension("x.zip"), "x.zip");
    EXPECT_EQ(withDefaultExtension("noext."), "noext");
    // Only a dot behind the last separator counts, so the one in "dir.d" does not stop the
    // extension from being added.
    EXPECT_EQ(withDefaultExtension("dir.d/name"), "dir.d/name.arj");
}

}  // namespace
