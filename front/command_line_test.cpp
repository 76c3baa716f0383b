// front/command_line_test.cpp - the switch grammar and the passes over real command lines,
// run in this process on a fresh settings record; the exits (help, hand-off, errors) are
// tested through the real program in tests/command_line_test.cpp.
#include "front/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <algorithm>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "front/run_settings.h"
#include "select/file_list.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// The record at its start values, without the rest of the start-up.
void freshSettings() {
    // The old record still holds pointers to the copies released here, so nothing may read its
    // text fields until resetSettings has run.
    releaseSwitchCopies();
    resetSettings();
    // Destroying and rebuilding in place gives an empty list in the same object, whatever the last
    // run selected. The two lines must stay a pair, because between them selection is not a live
    // object.
    selection.~FileList();
    new (&selection) FileList();
}

// An argument vector that outlives the call, as main's does.
class Arguments {
public:
    // The words are copied first and the pointers are then taken into those copies, so words_ must
    // not change afterwards. An Arguments must not be copied either: the copy's pointers would
    // still lead to the strings of the first one. The buffers are writable, as those of main are.
    explicit Arguments(const std::vector<std::string>& words) : words_(words) {
        for (std::string& w : words_) pointers_.push_back(w.data());
        // argv[argc] is null by the rules for main; count() leaves this entry out because it
        // counts words_, not pointers_.
        pointers_.push_back(nullptr);
    }
    int count() const { return int(words_.size()); }
    char** vector() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

// Cuts at any white space, and runs of it count as one cut. An argument with a blank inside can't
// be made this way: "-rgpass word" becomes the two arguments "-rgpass" and "word". Empty text
// gives no words.
std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// plov <command> <switches...> arc, through the switch passes and checkCommand.
void scan(const std::string& switches, const std::string& command = "a") {
    // The first word stands for the program name, as argv[0] does, so the command is at index 1
    // and the switches follow it.
    std::vector<std::string> words = {"plov", command};
    for (const std::string& w : splitWords(switches)) words.push_back(w);
    words.push_back("arc");
    // A deque that grows at its end leaves its elements where they are, so the vectors of earlier
    // calls stay valid. Each call adds one, and they are kept until the process ends.
    static std::deque<Arguments> keep;   // handOff keeps the vector
    keep.emplace_back(words);
    scanSwitches(keep.back().count(), keep.back().vector());
}

// The parser works on process-wide state, the settings record and the environment, so a new
// fixture object alone would not separate the tests. A test that runs several command lines must
// call freshSettings itself before each of them.
class CommandLine : public testing::Test {
protected:
    void SetUp() override {
        // A variable inherited from the shell would add its switches to a test's command line. The
        // list has to name each variable that a test sets, here and in TearDown; a test with a new
        // one must extend both.
        for (const char* name : {"PLOV_SW", "PLOV0_SW", "ARJ_SW", "PLOVTEST_SW"}) unsetenv(name);
        freshSettings();
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT has ended the test early, so a variable set
        // half way does not reach the next test.
        for (const char* name : {"PLOV_SW", "PLOV0_SW", "ARJ_SW", "PLOVTEST_SW"}) unsetenv(name);
    }
};

// --- value syntax ---------------------------------------------------------------------------

struct ValueCase {
    const char* text;      // the letter and what follows it
    // Matters for the toggling rows, and for the failing rows, where the field must still hold it.
    int32_t before;
    // The largest number allowed, itself included; 0 leaves "0" as the one valid number.
    uint32_t max;
    bool valid;
    // Read for valid rows only; a failing row is compared with before instead.
    int32_t after;
    int consumed;          // characters after the letter
};

// 0xFFFE is 65534, so d65534 passes and d65535 fails. 0xFFFFFFFE is above the largest int32_t, so
// in the h rows that use it the real bound is 2147483647, whatever max allows.
constexpr ValueCase VALUE_CASES[] = {
    {"r", 0, 0, true, -1, 0},        // alone: toggles on
    {"r", -1, 0, true, 0, 0},        // and off again
    {"r", 5, 9, true, 0, 0},         // any number toggles to off
    {"rk", 0, 0, true, -1, 0},       // a following letter is not consumed
    {"r+", 0, 0, true, -1, 1},
    {"r+", -1, 0, true, -1, 1},      // '+' sets, it does not toggle
    {"r-", -1, 0, true, 0, 1},
    {"r0", -1, 0, true, 0, 1},
    {"r1", 0, 0, false, 0, 0},       // above max 0
    {"s2", 0, 2, true, 2, 1},
    {"s3", 0, 2, false, 0, 0},
    {"m007", 0, 9, true, 7, 3},      // leading zeros
    {"h25x", 0, 0xFFFFFFFE, true, 25, 2},
    {"h2147483647", 0, 0xFFFFFFFE, true, 2147483647, 10},
    {"h2147483648", 0, 0xFFFFFFFE, false, 0, 0},    // would be negative
    {"h21474836470", 0, 0xFFFFFFFE, false, 0, 0},   // too many digits
    {"h99999999999999999999", 0, 0xFFFFFFFE, false, 0, 0},
    {"d65534", 0, 0xFFFE, true, 65534, 5},
    {"d65535", 0, 0xFFFE, false, 0, 0},
};

// A plain TEST without the fixture is enough, because the call gets its cursor, field and limit as
// arguments and no command line is scanned.
TEST(ParseSwitchValue, Table) {
    for (const ValueCase& c : VALUE_CASES) {
        // The start value is part of the trace because the same text occurs in several rows: "r"
        // is tried from 0, -1 and 5.
        SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.before));
        // Both locals are made anew for each row, since the call changes them through references.
        const char* cursor = c.text;
        int32_t field = c.before;
        EXPECT_EQ(parseSwitchValue(cursor, field, c.max), c.valid);
        if (c.valid) {
            EXPECT_EQ(field, c.after);
            // The cursor ends on the last character consumed, not behind it. The letter is at
            // index 0, so the distance is the count of characters after it: "m007" gives 3, "rk"
            // gives 0.
            EXPECT_EQ(cursor - c.text, c.consumed);
        } else {
            // A refused number must leave the field alone. The cursor is not checked here, as its
            // place after a failure is not promised.
            EXPECT_EQ(field, c.before);
        }
    }
}

