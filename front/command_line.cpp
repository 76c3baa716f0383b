// front/command_line.cpp - the command-line language of ARJ as far as this program speaks it.
//
// The arguments are walked three times. Pass 1 looks only for the command word, -+ (which
// environment variable holds the default switches) and -ma (the external ARJ program, which
// must be known before anything can be handed off). Then the environment switches are applied,
// and pass 2 applies every switch of the command line, so that the command line overrides the
// environment. checkCommand decides help, hand-off or an archive command. Pass 3 reads the
// archive name, the base directory and the file specifications.
//
// A switch is a switch character and a run of letters, each letter optionally followed by a
// value ('+', '-' or digits). Letters belong to groups (front/switch_groups.h, whose table also
// serves the masking of passwords). Anything the grammar does not know makes the whole switch
// invalid; an invalid switch on the command line sends the whole
// command line to the external ARJ program, so everything this program does not do itself
// still works.
//
// The text values of switches are copies kept in one chain until the process ends: the
// argument vector stays untouched for the hand-off, and the environment values and switch
// file texts they come from are freed after use.
#include "front/command_line.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "archive/archive_stream.h"
#include "base/messages.h"
#include "front/banner.h"
#include "front/hand_off.h"
#include "front/run_settings.h"
#include "front/switch_groups.h"
#include "platform/common/ascii.h"
#include "platform/platform.h"
#include "select/file_list.h"
#include "select/filename.h"
#include "select/pattern_list.h"
#include "select/selection_rules.h"

