// extract/arjj_options.cpp - parsing the command line of arjj.
#include "extract/arjj_options.h"

#include <cstring>

#include "profile.h"
#include "select/filename.h"

const char ARJJ_USAGE[] =
    "arjj, the companion extractor of plov: lists, tests, extracts and deletes ARJ archives\n"
    "\n"
    "Usage: arjj COMMAND [switches] ARCHIVE [DESTDIR/] [NAMES...]\n"
    "\n"
    "Commands:\n"
    "  l  list the entries          v  list them verbosely\n"
    "  t  test every entry          p  print entries to standard output\n"
    "  e  extract without paths     x  extract with the stored paths\n"
    "  d  delete entries from the archive\n"
    "\n"
    "Switches:\n"
    "  -gPASSWORD  garbled entries (-g?: asked for on the terminal)\n"
    "  -y  overwrite existing files\n"
    "  -u  only entries newer than the file    -f  only files that exist, when newer\n"
    "  -i  no progress field                   -k  d: keep the old archive as NAME.BAK\n"
    "  -jk d: keep the temporary archive on a failure\n"
    "  --json  l, v: one JSON object per entry, one a line\n"
    "  --  end of switches      --help, -h, -?  this text      --version  the version\n"
    "\n"
    "NAMES are wildcards (* ? [set]) matched as plov selects files: * and *.* select every\n"
    "name; none selects every entry; DIR/ selects what lies under DIR. e and x take a first\n"
    "name ending with '/' for their DESTDIR.\n"
    "Multi-volume archives (NAME.arj, NAME.a01, ...) are read across their volumes.\n"
    "\n"
    "plov itself performs a (add), f (freshen), m (move) and u (update): plov h lists its\n"
    "switches. Every other command line plov hands to arjj.\n";

const char ARJJ_VERSION[] = "arjj 0.15 alpha, the companion extractor of plov\n";

namespace {

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

// Switches begin with a switch character of this system: '-', and on Windows '/' as well. The
// first switch of a line fixes which one, as plov takes its switches: after "-y" an argument
// "/x" is a name, and after "/y" one "-x" is. "--" and the long switches are '-' ones.
struct SwitchReader {
    char fixed = 0;
    bool isSwitch(const char* arg) {
        if (arg[0] == '\0' || arg[1] == '\0' || std::strchr(profile::switchCharacters, arg[0]) == nullptr) return false;
        if (fixed == 0) fixed = arg[0];
        return arg[0] == fixed;
    }
};

bool parseSwitch(const char* text, ArjjOptions& options, std::string& error) {
    const char letter = text[1];
    const char* rest = text + 2;
    bool* flag = nullptr;
    switch (letter) {
    case 'g': case 'G':
        if (*rest == '\0') {
            error = "Switch -g needs a password: -gPASSWORD";
            return false;
        }
        if (std::strcmp(rest, "?") == 0) {
            options.askPassword = true;   // asked for on the terminal before the archive is read
            options.password.clear();
            return true;
        }
        options.askPassword = false;
        options.password = rest;
        return true;
    case 'y': case 'Y': flag = &options.overwrite; break;
    case 'u': case 'U': flag = &options.newerOnly; break;
    case 'f': case 'F': flag = &options.existingOnly; break;
    case 'i': case 'I': flag = &options.noProgress; break;
    case 'k': case 'K': flag = &options.keepBackup; break;
    case 'j': case 'J':
        if ((*rest == 'k' || *rest == 'K') && rest[1] == '\0') {
            options.keepTemp = true;
            return true;
        }
        break;
    case 'm': case 'M':
        // plov's -ma names the program it hands a command line to, and hands the line over
        // unchanged, -ma included: it is no switch of ours and changes nothing here.
        if (*rest == 'a' || *rest == 'A') return true;
        break;
    default: break;
    }
    if (flag == nullptr || *rest != '\0') {
        error = std::string("Unknown switch: ") + text;
        return false;
    }
    *flag = true;
    return true;
}

}  // namespace

