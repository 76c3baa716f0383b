// extract/arjj_options.h - the command line of arjj: COMMAND [switches] ARCHIVE [DESTDIR/] [NAMES...],
// switches allowed anywhere before "--". Argument 0 is never looked at: plov hands its own
// argument vector over unchanged.
#pragma once

#include <string>
#include <vector>

struct ArjjOptions {
    char command = 0;                 // 'l', 'v', 't', 'e', 'x', 'p', 'd'; 'h' usage; 'V' version; 0 none
    bool json = false;                // --json: l and v print one JSON object per entry
    std::string password;             // -g; empty: none
    bool askPassword = false;         // -g?: asked for on the terminal
    bool overwrite = false;           // -y: replace existing files without asking
    bool newerOnly = false;           // -u: only entries newer than the file on disk (or new)
    bool existingOnly = false;        // -f: only entries whose file exists, and newer
    bool noProgress = false;          // -i
    bool keepBackup = false;          // -k: d keeps the old archive as NAME.BAK
    bool keepTemp = false;            // -jk: d keeps its temporary archive after a failure
    std::string archiveName;          // as typed, default extension applied
    std::string destination;          // e, x: DESTDIR (ends in a separator); empty: current directory
    std::vector<std::string> names;   // wildcards; none: every entry
    unsigned threads = 1;             // t, e, x, p: workers decoding entries (PLOV_THREADS); 1: none
};

// Fills options from the arguments. False for a user error, with its message in error.
bool parseArjjArguments(int argc, const char* const* argv, ArjjOptions& options, std::string& error);

// The archive name with ".arj" added to a name part without a dot (".ARJ" when only that file
// exists); a name part ending in its only dot loses the dot.
std::string withDefaultExtension(const std::string& name);

// The usage text (also what a bare plov shows first), and the version line.
extern const char ARJJ_USAGE[];
extern const char ARJJ_VERSION[];