namespace {

// A list file that the selection or a pattern list could not read ends the run here.
void stopOnFailure(const FileFailure& failure) {
    if (failure) stopFor(failure);
}

// Switch files and environment variables may name further ones. A chain deeper than this
// is a loop (a file naming itself, a variable applying itself) or as good as one.
constexpr int MAX_SWITCH_NESTING = 16;

// Values of -md, and what the switch alone means.
constexpr int32_t LONGEST_DISTANCE = 65276;
constexpr int32_t ARJ_DISTANCE = 26624;    // what the extractors of the format can follow
constexpr int32_t DEFAULT_HUFFMAN_BUFFER = 16000;
constexpr int32_t LARGE_HUFFMAN_BUFFER = 65534;
constexpr int32_t SMALLEST_HUFFMAN_BUFFER = 25;
constexpr int32_t DEFAULT_FAR_DISTANCE = 16000;
constexpr int32_t SHORT_FAR_DISTANCE = 4000;
constexpr uint32_t DISTANCE_SWITCH_MAX = 0xFFFE;

// Method table: the ARJ method of -m (the index) and the pack level it stands for.
constexpr int32_t LEVEL_OF_METHOD[5] = {0, 7, 5, 3, 1};
// Level table: the pack level of -mp (the index) and the ARJ method recorded for it.
constexpr int32_t METHOD_OF_LEVEL[11] = {0, 4, 4, 3, 3, 2, 2, 1, 1, 1, 1};

// --- text copies ------------------------------------------------------------------------------

struct KeptCopy {
    KeptCopy* next;   // the text follows the record
};
KeptCopy* keptCopies = nullptr;

char* keepCopy(const char* text, size_t length) {
    auto* block = static_cast<KeptCopy*>(allocOrDie(sizeof(KeptCopy) + length + 1));
    block->next = keptCopies;
    keptCopies = block;
    char* copy = reinterpret_cast<char*>(block + 1);
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* keepCopy(const char* text) { return keepCopy(text, strlen(text)); }

// --- small helpers ----------------------------------------------------------------------------

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void foldUpper(char* text) {
    for (; *text != '\0'; ++text) *text = upperAscii(*text);
}

char lastChar(const char* text) {
    const size_t length = strlen(text);
    return length == 0 ? '\0' : text[length - 1];
}

// A directory argument that says so itself: it ends in a separator (or, as in ARJ, '=').
bool endsLikeDirectory(const char* text) {
    const char last = lastChar(text);
    return last != '\0' && (isSeparator(last) || last == '=');
}

// A file specification that selects a whole tree ends in the directory separator the user
// types: '\' everywhere, and '/' as well where '/' is the system's own separator.
bool endsInTreeMark(const char* text) {
    const char last = lastChar(text);
    return last == '\\' || (last == '/' && profile::pathRules == profile::PathRules::posix);
}

// "." and "..", alone or as the last component ("src/.", "../.."): a directory, named as
// "./" and "../" name it.
bool endsInDotName(const char* text) {
    const char* const name = nameStart(text);
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

[[noreturn]] void nameTooLong(const char* name) {
    fatalError(EXIT_USER_ERROR, "Name too long: %s", name);
}

int switchNesting = 0;

// --help or -? (/? where '/' is a switch character) anywhere among the switches: the help
// screen, as every program of the system answers them.
bool helpRequested = false;

// The command letter as typed: m is 'a' after checkCommand.
char typedCommand = ' ';

bool asksForPassword() {
    return settings.garblePassword != nullptr && strcmp(settings.garblePassword, "?") == 0;
}

// -g?: the password from the terminal, typed twice when the run creates the archive (a, or
// another command on an archive that is not there yet), so that a typing mistake does not
// garble the entries with a password nobody knows.
void askForPassword() {
    static char password[256];
    static char again[256];
    if (!askPasswordOnTerminal("Enter password: ", password, sizeof password))
        fatalError(EXIT_USER_ERROR, "-g? asks for the password on the terminal, and there is none");
    if (password[0] == '\0') fatalError(EXIT_USER_ERROR, "-g?: no password was typed");
    const bool creating = typedCommand == 'a' || !nameExists(settings.archiveName);
    if (creating) {
        if (!askPasswordOnTerminal("Retype password: ", again, sizeof again))
            fatalError(EXIT_USER_ERROR, "-g? asks for the password on the terminal, and there is none");
        const bool same = strcmp(password, again) == 0;
        memset(again, 0, sizeof again);
        if (!same) fatalError(EXIT_USER_ERROR, "-g?: the two passwords typed differ");
    }
    settings.garblePassword = password;
    setGarblePassword(password);
}

bool isHelpRequest(const char* argument) {
    return strcmp(argument + 1, "-help") == 0 || strcmp(argument + 1, "?") == 0;
}

// Counts one level of switch files or variables applied inside one another.
struct NestedSwitches {
    explicit NestedSwitches(const char* name) {
        if (switchNesting >= MAX_SWITCH_NESTING)
            fatalError(EXIT_USER_ERROR, "Switch files or variables nested too deeply: %s", name);
        ++switchNesting;
    }
    ~NestedSwitches() { --switchNesting; }
    NestedSwitches(const NestedSwitches&) = delete;
    NestedSwitches& operator=(const NestedSwitches&) = delete;
};

// Appends text to the switch text shown in the banner, as far as it fits.
void noteSwitchText(const char* text) {
    appendBounded(settings.switchText, sizeof settings.switchText, text);
}

// --- the switch grammar -----------------------------------------------------------------------

// What a letter did: parsing goes on, the argument ended well, or the switch is invalid.
enum class Step { next, done, bad };

Step value(const char*& p, int32_t& field, uint32_t max) {
    return parseSwitchValue(p, field, max) ? Step::next : Step::bad;
}

// -m: the ARJ method, and the pack level that goes with it.
Step methodLetter(const char*& p) {
    int32_t method = settings.methodSwitch;
    if (!parseSwitchValue(p, method, 4)) return Step::bad;
    settings.methodSwitch = method;
    if (method == -1) {
        settings.methodSwitch = 1;
        settings.packLevel = LEVEL_OF_METHOD[1];
    } else {
        settings.packLevel = LEVEL_OF_METHOD[method];
    }
    return Step::next;
}

// -t with a value: the file type, which must end the argument.
Step fileTypeLetter(const char*& p) {
    int32_t type = settings.fileTypeSwitch;
    if (!parseSwitchValue(p, type, 9)) return Step::bad;
    if (type != -1 && type != 0 && type != 1 && type != 9) return Step::bad;
    if (p[1] != '\0') return Step::bad;
    settings.fileTypeSwitch = type;
    return Step::done;
}

// The letters of each group that set something or take a text; entering and leaving the
// groups is the table's.
Step generalLetter(const char*& p) {
    const char* const rest = p + 1;
    switch (lowerAscii(*p)) {
    case '$':
        if (*rest == '\0') {
            settings.labelDrive = '?';
            return Step::done;
        }
        if (!isAsciiLetter(*rest)) return Step::bad;
        if (rest[1] != '\0' && !(rest[1] == ':' && rest[2] == '\0')) return Step::bad;
        settings.labelDrive = *rest;
        return Step::done;
    case 'a': return value(p, settings.anyAttributes, 1);
    case 'c': return value(p, settings.skipTimeCheck, 0);
    case 'd': return value(p, settings.deleteAfterAdd, 0);
    case 'e': return value(p, settings.excludePath, 1);
    case 'f': return value(p, settings.freshen, 0);
    case 'g':
        // "-g?": the password is asked for on the terminal once the archive is known.
        if (*rest == '\0') return Step::bad;
        settings.garblePassword = keepCopy(rest);
        return Step::done;
    case 'i': return value(p, settings.percentDisplay, 0);
    case 'k': return value(p, settings.keepBackup, 0);
    case 'm': return methodLetter(p);
    case 'r': return value(p, settings.recurse, 0);
    case 's': return value(p, settings.archiveTime, 2);
    case 't': return fileTypeLetter(p);
    case 'u': return value(p, settings.update, 0);
    case 'w': settings.workDirectory = keepCopy(rest); return Step::done;
    case 'x': stopOnFailure(settings.excludeList.assign(rest, settings.listMarkers)); return Step::done;
    case 'y': return value(p, settings.assumeYes, 0);
    case 'z':
        if (*rest == '\0') return Step::bad;
        settings.commentFile = keepCopy(rest);
        return Step::done;
    default: return Step::bad;
    }
}

Step hLetter(const char*& p) {
    const char* const rest = p + 1;
    switch (lowerAscii(*p)) {
    case 'a': return value(p, settings.ignoreReadOnly, 0);
    case 'c': settings.startCommand = keepCopy(rest); return Step::done;
    case 'x':
        // The extension with its one dot: ".ZZ", not "ZZ" nor ".A.B".
        if (*rest != '.' || strchr(rest + 1, '.') != nullptr) return Step::bad;
        settings.archiveExtension = keepCopy(rest);
        return Step::done;
    default: return Step::bad;
    }
}

Step jLetter(const char*& p) {
    switch (lowerAscii(*p)) {
    case 'f': return value(p, settings.fullPath, 1);
    case 'h': {
        int32_t size = settings.huffmanBuffer;
        if (!parseSwitchValue(p, size, 0xFFFFFFFE)) return Step::bad;
        if (size != 0 && size != -1 && size < SMALLEST_HUFFMAN_BUFFER) return Step::bad;
        settings.huffmanBuffer = size;
        return Step::next;
    }
    case 'k': return value(p, settings.keepTemp, 0);
    case 'l': return value(p, settings.nameDisplay, 1);
    case 'm': {
        // -jm: maximum compression, -jm1 a little less of it.
        int32_t strength = 0;
        if (!parseSwitchValue(p, strength, 1)) return Step::bad;
        settings.methodSwitch = 1;
        settings.packLevel = strength == 0 ? 7 : strength == 1 ? 8 : 9;
        return Step::next;
    }
    case 'r': return value(p, settings.recover, 1);
    case 's': stopOnFailure(settings.storeList.assign(p + 1, settings.listMarkers)); return Step::done;
    default: return Step::bad;
    }
}

Step mLetter(const char*& p) {
    switch (lowerAscii(*p)) {
    case 'a': settings.arjProgram = keepCopy(p + 1); return Step::done;
    case 'd': {
        int32_t distance = settings.maxDistance;
        if (!parseSwitchValue(p, distance, DISTANCE_SWITCH_MAX)) return Step::bad;
        if (distance > LONGEST_DISTANCE) distance = LONGEST_DISTANCE;
        settings.maxDistance = distance;
        return Step::next;
    }
    case 'f': return value(p, settings.farDistance, DISTANCE_SWITCH_MAX);
    case 'p': {
        if (p[1] == '\0') return Step::bad;
        int32_t level = settings.packLevel;
        if (!parseSwitchValue(p, level, 10)) return Step::bad;
        // "-mp+" (or a toggle from 0) would ask for level -1, which the compressor has not.
        if (level < 0) return Step::bad;
        settings.packLevel = level;
        settings.methodSwitch = METHOD_OF_LEVEL[level];
        return Step::next;
    }
    default: return Step::bad;
    }
}

Step tLetter(const char*& p) {
    switch (lowerAscii(*p)) {
    case 'i':
        if (p[1] == '\0' || p[1] == '-' || p[1] == '+')
            return parseSwitchValue(p, settings.framedWindow, 0) ? Step::done : Step::bad;
        // -tib, -tiv, -tibv...: the window, drawn through the BIOS, with the ratio lines.
        settings.framedWindow = -1;
        for (++p; *p != '\0'; ++p) {
            const char c = lowerAscii(*p);
            if (c == 'b') {
                if (!parseSwitchValue(p, settings.windowViaBios, 0)) return Step::bad;
            } else if (c == 'v') {
                if (!parseSwitchValue(p, settings.showRatios, 0)) return Step::bad;
            } else {
                return Step::bad;
            }
        }
        return Step::done;
    case 'n': return value(p, settings.noBanner, 0);
    case 'a': return Step::done;
    default: return Step::bad;
    }
}

Step ttLetter(const char*& p) {
    switch (lowerAscii(*p)) {
    case 'e': {
        int32_t unused = 0;   // accepted for ARJ's sake; nothing here uses it
        return value(p, unused, 1);
    }
    default: return Step::bad;
    }
}

// Where the last switch that went wrong went wrong: the group and the letter (folded), and
// what followed the letter; letter '-' for a word that began with two switch characters.
struct Refusal {
    SwitchGroup group = SwitchGroup::general;
    char letter = '\0';
    const char* rest = "";
};
Refusal refusal;

// Why a switch was refused, said after the switch itself: ": ..." or " needs ...".
const char* refusalReason(const Refusal& r) {
    const char c = r.letter;
    switch (r.group) {
    case SwitchGroup::general:
        switch (c) {
        case '-': return ": plov takes no long switches (plov h lists its switches)";
        case 'v': return ": plov writes no multi-volume archives";
        case 'm': return ": methods are 0 to 4";
        case 'g': return " needs a password";
        case 'z': return " needs a comment file name";
        case 't': return ": file types are 0, 1 and 9, alone at the end of the switch";
        case '$': return ": a drive is one letter";
        case 'a': case 'e': return ": the value is 1 at most";
        case 's': return ": the value is 2 at most";
        case 'c': case 'd': case 'f': case 'i': case 'k': case 'r': case 'u': case 'y':
            return ": the switch takes no number, only + or -";
        default: break;
        }
        break;
    case SwitchGroup::h:
        if (c == 'x') return ": the extension is one '.' and a name (-hx.arj)";
        if (c == 'a') return ": the switch takes no number, only + or -";
        break;
    case SwitchGroup::j:
        switch (c) {
        case 'h': return ": the huffman buffer is 0 or at least 25";
        case 'f': case 'l': case 'm': case 'r': return ": the value is 1 at most";
        case 'k': return ": the switch takes no number, only + or -";
        default: break;
        }
        break;
    case SwitchGroup::m:
        if (c == 'p') return *r.rest == '\0' ? " needs a level (0 to 10)" : ": levels are 0 to 10";
        if (c == 'd' || c == 'f') return ": distances are 0 to 65534";
        break;
    case SwitchGroup::t:
        if (c == 'i') return ": only b and v may follow -ti";
        if (c == 'n') return ": the switch takes no number, only + or -";
        break;
    case SwitchGroup::tt:
        if (c == 'e') return ": the value is 1 at most";
        break;
    }
    return ": plov has no such switch (plov h lists its switches)";
}

// Applies one switch argument; false at the first character the grammar does not allow
// (the letters before it have taken effect), with `refusal` saying where.
bool applySwitch(const char* argument) {
    const char* p = argument + 1;
    refusal = Refusal{};
    switch (*p) {
    case '!': settings.listMarkers = keepCopy(p + 1); return true;
    case '+': return true;   // the environment variable; the first pass has taken it
    case '-':
        settings.endOfSwitches = 1;
        refusal.letter = '-';
        return p[1] == '\0';
    default: break;
    }
    if (lowerAscii(*p) == 'h' && p[1] == '\0') {
        settings.helpSwitch = -1;
        return true;
    }
    SwitchGroup group = SwitchGroup::general;
    for (; *p != '\0'; ++p) {
        const LetterStep walk = letterStep(group, p);
        if (walk.role == LetterRole::enters) {
            group = walk.next;
            p += walk.width - 1;
            continue;
        }
        refusal = Refusal{group, lowerAscii(*p), p + 1};
        Step step = Step::bad;
        switch (group) {
        case SwitchGroup::general: step = generalLetter(p); break;
        case SwitchGroup::h: step = hLetter(p); break;
        case SwitchGroup::j: step = jLetter(p); break;
        case SwitchGroup::m: step = mLetter(p); break;
        case SwitchGroup::t: step = tLetter(p); break;
        case SwitchGroup::tt: step = ttLetter(p); break;
        }
        // A letter the table gives a text or the password ends the word here, as the masking
        // of the banner assumes.
        assert(step != Step::next || walk.role == LetterRole::setting);
        if (step == Step::bad) return false;
        if (step == Step::done) return true;
    }
    return true;
}

// --- environment ------------------------------------------------------------------------------

// Applies the switches of the environment variable name (folded to upper case), if it exists.
// Answers whether it exists.
bool applyVariable(char* name) {
    foldUpper(name);
    const char* const value = getEnvironment(name);
    if (value == nullptr) return false;
    NestedSwitches nested(name);
    std::string copy(value);
    parseSwitchString(copy.data());
    return true;
}

// Pass 3: the first argument after the archive name may name the base directory.
bool takeBaseDirectory(const char* argument) {
    if (!endsLikeDirectory(argument) && !endsInDotName(argument) && !isDirectoryName(argument)) return false;
    char* const base = settings.baseDirectory;
    const size_t size = sizeof settings.baseDirectory;
    if (!mergePath(base, size, "", argument)) nameTooLong(argument);
    if (profile::upperCaseNames) foldUpper(base);
    if (!endsLikeDirectory(base)) {
        const char separator[2] = {insertedSeparator(), '\0'};
        if (!appendBounded(base, size, separator)) nameTooLong(argument);
    }
    // A base directory that is not there finds nothing: a mistyped name, said as such.
    uint8_t attributes = 0;
    if (!getAttributes(base, attributes) || !(attributes & ATTR_DIRECTORY))
        reportError(EXIT_ERRORS_FOUND, "Can't find %s", argument);
    return true;
}

void takeArchiveName(const char* argument) {
    char* const name = settings.archiveName;
    const size_t size = sizeof settings.archiveName;
    if (*argument == '\0') return;   // names no archive, not one called ".arj"
    if (!copyBounded(name, size, argument)) nameTooLong(argument);
    if (profile::upperCaseNames) foldUpper(name);
    char* const dot = strchr(nameStart(name), '.');
    if (dot == nullptr) {
        const size_t stemEnd = strlen(name);
        if (!appendBounded(name, size, settings.archiveExtension)) nameTooLong(argument);
        // An archive made where names are upper case is found, not doubled by a new one.
        if (name[stemEnd] != '\0') takeExtensionInAnyCase(name, name + stemEnd);
    } else if (dot[1] == '\0') {
        *dot = '\0';   // "NAME." asks for no extension
    }
}

// The selection's rules from the switches and the names taken so far.
void giveSelectionRules() {
    SelectionRules& rules = selectionRules;
    static_assert(sizeof rules.archiveName == sizeof settings.archiveName);
    static_assert(sizeof rules.baseDirectory == sizeof settings.baseDirectory);
    memcpy(rules.archiveName, settings.archiveName, sizeof rules.archiveName);
    memcpy(rules.baseDirectory, settings.baseDirectory, sizeof rules.baseDirectory);
    rules.excludeList = &settings.excludeList;
    rules.searchAttributes = unsigned(settings.searchAttributes);
    rules.recurse = settings.recurse != 0;
    rules.findStamps = settings.deleteAfterAdd != 0;
    rules.excludePath = settings.excludePath;
    rules.fullPath = settings.fullPath;
    rules.nameDisplay = settings.nameDisplay;
}

void addFileSpec(const char* spec) {
    giveSelectionRules();
    if (strcmp(spec, "...") == 0) return;   // counts as a name, selects nothing
    const bool dotName = endsInDotName(spec);
    if (endsInTreeMark(spec) || dotName) {
        // "dir/" is the whole tree under dir: a dir that is not there is a mistyped name.
        const std::string directory = dotName ? std::string(spec) + insertedSeparator() : std::string(spec);
        if (!directoryPartExists(directory.c_str())) {
            reportError(EXIT_ERRORS_FOUND, "Can't find %s", spec);
            return;
        }
        const std::string tree = directory + "*.*";
        stopOnFailure(addSpec(selection, tree.c_str(), settings.listMarkers, false, true));
        return;
    }
    stopOnFailure(addSpec(selection, spec, settings.listMarkers, false));
}

}  // namespace

void releaseSwitchCopies() {
    while (keptCopies != nullptr) {
        KeptCopy* const next = keptCopies->next;
        free(keptCopies);
        keptCopies = next;
    }
    switchNesting = 0;
    helpRequested = false;
    typedCommand = ' ';
}

bool isSwitchChar(char c) {
    if (settings.switchChar == 0) {
        if (c == '\0' || strchr(profile::switchCharacters, c) == nullptr) return false;
        settings.switchChar = c;
        settings.endOfSwitches = 0;
        return true;
    }
    return c == settings.switchChar && settings.endOfSwitches == 0;
}

bool parseSwitchValue(const char*& cursor, int32_t& field, uint32_t max) {
    const char next = cursor[1];
    if (next == '+') {
        field = -1;
        ++cursor;
        return true;
    }
    if (next == '-') {
        field = 0;
        ++cursor;
        return true;
    }
    if (!isAsciiDigit(next)) {
        field = field == 0 ? -1 : 0;
        return true;
    }
    uint32_t number = 0;
    const char* p = cursor;
    while (isAsciiDigit(p[1])) {
        if (number > 214748364) return false;
        number = number * 10 + uint32_t(p[1] - '0');
        if (number > 0x7FFFFFFF || number > max) return false;
        ++p;
    }
    field = int32_t(number);
    cursor = p;
    return true;
}

void parseSwitch(const char* argument) {
    if (applySwitch(argument)) return;
    // The message shows the switch as the banner shows switches: a password as "***".
    std::string shown(strlen(argument) + 16, '\0');
    maskPasswords(argument, shown.data(), shown.size());
    shown.resize(strlen(shown.c_str()));
    // A switch given with one of this program's own commands, or in its own variable, is the
    // user's mistake, and the external program would not do better: it is named, with why.
    const bool ownCommand = settings.command != '\0' && strchr("afmu", settings.command) != nullptr;
    if (settings.badSwitch == BadSwitch::fatal || (settings.badSwitch == BadSwitch::handOff && ownCommand))
    {
        std::string reason = refusalReason(refusal);
        for (size_t at = reason.find("plov"); at != std::string::npos; at = reason.find("plov", at + 1))
            reason.replace(at, 4, profile::programName);
        fatalError(EXIT_USER_ERROR, "%s%s", shown.c_str(), reason.c_str());
    }
    handOff(settings.badSwitch, EXIT_USER_ERROR, "Bad flag: %s", shown.c_str());
}

void parseSwitchString(char* text) {
    settings.switchChar = 0;
    char* p = text;
    for (;;) {
        while (isBlank(*p)) ++p;
        if (*p == '\0') return;
        char* const word = p;
        while (*p != '\0' && !isBlank(*p)) ++p;
        const bool last = *p == '\0';
        *p = '\0';
        if (isSwitchChar(word[0])) {
            if (word[1] == '+')
                applyVariable(word + 2);
            else
                parseSwitch(word);
        } else {
            readSwitchFile(word);
        }
        if (last) return;
        ++p;
    }
}

void readSwitchFile(const char* name) {
    NestedSwitches nested(name);
    char* read = nullptr;
    stopOnFailure(readTextFile(name, 0, read));
    std::unique_ptr<char, decltype(&free)> text(read, &free);
    char* plusLine = nullptr;
    char* p = text.get();
    while (*p != '\0') {
        char* const line = p;
        while (*p != '\0' && *p != '\r' && *p != '\n') ++p;
        const bool last = *p == '\0';
        *p = '\0';
        if (line[0] == '+') {
            if (plusLine == nullptr) plusLine = line;
        } else if (line[0] != '\0' && lowerAscii(line[0]) == settings.command) {
            noteSwitchText(line + 1);
            parseSwitchString(line + 1);
            break;
        }
        if (last) break;
        ++p;
    }
    if (plusLine != nullptr) {
        noteSwitchText(plusLine + 1);
        parseSwitchString(plusLine + 1);
    }
}

void scanSwitches(int argc, char** argv) {
    setHandOffArguments(argv);

    // Pass 1: the command word, -+ and -ma.
    const char* commandWord = nullptr;
    const char* variableName = nullptr;   // after -+; null when -+ is not given
    settings.switchChar = 0;
    for (int i = 1; i < argc; ++i) {
        const char* const argument = argv[i];
        if (!isSwitchChar(argument[0])) {
            if (commandWord == nullptr) commandWord = argument;
        } else if (isHelpRequest(argument)) {
            helpRequested = true;
        } else if (strcmp(argument + 1, "-version") == 0) {
            printVersion();
            exit(EXIT_OK);
        } else if (argument[1] == '-') {
            settings.endOfSwitches = 1;   // later arguments are names, whatever they look like
        } else if (argument[1] == '+') {
            variableName = argument + 2;
        } else if (lowerAscii(argument[1]) == 'm' && lowerAscii(argument[2]) == 'a') {
            settings.arjProgram = keepCopy(argument + 3);
        }
    }

    setHandOffCommand(commandWord);
    if (commandWord != nullptr) {
        if (strlen(commandWord) > 1) handOff(BadSwitch::handOff, EXIT_USER_ERROR, "Bad command: %s\n", commandWord);
        settings.command = lowerAscii(commandWord[0]);
        typedCommand = settings.command;
    } else {
        settings.command = ' ';
    }

    // The default switches: PLOV_SW, else ARJ_SW; or the variable that -+ names.
    const BadSwitch savedMode = settings.badSwitch;
    std::string name;
    if (variableName == nullptr) {
        if (getEnvironment("PLOV_SW") != nullptr) {
            name = "PLOV_SW";
            settings.badSwitch = BadSwitch::fatal;
        } else {
            name = "ARJ_SW";
        }
    } else if (*variableName == '\0') {
        name = "PLOV0_SW";
        settings.badSwitch = BadSwitch::fatal;
    } else {
        name = variableName;
    }
    if (settings.command == 'h' || helpRequested) settings.badSwitch = BadSwitch::ignored;
    foldUpper(name.data());
    if (const char* const value = getEnvironment(name.c_str())) {
        settings.switchVariable = keepCopy(name.c_str());
        copyBounded(settings.switchText, sizeof settings.switchText, value);
        applyVariable(name.data());
    } else if (variableName != nullptr && *variableName != '\0') {
        settings.switchVariable = keepCopy(name.c_str());   // shown, with an empty text
    } else {
        settings.switchVariable = nullptr;
    }
    settings.badSwitch = savedMode;

    // Pass 2: the switches of the command line, in order.
    settings.switchChar = 0;
    for (int i = 1; i < argc; ++i) {
        if (isSwitchChar(argv[i][0]) && !isHelpRequest(argv[i])) parseSwitch(argv[i]);
    }
    checkCommand(commandWord);
}

void checkCommand(const char* commandWord) {
    char& command = settings.command;
    if (command == 'h' || helpRequested || (command == ' ' && settings.helpSwitch != 0)) {
        printHelp();
        exit(EXIT_OK);
    }
    if (command == ' ') runWithoutCommand();
    if (command == '\0' || strchr("afmu", command) == nullptr)
        handOff(BadSwitch::handOff, EXIT_USER_ERROR, "Bad command: %s\n", commandWord);

    if (command == 'm') {
        settings.deleteAfterAdd = -1;
        command = 'a';
    }
    if (settings.update != 0 && command == 'a')
        command = 'u';
    else if (settings.freshen != 0 && command == 'a')
        command = 'f';

    settings.searchAttributes = settings.anyAttributes == 0    ? SEARCH_FILES
                                : settings.anyAttributes == -1 ? SEARCH_ALL_FILES
                                                               : SEARCH_ALL_ENTRIES;
    if (!asksForPassword()) setGarblePassword(settings.garblePassword);

    if (settings.workDirectory != nullptr && !isSeparator(lastChar(settings.workDirectory))) {
        // An empty one ("-w" alone) is the root.
        const std::string directory = std::string(settings.workDirectory) + insertedSeparator();
        settings.workDirectory = keepCopy(directory.c_str());
    }

    if (settings.huffmanBuffer == 0) settings.huffmanBuffer = DEFAULT_HUFFMAN_BUFFER;
    if (settings.huffmanBuffer == -1) settings.huffmanBuffer = LARGE_HUFFMAN_BUFFER;
    if (settings.maxDistance == 0) settings.maxDistance = LONGEST_DISTANCE;
    if (settings.maxDistance == -1) settings.maxDistance = ARJ_DISTANCE;
    if (settings.farDistance == 0) settings.farDistance = DEFAULT_FAR_DISTANCE;
    if (settings.farDistance == -1) settings.farDistance = SHORT_FAR_DISTANCE;
    if (settings.archiveTime == 2) settings.archiveTime = -1;

    if (settings.startCommand != nullptr) {
        printBanner();
        fflush(stdout);
        runCommandInterpreter(settings.startCommand);   // its result does not matter
    }
}

void parseCommandLine(int argc, char** argv) {
    scanSwitches(argc, argv);

    // Pass 3: the command word, the archive name, the base directory, the file specifications.
    settings.archiveName[0] = '\0';
    settings.baseDirectory[0] = '\0';
    settings.switchChar = 0;
    int words = 0;
    bool specGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* const argument = argv[i];
        if (isSwitchChar(argument[0])) {
            if (argument[1] == '-') settings.endOfSwitches = 1;
            continue;
        }
        ++words;
        if (words == 1) continue;   // the command word
        if (words == 2) {
            takeArchiveName(argument);
            continue;
        }
        if (words == 3 && takeBaseDirectory(argument)) continue;
        specGiven = true;
        addFileSpec(argument);
    }
    if (settings.archiveName[0] == '\0')
        fatalError(EXIT_USER_ERROR, "Archive name argument missing");
    giveSelectionRules();
    if (!specGiven) stopOnFailure(addSpec(selection, "*.*", settings.listMarkers, false));
    if (asksForPassword()) askForPassword();
}