// --- the switch table -----------------------------------------------------------------------

struct NumberCase {
    // Several switches separated by blanks become separate arguments; empty text checks the value
    // that a run without switches ends with.
    const char* switches;
    // A pointer to member lets one table check any int32_t field. A switch with several effects
    // gets one row for each field, as "-mdf" does.
    int32_t RunSettings::*field;
    int32_t expected;
};

// Expected values are those after checkCommand, so they may be derived. "-jh" toggles to on and
// ends as 65534; "-jh100 -jh" toggles the 100 to 0, which gives the default 16000, just as "-jh0"
// does. "-md65000" is kept while "-md65300" comes down to 65276. "-a" adds the bits 0x06 to the
// 0x21 of searchAttributes, and "-a1" adds 0x10 as well.
const NumberCase NUMBER_CASES[] = {
    {"", &RunSettings::anyAttributes, 0},
    {"-a", &RunSettings::anyAttributes, -1},
    {"-a1", &RunSettings::anyAttributes, 1},
    {"", &RunSettings::searchAttributes, 0x21},
    {"-a", &RunSettings::searchAttributes, 0x27},
    {"-a1", &RunSettings::searchAttributes, 0x37},
    {"-c", &RunSettings::skipTimeCheck, -1},
    {"-d", &RunSettings::deleteAfterAdd, -1},
    {"-e", &RunSettings::excludePath, -1},
    {"-e1", &RunSettings::excludePath, 1},
    {"-f", &RunSettings::freshen, -1},
    {"-i", &RunSettings::percentDisplay, 0},     // on by default: the switch turns it off
    {"-i -i", &RunSettings::percentDisplay, -1},
    {"-i+", &RunSettings::percentDisplay, -1},
    {"-k", &RunSettings::keepBackup, -1},
    {"-r", &RunSettings::recurse, -1},
    {"-r -r", &RunSettings::recurse, 0},
    {"-r+ -r+", &RunSettings::recurse, -1},
    {"-R", &RunSettings::recurse, -1},           // letters in any case
    {"-s", &RunSettings::archiveTime, -1},
    {"-s1", &RunSettings::archiveTime, 1},
    {"-s2", &RunSettings::archiveTime, -1},
    {"-u", &RunSettings::update, -1},
    {"-y", &RunSettings::assumeYes, -1},
    {"-rk", &RunSettings::keepBackup, -1},
    {"-r-k", &RunSettings::recurse, 0},
    {"-r-k", &RunSettings::keepBackup, -1},
    {"-t", &RunSettings::fileTypeSwitch, -1},
    {"-t1", &RunSettings::fileTypeSwitch, 1},
    {"-t9", &RunSettings::fileTypeSwitch, 9},
    {"-t9 -t", &RunSettings::fileTypeSwitch, 0},
    {"-t0", &RunSettings::fileTypeSwitch, 0},
    {"-ha", &RunSettings::ignoreReadOnly, -1},
    {"-hahr", &RunSettings::recurse, -1},        // 'h' goes back to the general letters
    {"-jf", &RunSettings::fullPath, -1},
    {"-jf1", &RunSettings::fullPath, 1},
    {"-jfjr", &RunSettings::recurse, -1},        // so does 'j': this r is -r, not -jr
    {"-jfjr", &RunSettings::recover, 0},
    {"-jfr", &RunSettings::recover, -1},
    {"-jk", &RunSettings::keepTemp, -1},
    {"-jl", &RunSettings::nameDisplay, -1},
    {"-jl1", &RunSettings::nameDisplay, 1},
    {"-jr1", &RunSettings::recover, 1},
    {"", &RunSettings::huffmanBuffer, 16000},
    {"-jh0", &RunSettings::huffmanBuffer, 16000},
    {"-jh", &RunSettings::huffmanBuffer, 65534},
    {"-jh25", &RunSettings::huffmanBuffer, 25},
    {"-jh100000", &RunSettings::huffmanBuffer, 100000},
    {"-jh100 -jh", &RunSettings::huffmanBuffer, 16000},   // toggled off: the default
    {"", &RunSettings::maxDistance, 65276},
    {"-md", &RunSettings::maxDistance, 26624},
    {"-md65000", &RunSettings::maxDistance, 65000},
    {"-md65300", &RunSettings::maxDistance, 65276},
    {"-md65534", &RunSettings::maxDistance, 65276},
    {"-md -md", &RunSettings::maxDistance, 65276},
    {"", &RunSettings::farDistance, 16000},
    {"-mf", &RunSettings::farDistance, 4000},
    {"-mf300", &RunSettings::farDistance, 300},
    {"-mdf", &RunSettings::farDistance, 4000},        // both letters of the m group
    {"-mdf", &RunSettings::maxDistance, 26624},
    {"-ti", &RunSettings::framedWindow, -1},
    {"-ti-", &RunSettings::framedWindow, 0},
    {"-tib", &RunSettings::framedWindow, -1},
    {"-tib", &RunSettings::windowViaBios, -1},
    {"-tiv", &RunSettings::showRatios, -1},
    {"-tibv", &RunSettings::showRatios, -1},
    {"-tib-v", &RunSettings::windowViaBios, 0},
    {"-mti", &RunSettings::framedWindow, -1},
    {"-tn", &RunSettings::noBanner, -1},
    {"-tntr", &RunSettings::recurse, -1},        // 't' goes back to the general letters
    {"-taxyz", &RunSettings::recurse, 0},        // -ta ends the switch, whatever follows
    {"-tte1", &RunSettings::recurse, 0},
    {"-ttetn", &RunSettings::noBanner, -1},
    {"-h", &RunSettings::helpSwitch, -1},
    {"-", &RunSettings::recurse, 0},             // the switch character alone
};