// Looks for a dot in the last path component alone, so v1.2/data becomes v1.2/data.arj.
std::string withDefaultExtension(const std::string& name) {
    size_t part = 0;
    for (size_t i = 0; i < name.size(); ++i)
        if (isPathSeparator(name[i])) part = i + 1;
    const size_t dot = name.find('.', part);
    if (dot == std::string::npos) {
        // NAME.ARJ (the extension in any letter case) when NAME.arj is not there, as plov does.
        std::string named = name + ".arj";
        // Works in place on the string's own buffer, with the second pointer at the added dot.
        // Only pointers are passed, so the length of named cannot change.
        takeExtensionInAnyCase(named.data(), named.data() + name.size());
        return named;
    }
    // A trailing dot asks for a name with no extension: "data." opens data, where "data" would
    // open data.arj.
    if (dot == name.size() - 1) return name.substr(0, dot);
    return name;
}

namespace {

// Accepts a word of exactly one character, in either case, as 0x20 turns L into l. The test for an
// empty word must come first: it keeps arg[1] within the string.
bool isCommandLetter(const char* arg, const char* letters) {
    return arg[0] != '\0' && arg[1] == '\0' && std::strchr(letters, char(arg[0] | 0x20)) != nullptr;
}

// The message for a command word arjj does not perform.
std::string unknownCommand(const char* word) {
    if (isCommandLetter(word, "afmu"))
        return std::string("Command ") + word +
               ": plov performs a, f, m and u itself, with the switches that \"plov h\" lists;\n"
               "this command line holds a switch plov does not support, so plov handed it on to arjj,\n"
               "which lists, tests, extracts and deletes but never adds. Leave out that switch.";
    return std::string("Unknown command: ") + word +
           " (arjj performs l, v, t, e, x, p and d; arjj --help shows them)";
}

}  // namespace

bool parseArjjArguments(int argc, const char* const* argv, ArjjOptions& options, std::string& error) {
    // Help and version come first, wherever they stand among the switches: "plov --help" reaches
    // us through the hand-off with nothing else on the line.
    SwitchReader help;
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const char* arg = argv[i];
        if (!help.isSwitch(arg)) continue;
        if (std::strcmp(arg, "--help") == 0 ||
            (arg[2] == '\0' && (arg[1] == 'h' || arg[1] == 'H' || arg[1] == '?'))) {
            options.command = 'h';
            return true;
        }
        if (std::strcmp(arg, "--version") == 0) {
            options.command = 'V';
            return true;
        }
    }
    // The command word next: a command arjj does not perform is the message, whatever switches
    // follow it (a switch that plov does not know is what sends a, f, m and u here).
    bool switchesEnded = false;
    SwitchReader first;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!switchesEnded && first.isSwitch(arg)) {
            if (std::strcmp(arg, "--") == 0) switchesEnded = true;
            continue;
        }
        if (!isCommandLetter(arg, "lvtexphd")) {
            error = unknownCommand(arg);
            return false;
        }
        break;
    }
    switchesEnded = false;
    bool haveArchive = false;
    SwitchReader reader;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!switchesEnded && reader.isSwitch(arg)) {
            if (std::strcmp(arg, "--") == 0) {
                switchesEnded = true;
            } else if (std::strcmp(arg, "--json") == 0) {
                options.json = true;
            } else if (!parseSwitch(arg, options, error)) {
                return false;
            }
            continue;
        }
        if (options.command == 0) {
            options.command = char(arg[0] | 0x20);
        } else if (!haveArchive) {
            options.archiveName = withDefaultExtension(arg);
            haveArchive = true;
        } else if ((options.command == 'e' || options.command == 'x') && options.destination.empty() &&
                   options.names.empty() && *arg && isPathSeparator(arg[std::strlen(arg) - 1])) {
            // Only e and x write files: for the other commands "dir/" names the entries under dir.
            options.destination = arg;
        } else {
            options.names.push_back(arg);
        }
    }
    if (options.command == 0 || options.command == 'h') {
        options.command = 'h';
        return true;
    }
    if (!haveArchive) {
        error = "Archive name argument missing";
        return false;
    }
    if (options.json && options.command != 'l' && options.command != 'v') {
        error = "--json goes with the commands l and v";
        return false;
    }
    if (options.command == 'd' && options.names.empty()) {
        error = "Command d needs the NAMES of the entries to delete";
        return false;
    }
    return true;
}
