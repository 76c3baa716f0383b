// extract/safe_path.h - where an entry may be written: stored names made relative, and files and
// directories created below the destination without following any symbolic link there.
//
// A stored name comes from the archive and is trusted in nothing: both '/' and '\' separate its
// components; leading separators, a drive prefix ("C:") and every "." component are dropped; a
// ".." component refuses the whole name, and so does a component this system would take for
// something else or cannot create: on Windows a device name (CON, NUL, COM1, "nul.txt" ...), a
// ':' (a stream of another file), a trailing dot or space (dropped by the system), a character
// Windows names cannot hold; everywhere a component longer than 255 bytes. Below the destination every directory is opened
// relative to its parent without following a link, so a link planted there (or a file where a
// directory belongs) stops the entry instead of leading elsewhere. Files are written under a
// temporary name that never existed before and renamed into place once their data checked,
// never over an existing file unless replacing was allowed.
#pragma once

#include <string>
#include <vector>

enum class NameCheck { ok, parentComponent, empty, systemName, tooLong };

// The components of a stored name after the rules above.
NameCheck relativeComponents(const char* stored, std::vector<std::string>& components);

// Opens the directory below baseFd named by the first count components, creating missing ones
// with mode (when create is set). -1 with errno on failure (ELOOP or ENOTDIR: a link or a file
// stands in the path). firstMade, when given, is set to the index of the first component this
// call created (count when it created none): that directory and those below it held nothing.
int openBelow(int baseFd, const std::vector<std::string>& components, size_t count, bool create,
              unsigned mode, size_t* firstMade = nullptr);

// One file being written: a temporary name in its final directory.
struct OutputFile {
    int dirFd = -1;          // owned, unless sharedDir
    bool sharedDir = false;  // dirFd belongs to the caller, who closes it
    std::string name;        // final name in dirFd
    std::string tempName;    // empty while none exists
    int fd = -1;
    int slot = -1;           // where the break handler finds the temporary file
};

// Temporary files that may exist at once (files being written on several threads): one more
// fails with EMFILE.
inline constexpr unsigned TEMPORARY_FILES_AT_ONCE = 512;

// Called on any thread, each file on one at a time.
bool createTemporary(OutputFile& file);                      // false with errno
bool commitOutput(OutputFile& file, bool mayReplace);        // false with errno (EEXIST: it appeared)
void abandonOutput(OutputFile& file);                        // removes the temporary file, closes all
void closeOutputDir(OutputFile& file);

// For the break handler: removes the temporary file of every output in progress, using only
// async-signal-safe calls.
void removeTemporaryOnSignal();