// The method table (-m) and the level table (-mp), and -jm.
struct LevelCase {
    const char* switches;
    int32_t packLevel;
    int32_t methodSwitch;
};

// With -m the digit is the method and the level follows from it: 1 to 4 give levels 7, 5, 3 and 1.
// With -mp the digit is the level and the method follows: 1 and 2 give method 4, 3 and 4 give 3, 5
// and 6 give 2, 7 to 10 give 1. A plain -m turns the default off, and a second one brings back
// level 7 and method 1. In "-mp1 -m3" the later switch decides.
constexpr LevelCase LEVEL_CASES[] = {
    {"", 7, 1},      {"-m0", 0, 0},    {"-m1", 7, 1},    {"-m2", 5, 2},   {"-m3", 3, 3},
    {"-m4", 1, 4},   {"-m+", 7, 1},    {"-m", 0, 0},     {"-m -m", 7, 1}, {"-mp0", 0, 0},
    {"-mp1", 1, 4},  {"-mp2", 2, 4},   {"-mp3", 3, 3},   {"-mp4", 4, 3},  {"-mp5", 5, 2},
    {"-mp6", 6, 2},  {"-mp7", 7, 1},   {"-mp8", 8, 1},   {"-mp9", 9, 1},  {"-mp10", 10, 1},
    {"-mp-", 0, 0},
    {"-jm", 9, 1},   {"-jm1", 8, 1},   {"-jm0", 7, 1},   {"-m4 -jm", 9, 1},
    {"-mp1 -m3", 3, 3},
};

