// extract/arjj_options.cpp - parsing the command line of arjj.
#include "extract/arjj_options.h"

#include <cstring>

#include "platform/platform.h"

const char ARJJ_USAGE[] =
    "arjj, the companion extractor of plov: lists, tests and extracts ARJ archives\n"
    "\n"
    "Usage: arjj COMMAND [switches] ARCHIVE [DESTDIR/] [NAMES...]\n"
    "\n"
    "Commands:\n"
    "  l  list the entries          v  list them verbosely\n"
    "  t  test every entry          p  print entries to standard output\n"
    "  e  extract without paths     x  extract with the stored paths\n"
    "\n"
    "Switches:\n"
    "  -gPASSWORD  extract garbled entries     -y  overwrite existing files\n"
    "  -u  only entries newer than the file    -f  only files that exist, when newer\n"
    "  -i  no progress field                   --  end of switches\n"
    "\n"
    "NAMES are wildcards (* ? [set]); none selects every entry.\n";

namespace {

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

bool fileExists(const std::string& name) { return nameExists(name.c_str()); }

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
        options.password = rest;
        return true;
    case 'y': case 'Y': flag = &options.overwrite; break;
    case 'u': case 'U': flag = &options.newerOnly; break;
    case 'f': case 'F': flag = &options.existingOnly; break;
    case 'i': case 'I': flag = &options.noProgress; break;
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

std::string withDefaultExtension(const std::string& name) {
    size_t part = 0;
    for (size_t i = 0; i < name.size(); ++i)
        if (isPathSeparator(name[i])) part = i + 1;
    const size_t dot = name.find('.', part);
    if (dot == std::string::npos) {
        if (!fileExists(name + ".arj") && fileExists(name + ".ARJ")) return name + ".ARJ";
        return name + ".arj";
    }
    if (dot == name.size() - 1) return name.substr(0, dot);
    return name;
}

bool parseArjjArguments(int argc, const char* const* argv, ArjjOptions& options, std::string& error) {
    bool switchesEnded = false;
    bool haveArchive = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!switchesEnded && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--") == 0) {
                switchesEnded = true;
            } else if (!parseSwitch(arg, options, error)) {
                return false;
            }
            continue;
        }
        if (options.command == 0) {
            const char c = char(arg[0] | 0x20);
            if (arg[0] == '\0' || arg[1] != '\0' || !std::strchr("lvtexph", c)) {
                error = std::string("Unknown command: ") + arg;
                return false;
            }
            options.command = c;
        } else if (!haveArchive) {
            options.archiveName = withDefaultExtension(arg);
            haveArchive = true;
        } else if (options.destination.empty() && options.names.empty() && *arg &&
                   isPathSeparator(arg[std::strlen(arg) - 1])) {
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
    return true;
}