TEST_F(CommandLine, NumberSwitches) {
    for (const NumberCase& c : NUMBER_CASES) {
        SCOPED_TRACE(std::string("plov a ") + c.switches + " arc");
        // Without the reset a toggle would start from the previous row: "-r" after "-r" would end
        // at 0 instead of -1.
        freshSettings();
        scan(c.switches);
        EXPECT_EQ(settings.*c.field, c.expected);
    }
}

TEST_F(CommandLine, MethodAndLevelTables) {
    for (const LevelCase& c : LEVEL_CASES) {
        SCOPED_TRACE(std::string("plov a ") + c.switches + " arc");
        freshSettings();
        scan(c.switches);
        // Level and method are checked together because either switch family sets both.
        EXPECT_EQ(settings.packLevel, c.packLevel);
        EXPECT_EQ(settings.methodSwitch, c.methodSwitch);
    }
}

struct TextCase {
    const char* switches;
    char* RunSettings::*field;
    const char* expected;   // null: not given
};

// -w adds a separator only when the text does not end in one, and '/' and '\' both count: "tmp"
// becomes "tmp/", while "tmp\" stays. A text switch may follow other letters in the same argument,
// as g does in "-rgpass". Where a switch is repeated, the last text replaces the earlier one.
const TextCase TEXT_CASES[] = {
    {"", &RunSettings::garblePassword, nullptr},
    {"-gsecret", &RunSettings::garblePassword, "secret"},
    {"-rgpass word", &RunSettings::garblePassword, "pass"},
    {"-gSe-+cret", &RunSettings::garblePassword, "Se-+cret"},   // the rest, as typed
    {"", &RunSettings::workDirectory, nullptr},
    {"-w", &RunSettings::workDirectory, "/"},     // the root
    {"-wtmp", &RunSettings::workDirectory, "tmp/"},
    {"-wtmp/", &RunSettings::workDirectory, "tmp/"},
    {"-wtmp\\", &RunSettings::workDirectory, "tmp\\"},
    {"-wa:", &RunSettings::workDirectory, "a:/"}, // ':' is an ordinary character here
    {"-zNotes.txt", &RunSettings::commentFile, "Notes.txt"},
    {"-hx.ZZ", &RunSettings::archiveExtension, ".ZZ"},
    {"-hx.", &RunSettings::archiveExtension, "."},
    {"-mafoo", &RunSettings::arjProgram, "foo"},
    {"-MAfoo", &RunSettings::arjProgram, "foo"},
    {"-ma", &RunSettings::arjProgram, ""},
    {"-ma/opt/Arj Prog", &RunSettings::arjProgram, "/opt/Arj"},
    {"-!@", &RunSettings::listMarkers, "@"},
    {"-!", &RunSettings::listMarkers, ""},
    {"-!@# -!%", &RunSettings::listMarkers, "%"},
};

TEST_F(CommandLine, TextSwitches) {
    // The skip covers the whole table, since the -w rows expect '/' to be added.
    SKIP_UNLESS_POSIX_BUILD("'/' as the separator a switch inserts");
    for (const TextCase& c : TEXT_CASES) {
        SCOPED_TRACE(std::string("plov a ") + c.switches + " arc");
        freshSettings();
        scan(c.switches);
        if (c.expected == nullptr)
            EXPECT_EQ(settings.*c.field, nullptr);
        else
            EXPECT_STREQ(settings.*c.field, c.expected);
    }
}

TEST_F(CommandLine, LabelDrive) {
    // Without a letter the field is '?', which keeps "given without a drive" apart from 0, "not
    // given". The letter keeps its case, and the colon in "-$D:" is dropped.
    const struct {
        const char* switches;
        char expected;
    } cases[] = {{"", 0}, {"-$", '?'}, {"-$c", 'c'}, {"-$D:", 'D'}, {"-r$", '?'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches);
        freshSettings();
        scan(c.switches);
        EXPECT_EQ(settings.labelDrive, c.expected);
    }
}

TEST_F(CommandLine, PatternListsTakeTheirSwitchText) {
    // Patterns add up: ';' separates them inside one switch, and the second -x extends the list
    // instead of replacing it, so x.bak and a.obj both match.
    scan("-x*.bak;*.tmp -x*.obj -js");
    EXPECT_EQ(settings.excludeList.active, 1);
    EXPECT_TRUE(settings.excludeList.matches("a.obj"));
    EXPECT_TRUE(settings.excludeList.matches("x.bak"));
    EXPECT_FALSE(settings.excludeList.matches("x.c"));
    EXPECT_EQ(settings.storeList.active, 1);   // -js alone switches it on
    // A leading dot begins a pattern, as in a list file: .git/ is a tree, .bashrc a name.
    freshSettings();
    // The lists had to be emptied first, or the patterns of the first half would still match. A
    // name pattern is held against the whole last part of a path: "*.o" takes a/b.o, but ".bashrc"
    // does not take x.bashrc.
    scan("-x.git/ -x.bashrc;*.o -js.zoo");
    EXPECT_TRUE(settings.excludeList.matches("src/.git/config"));
    EXPECT_TRUE(settings.excludeList.matches("home/.bashrc"));
    EXPECT_FALSE(settings.excludeList.matches("x.bashrc"));
    EXPECT_TRUE(settings.excludeList.matches("a/b.o"));
    EXPECT_TRUE(settings.storeList.matches("a.zoo"));   // -js keeps its extension lists
}

TEST_F(CommandLine, CommandIsNormalised) {
    // 'm' becomes 'a' with deleteAfterAdd set, as -d does for 'a'. After that -u or -f can replace
    // an 'a', with -u winning when both are given; hence "M -u" ends as 'u' with -1. A typed 'f'
    // or 'u' is not changed by the other switch.
    const struct {
        const char* command;
        const char* switches;
        char expected;
        int32_t deleteAfterAdd;
    } cases[] = {
        {"a", "", 'a', 0},   {"A", "", 'a', 0},    {"m", "", 'a', -1}, {"M", "-u", 'u', -1},
        {"a", "-u", 'u', 0}, {"a", "-f", 'f', 0},  {"a", "-u -f", 'u', 0},
        {"f", "-u", 'f', 0}, {"u", "-f", 'u', 0},  {"a", "-d", 'a', -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("plov ") + c.command + " " + c.switches);
        freshSettings();
        scan(c.switches, c.command);
        EXPECT_EQ(settings.command, c.expected);
        EXPECT_EQ(settings.deleteAfterAdd, c.deleteAfterAdd);
    }
}

// --- switch characters ----------------------------------------------------------------------

TEST_F(CommandLine, OnlyTheDashIsASwitchCharacter) {
    SKIP_UNLESS_POSIX_BUILD("'-' is the only switch character");
    // Zero means that no switch character has been seen yet in this pass; refused characters must
    // leave it so.
    settings.switchChar = 0;
    EXPECT_FALSE(isSwitchChar('/'));   // an absolute path
    EXPECT_FALSE(isSwitchChar('a'));
    EXPECT_FALSE(isSwitchChar('\0'));
    EXPECT_EQ(settings.switchChar, 0);
    // Set by hand to show that the first '-' of a pass clears it.
    settings.endOfSwitches = 1;
    EXPECT_TRUE(isSwitchChar('-'));    // fixing the character starts the switches afresh
    EXPECT_EQ(settings.switchChar, '-');
    EXPECT_EQ(settings.endOfSwitches, 0);
    EXPECT_FALSE(isSwitchChar('/'));
    // With the character already fixed, the flag is no longer cleared, so even '-' is refused.
    // This is what makes the arguments after "--" names.
    settings.endOfSwitches = 1;
    EXPECT_FALSE(isSwitchChar('-'));
}

TEST_F(CommandLine, SwitchesAfterTheDoubleDashAreNames) {
    scan("-r -- -k -mafoo");
    EXPECT_EQ(settings.recurse, -1);
    EXPECT_EQ(settings.keepBackup, 0);
    // -ma is read in a first pass of its own, so that pass has to stop at "--" too; checking -k
    // alone would not show it.
    EXPECT_STREQ(settings.arjProgram, profile::defaultArjProgram);
}

// --- environment and switch files -----------------------------------------------------------

TEST_F(CommandLine, EnvironmentSwitchesComeFirst) {
    // The -md here and the -md on the command line act on the same field: the first toggles it on,
    // the second off, which leaves the default 65276. The double blank must survive in switchText,
    // although the parser cuts its text into words in place.
    setenv("PLOV_SW", "-md -r  -jh30", 1);
    scan("-md -k");
    EXPECT_STREQ(settings.switchVariable, "PLOV_SW");
    EXPECT_STREQ(settings.switchText, "-md -r  -jh30");
    EXPECT_EQ(settings.maxDistance, 65276);   // given twice: off again
    EXPECT_EQ(settings.recurse, -1);
    EXPECT_EQ(settings.huffmanBuffer, 30);
    EXPECT_EQ(settings.keepBackup, -1);
}

TEST_F(CommandLine, WhichVariableIsRead) {
    // Each variable carries a different switch, so the field that ends at -1 tells which one was
    // read.
    setenv("ARJ_SW", "-r", 1);
    setenv("PLOV0_SW", "-k", 1);
    setenv("PLOVTEST_SW", "-y", 1);
    const struct {
        const char* switches;
        // PLOV_SW is set for the marked rows only. ARJ_SW is used when PLOV_SW is absent, "-+"
        // alone selects PLOV0_SW even though PLOV_SW exists, and a name after "-+" is put into
        // upper case before the lookup.
        bool withPlovSw;
        const char* variable;
        int32_t RunSettings::*field;
    } cases[] = {
        {"", false, "ARJ_SW", &RunSettings::recurse},
        {"", true, "PLOV_SW", &RunSettings::ignoreReadOnly},
        {"-+", true, "PLOV0_SW", &RunSettings::keepBackup},
        {"-+plovtest_sw", true, "PLOVTEST_SW", &RunSettings::assumeYes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches);
        freshSettings();
        if (c.withPlovSw) setenv("PLOV_SW", "-ha", 1);
        scan(c.switches);
        EXPECT_STREQ(settings.switchVariable, c.variable);
        EXPECT_EQ(settings.*c.field, -1);
        // Removed inside the loop, so a row that needs PLOV_SW absent can stand anywhere in the
        // table.
        unsetenv("PLOV_SW");
    }
}

TEST_F(CommandLine, NamedVariableThatDoesNotExistIsStillShown) {
    // The test relies on this variable being absent from the environment; the name is still
    // reported, in upper case and with empty text.
    scan("-+nothere_sw");
    EXPECT_STREQ(settings.switchVariable, "NOTHERE_SW");
    EXPECT_STREQ(settings.switchText, "");
    freshSettings();
    // With no name given and neither PLOV_SW nor ARJ_SW set, the pointer stays null, which differs
    // from a named variable that is missing.
    scan("");
    EXPECT_EQ(settings.switchVariable, nullptr);
}

TEST_F(CommandLine, VariableNamedInsideAVariable) {
    // The -k behind the nested name shows that the outer text goes on where it stopped. The inner
    // text names a variable that is not set, which must not end the parsing.
    setenv("PLOV_SW", "-r -+plovtest_sw -k", 1);
    setenv("PLOVTEST_SW", "-y -+missing_sw", 1);
    scan("");
    EXPECT_EQ(settings.recurse, -1);
    EXPECT_EQ(settings.assumeYes, -1);
    EXPECT_EQ(settings.keepBackup, -1);
}

TEST_F(CommandLine, SwitchFileLinesByCommand) {
    TempDir dir;
    const std::string plusFirst = dir / "plus_first.cfg";
    const std::string plusLast = dir / "plus_last.cfg";
    // The first line ends in "\r\n" and the others in "\n"; the carriage return must not become
    // part of the -y switch or of the text shown.
    writeFile(plusFirst, "+ -y\r\na -jm\nm -k\n");
    writeFile(plusLast, "a -jm\n+ -y\n");
    const struct {
        const std::string* file;
        const char* command;
        int32_t assumeYes;
        int32_t packLevel;
        int32_t keepBackup;
        // What switchText holds after the file's name: the applied switches, in the order of their
        // use.
        const char* shown;
    } cases[] = {
        {&plusFirst, "a", -1, 9, 0, " -jm -y"},   // the command's line, then the '+' line
        {&plusFirst, "m", -1, 7, -1, " -k -y"},   // the line of the command as typed
        {&plusFirst, "u", -1, 7, 0, " -y"},
        {&plusLast, "a", 0, 9, 0, " -jm"},        // a '+' line after it is never seen
        {&plusLast, "f", -1, 7, 0, " -y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.file + " " + c.command);
        freshSettings();
        // The value does not begin with a switch character, so it is taken as the name of a switch
        // file. The path must hold no blanks, because the text is cut into words first.
        setenv("PLOV_SW", c.file->c_str(), 1);
        scan("", c.command);
        EXPECT_EQ(settings.assumeYes, c.assumeYes);
        EXPECT_EQ(settings.packLevel, c.packLevel);
        EXPECT_EQ(settings.keepBackup, c.keepBackup);
        EXPECT_EQ(std::string(settings.switchText), *c.file + c.shown);
    }
}

TEST_F(CommandLine, SwitchTextIsBoundedForTheBanner) {
    // Each round adds six characters, so the loop ends at 2004 with 334 pairs of -r. The number of
    // toggles is even and recurse returns to 0; a cut after an odd number would leave -1. The text
    // has to stay longer than switchText for the length check to mean anything.
    std::string text;
    while (text.size() < 2000) text += "-r -r ";
    setenv("PLOV_SW", text.c_str(), 1);
    scan("");
    EXPECT_EQ(strlen(settings.switchText), sizeof settings.switchText - 1);
    EXPECT_EQ(settings.recurse, 0);   // all of it was applied
}

TEST_F(CommandLine, ArgumentVectorIsLeftAsTyped) {
    setenv("PLOVTEST_SW", "-r", 1);
    // Built here instead of through scan, because the test has to read the vector again
    // afterwards. The name is looked up in upper case, and that change must not reach the caller's
    // argument.
    Arguments args({"plov", "a", "-+plovtest_sw", "-mafoo", "arc"});
    scanSwitches(args.count(), args.vector());
    EXPECT_EQ(settings.recurse, -1);
    EXPECT_STREQ(args.vector()[2], "-+plovtest_sw");
}

// --- archive name, base directory, file specifications --------------------------------------

// The names selected, sorted (within a directory the order is the system's).
std::vector<std::string> selectedNames() {
    // The names are copied out, so the result stays valid when freshSettings rebuilds the
    // selection.
    std::vector<std::string> names;
    for (const FileEntry* e = selection.head; e != nullptr; e = e->next) names.push_back(e->name);
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the whole parser, selection included. The words must hold the program name, an archive
// command and an archive name, because for help or a missing command the parser ends the process,
// and the test program with it.
void parse(const std::vector<std::string>& words) {
    static std::deque<Arguments> keep;
    keep.emplace_back(words);
    parseCommandLine(keep.back().count(), keep.back().vector());
}

TEST_F(CommandLine, ArchiveNameGetsTheDefaultExtension) {
    SKIP_UNLESS_POSIX_BUILD("the lower-case default extension on a case-sensitive file system");
    TempDir dir;
    // A dot counts only in the last part of the path, so "dir.x/arc" still gets the extension. A
    // single dot at the end asks for none and is removed, while "a.b." stays as typed. -hx works
    // before or after the name, since the switches are read first.
    const struct {
        std::vector<std::string> words;
        const char* expected;
    } cases[] = {
        {{"a", "arc"}, "arc.arj"},
        {{"a", "arc.bin"}, "arc.bin"},
        {{"a", "arc."}, "arc"},
        {{"a", "a.b."}, "a.b."},            // only a lone dot at the end means none
        {{"a", "dir.x/arc"}, "dir.x/arc.arj"},
        {{"a", "/abs/path/arc"}, "/abs/path/arc.arj"},
        {{"a", "-hx.ZZ", "arc"}, "arc.ZZ"},
        {{"a", "arc", "-hx.ZZ"}, "arc.ZZ"},
        {{"a", "time12:00"}, "time12:00.arj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        freshSettings();
        std::vector<std::string> words = {"plov"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        // A file specification that matches nothing; without one, "*.*" would be added and the
        // working directory searched.
        words.push_back(dir / "none.txt");
        parse(words);
        EXPECT_STREQ(settings.archiveName, c.expected);
    }
}

TEST_F(CommandLine, BaseDirectoryAndFileSpecifications) {
    SKIP_UNLESS_POSIX_BUILD("'/' ends a base directory");
    TempDir dir;
    writeFile(dir / "docs/a.txt", "a");
    writeFile(dir / "docs/b.c", "b");
    // One file lies a level deeper, so the expected names show whether subdirectories were
    // searched.
    writeFile(dir / "docs/sub/c.txt", "c");
    writeFile(dir / "top.txt", "t");
    const std::string docs = dir / "docs";
    const struct {
        std::vector<std::string> words;
        // As stored, with the separator that was typed or added. The selected names are relative
        // to it; with an empty base they keep the path as given.
        std::string base;
        std::vector<std::string> names;
    } cases[] = {
        // An existing directory, or a name ending in a separator, is the base directory.
        {{docs}, docs + "/", {"a.txt", "b.c"}},
        {{docs + "/", "*.txt"}, docs + "/", {"a.txt"}},
        {{docs + "\\", "*.c"}, docs + "\\", {"b.c"}},
        {{docs + "=", "*.c"}, docs + "=", {}},          // nothing named "docs=" exists
        {{docs, "-r", "*.txt"}, docs + "/", {"a.txt", "sub/c.txt"}},
        // A trailing separator on a later argument selects its whole tree.
        {{docs, "sub/"}, docs + "/", {"sub/c.txt"}},
        {{dir / "top.txt", docs + "/"},
         "",
         {docs + "/a.txt", docs + "/b.c", docs + "/sub/c.txt", dir / "top.txt"}},
        // "..." counts as a name and selects nothing, so "*.*" is not added.
        {{docs, "..."}, docs + "/", {}},
        {{docs + "/*.c"}, "", {docs + "/b.c"}},          // a wildcard is never a directory
        {{""}, "", {}},                                   // nothing, and not the root
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
        freshSettings();
        std::vector<std::string> words = {"plov", "a", dir / "arc"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        parse(words);
        EXPECT_EQ(settings.baseDirectory, c.base);
        // selectedNames sorts, so the names in the table must be in sorted order too.
        EXPECT_EQ(selectedNames(), c.names);
        // Only -r sets recurse. A tree chosen by a trailing separator, as with "sub/", must be
        // searched without changing the switch for the other arguments.
        EXPECT_EQ(settings.recurse, c.words.size() > 1 && c.words[1] == "-r" ? -1 : 0);
    }
}

TEST_F(CommandLine, NoFileSpecificationMeansEveryFile) {
    TempDir dir;
    writeFile(dir / "one.txt", "1");
    writeFile(dir / "two", "2");
    // The working directory belongs to the whole process, so it is saved here and put back at the
    // end, while dir still exists. The check between the two is an EXPECT, so a wrong selection
    // does not skip the way back.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    parse({"plov", "a", "arc"});
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"one.txt", "two"}));
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(CommandLine, AfterTheDoubleDashEveryArgumentIsAName) {
    TempDir dir;
    writeFile(dir / "-k", "k");
    // The "--" stands behind the archive name, and only the file given after it may show up in the
    // selection.
    parse({"plov", "a", dir / "arc", "--", dir / "-k"});
    EXPECT_EQ(settings.keepBackup, 0);
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{dir / "-k"}));
}

}  // namespace
