// platform/platform.h - the operating-system services the rest of the program uses. One
// implementation per deliverable lives in platform/<name>/; nothing here includes our modules.
// Times are DOS date-times in local time (date in the high 16 bits, time in the low 16 bits).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// --- the DOS attribute byte: directory search, attributes, archive headers --------------------
inline constexpr uint8_t ATTR_READ_ONLY = 0x01;
inline constexpr uint8_t ATTR_HIDDEN = 0x02;
inline constexpr uint8_t ATTR_SYSTEM = 0x04;
inline constexpr uint8_t ATTR_VOLUME_LABEL = 0x08;
inline constexpr uint8_t ATTR_DIRECTORY = 0x10;
inline constexpr uint8_t ATTR_ARCHIVE = 0x20;

// The attribute masks of a directory search (-a): plain files (the read-only and archive bits
// are never a reason to leave a file out), with hidden and system files too (-a), and with
// directories too (-a1).
inline constexpr unsigned SEARCH_FILES = ATTR_READ_ONLY | ATTR_ARCHIVE;
inline constexpr unsigned SEARCH_ALL_FILES = SEARCH_FILES | ATTR_HIDDEN | ATTR_SYSTEM;
inline constexpr unsigned SEARCH_ALL_ENTRIES = SEARCH_ALL_FILES | ATTR_DIRECTORY;
static_assert(SEARCH_FILES == 0x21 && SEARCH_ALL_FILES == 0x27 && SEARCH_ALL_ENTRIES == 0x37);

// --- buffered streams: "rb", "wb", "rt" (text mode as the build profile says) -------------
struct PlatformStream;
PlatformStream* openStream(const char* name, const char* mode);  // null on failure
// As openStream(name, "rb"), for a regular file only: a directory, a FIFO, a device or any
// other kind is refused at once, never waited on (null with notRegular set). Other failures:
// null with errno, notRegular clear.
PlatformStream* openRegularStream(const char* name, bool& notRegular);
size_t readStream(PlatformStream* s, void* buffer, size_t count);
size_t writeStream(PlatformStream* s, const void* buffer, size_t count);
enum SeekOrigin { seekStart, seekCurrent, seekEnd };
bool seekStream(PlatformStream* s, int64_t offset, SeekOrigin origin);
int64_t tellStream(PlatformStream* s);
// Writes count bytes at `position`, over bytes written before, when all of them still wait in
// the stream's buffer: no system call, the position stays. False: nothing written (the caller
// flushes and seeks).
bool overwriteBuffered(PlatformStream* s, int64_t position, const void* bytes, size_t count);
bool flushStream(PlatformStream* s);      // hands buffered bytes to the system
bool syncStream(PlatformStream* s);       // flush, then make them durable (fsync)
// Hints for a long copy; neither changes a byte, and either may do nothing. dropCachedBytes: the
// bytes [from, from + count) of s have been read and will not be read again, so the system may
// drop them from its cache. startWriteBack: those bytes have been handed to the system, which
// may start writing them to the disk now rather than at the next sync.
void dropCachedBytes(PlatformStream* s, int64_t from, int64_t count);
void startWriteBack(PlatformStream* s, int64_t from, int64_t count);
// Copies up to count bytes of the file under `in`, from position inAt on, to the file under
// `out` at outAt, inside the system (no pass through this process's memory) where the file
// systems allow it. Neither stream's position or buffer is used or changed: the caller flushes
// out first and positions both afterwards. Returns the bytes copied (fewer than count: call
// again; 0: in ended at inAt); -1 with errno set on a failure, and -1 with errno ENOSYS where
// no such copy can be made between these files at all (the caller then copies through memory).
int64_t copyFileRange(PlatformStream* in, int64_t inAt, PlatformStream* out, int64_t outAt, uint64_t count);
// Whether copyFileRange from in to out is worth more than a copy through memory: where the
// file system shares the blocks or copies on its side (a server's). A plain copy inside the
// system (ext4, tmpfs) is no faster than one through a buffer, and slower on some.
bool systemCopyPays(PlatformStream* in, PlatformStream* out);
bool closeStream(PlatformStream* s);      // false when a buffered write failed
int streamHandle(PlatformStream* s);

// --- file handles -------------------------------------------------------------------------
struct FileStamp;
// -1 on failure. opened, when given: the stamp of the file as opened (see stampOfOpenFile),
// its size -1 when none could be had.
int openFileForReading(const char* name, bool textMode, FileStamp* opened = nullptr);
// A file to be archived: opened as openFileForReading opens it, but only while the name still
// leads to a regular file, as checked on the open handle. A FIFO, device, socket or directory
// put in its place since it was listed is closed again at once, never read or waited for:
// -1 with errno NOT_A_REGULAR_FILE. Every other failure: -1 with the system's errno.
int openInputFile(const char* name, bool textMode, FileStamp* opened);
inline constexpr int NOT_A_REGULAR_FILE = 0x7E01;   // no system uses it as an errno
long readFile(int handle, void* buffer, size_t count);     // -1 on a read error, 0 at the end
bool seekFile(int handle, int64_t offset);                 // from the start (text mode restarts)
// A handle opened in binary mode moved to the start of its file, its reads from then on in the
// profile's text mode (as if opened so); false when it cannot be moved.
bool restartInTextMode(int handle);
int64_t fileLength(int handle);
bool setFileSize(int handle, int64_t size);
void closeFile(int handle);

// --- file times and attributes --------------------------------------------------------------
uint32_t toDosTime(int64_t unixTime);                      // 1980 floor, 2107 ceiling, seconds halved
int64_t fromDosTime(uint32_t dosTime);
bool getFileTime(int handle, uint32_t& dosTime);
bool setFileTime(int handle, uint32_t dosTime);
uint32_t currentDosTime();
// A Unix time as the host byte `hostOs` of a header stores a time (see currentHeaderTime).
uint32_t headerTimeOf(int64_t unixTime, unsigned hostOs);
// The current time as the host byte `hostOs` of a header stores it: Unix seconds (32 bits,
// unsigned) for host 2, UNIX; a DOS date-time in local time for every other host.
uint32_t currentHeaderTime(unsigned hostOs);
bool nameExists(const char* name);
// Whether name, as it stands (no separator converted, links followed), is a directory.
bool namesDirectory(const char* name);
bool getAttributes(const char* name, uint8_t& attributes);
bool setAttributes(const char* name, uint8_t attributes);

// --- names ----------------------------------------------------------------------------------
bool removeFile(const char* name);         // the plain system call: no read-only rule here
bool removeDirectory(const char* name);
bool renameFile(const char* from, const char* to);   // fails when `to` exists
bool replaceFile(const char* from, const char* to);  // atomic replace of `to`
bool linkFile(const char* from, const char* to);     // a second name; fails when `to` exists
bool syncDirectoryOf(const char* name);
// The identity of the file a name leads to (links followed): false when there is none.
bool fileIdentity(const char* name, uint64_t& device, uint64_t& inode);
// When name is a symbolic link to an existing file: its final target into out, true.
bool resolveSymbolicLink(const char* name, char* out, size_t size);
// Gives the file open on `handle` the owner and access rights of the file `from` (as far as
// this process may), so that a replaced file is not more widely readable than the old one.
bool copyAccessRights(const char* from, int handle);
// Waits for the exclusive advisory lock of the file open on `handle` (pending signals are
// handled while waiting); the lock goes with the last close of the handle. False where the
// file system keeps no such locks.
bool lockFile(int handle);
// True when `name` names the very file open on `handle`: nothing has been put in its place.
bool namesOpenFile(const char* name, int handle);
// True when the two names reach one and the same file (links followed).
bool isSameFile(const char* first, const char* second);

// One version of one file: which file it is (device and inode) and when its data (modified)
// or anything about it (changed) last changed, in nanoseconds. Writing to the file, or putting
// another file in its place, gives another stamp; reading it does not.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t modified = 0;
    int64_t changed = 0;
    int64_t size = -1;        // -1: nothing known
    // Last access and creation (on POSIX: the last status change), Unix seconds; -1: unknown.
    int64_t accessTime = -1;
    int64_t creationTime = -1;
};
bool stampOfOpenFile(int handle, FileStamp& stamp);
bool sameVersion(const FileStamp& a, const FileStamp& b);
enum class RemoveOutcome { removed, changed, failed };
// Removes the name when it leads (links followed) to the very file version `stamp` describes:
// changed, with nothing done, when it leads to another file or version. The name's directory
// is held open while its last component is checked and removed, so a directory put in place
// of one on the path meanwhile cannot redirect the removal. With makeWritable the owner write
// bit of the file is set between the check and the removal.
RemoveOutcome removeFileIfSame(const char* name, const FileStamp& stamp, bool makeWritable);

// --- directory search (DOS-style masks and matching) ----------------------------------------
struct DirEntry {
    char name[256];
    uint8_t attributes;
    uint32_t size;
    uint32_t dosTime;
    // accessMode and fileTime of a new header, as profile::hostOs stores them: here the Unix
    // mode in the encoding every UNIX-host archive uses and the Unix time of the last write.
    uint16_t headerMode;
    uint32_t headerTime;
    bool tooLarge;           // 4 GiB or more: cannot be described by the format
    bool unstorableName;     // holds a '\\', which a stored name would take as a separator
    bool symbolicLink;       // reached through a symbolic link; a directory so reached is
                             // not to be entered by recursion (it may lead into a cycle)
    FileStamp stamp;         // of what the name leads to, when it was found
    // What the name is, when it is not a file or directory to archive (reported only with
    // FIND_LEFT_OUT; attributes, size and times are then 0): a FIFO, socket or device, a
    // symbolic link to nothing or into a loop, or a name whose look-up failed (error: its errno).
    enum class LeftOut : uint8_t { no, notRegular, danglingLink, linkLoop, lookUpFailed };
    LeftOut leftOut = LeftOut::no;
    int error = 0;
};
struct DirSearch;
// attributeMask may also hold FIND_STAMPS: each file found gets its stamp, which costs an open per
// file where the listing does not tell (NT). Without it the stamp may be left empty.
inline constexpr unsigned FIND_STAMPS = 0x100;
// And FIND_LEFT_OUT: the names that are neither a file nor a directory are reported too, with
// DirEntry::leftOut saying what they are, so that the caller can name what it leaves out.
inline constexpr unsigned FIND_LEFT_OUT = 0x200;
// And FIND_DIRECTORIES: only the directories are wanted. Other names may still be reported, but
// where the listing itself tells that a name is no directory, it is passed over without a look.
inline constexpr unsigned FIND_DIRECTORIES = 0x400;
// null: none. errno is then 0 when there was nothing to find (no such directory, no match) and
// the reason when the directory could not be read. findNext's false likewise: errno 0 at the
// end of the listing, else the reason the listing broke off.
DirSearch* findFirst(const char* pattern, unsigned attributeMask, DirEntry& entry);
bool findNext(DirSearch* search, DirEntry& entry);
void findClose(DirSearch* search);

// --- programs, processes, environment -------------------------------------------------------
inline constexpr size_t PROGRAM_PATH_SIZE = PATH_MAX;   // room for the path findProgram gives
bool findProgram(const char* name, char* fullPath, size_t size);
int runProgram(const char* program, char* const argv[]);    // waits; -1 when it cannot start
int runCommandInterpreter(const char* command);             // /bin/sh -c on POSIX
const char* getEnvironment(const char* name);
bool currentDirectory(char* buffer, size_t size);
const char* programDirectory();   // directory of the running executable, or null
unsigned availableCores();        // cores this process may run on (its affinity mask), at least 1
unsigned long processId();
// Milliseconds of a clock that never goes back (any origin): the pace of redraws.
uint64_t monotonicMilliseconds();

// --- signals: the handler runs outside signal context, at the next safe point -------------
void installSignalHandlers(void (*onBreak)(), void (*onTerminate)());
void pollSignals();               // calls the pending handler, if any
// Keeps every signal off the calling thread (a worker): they are the main thread's to take.
void blockSignalsInThread();

// --- console --------------------------------------------------------------------------------
bool stdoutIsConsole();
void makeStdoutUnbuffered();
bool consoleIsUtf8();
// Whether the user's language is Russian: the language the help screen is shown in. POSIX: the
// first of LC_ALL, LC_MESSAGES and LANG that is set and not empty ("ru" or "ru_..."); NT: the
// user's default UI language.
bool userLanguageIsRussian();
// Asks for a password on the terminal (/dev/tty; on NT the console), not on the standard
// streams: the prompt is written there and the line typed is read without echo. False when
// there is no terminal to ask on (or reading from it failed): out is then empty.
bool askPasswordOnTerminal(const char* prompt, char* out, size_t size);

// --- the screen of the framed progress window ---------------------------------------------
// One character cell: a Unicode character that takes one column, and a text attribute of the
// PC's text modes (low nibble foreground, high nibble background: 0x70 black on light grey).
struct ScreenCell {
    char32_t character = U' ';
    uint8_t attribute = 0x07;
    bool operator==(const ScreenCell&) const = default;
};
// Covers rows x columns cells at (top, left) of the visible screen: takes what it would cover
// and the cursor, and hides the cursor. False, with nothing changed, when standard output is no
// terminal or console, or one too small to hold the area.
bool openScreenArea(int top, int left, int rows, int columns);
// Shows the area's cells (row by row) where they differ from those shown before; the whole area
// after the terminal changed its size. False when the terminal has become too small for it:
// the area is closed then.
bool showScreenArea(const ScreenCell* cells);
// Whether the area must be drawn anew (the terminal changed its size) before the next change.
bool screenAreaStale();
// Puts back what the area covered and the cursor, its position and its shape.
void closeScreenArea();
// Decodes text as the platform's names and arguments hold it (UTF-8 or ASCII on POSIX as the
// locale says, the ANSI code page on NT) into at most `most` characters; returns the count.
// Bytes that do not decode become U+FFFD.
size_t screenCharacters(const char* text, char32_t* out, size_t most);

// --- writing below a destination (the extractor) ----------------------------------------------
// Directories are handles too, closed with closeFile; errno tells why a call failed. Below the
// destination no link (or reparse point) is ever followed: ELOOP or ENOTDIR when a link or a
// file stands where a directory belongs.
int openDestinationDirectory(const char* path);   // the user's choice: links followed, missing
                                                   // directories created; null or "" the current one
int openDirectoryIn(int directory, const char* name, bool create, unsigned mode);
bool makeDirectoryIn(int directory, const char* name, unsigned mode);   // EEXIST when there
enum class EntryKind { none, file, directory, other };
EntryKind entryKindIn(int directory, const char* name, int64_t* unixTime);   // links not followed
int createNewFileIn(int directory, const char* name);   // never an existing name; -1, EEXIST
bool renameIn(int directory, const char* from, const char* to, bool mayReplace);   // EEXIST
bool removeIn(int directory, const char* name);   // also from a break or signal handler
bool setUnixTime(int handle, int64_t unixTime);   // modification time of a file or directory
bool setAccessMode(int handle, unsigned mode);    // Unix mode bits, as far as the system has them
unsigned creationMask();                          // the umask, 0 where there is none
bool runsAsSuperUser();                           // root on POSIX; never on NT
bool writeHandle(int handle, const void* buffer, size_t count);
bool closeChecked(int handle);                    // false when the system reports a failure
int standardOutputHandle();                       // binary: the bytes go out unchanged
bool isConsole(FILE* stream);
// Formats a Unix time as local "YYYY-MM-DD HH:MM:SS"; false when it cannot.
bool formatLocalTime(int64_t unixTime, char (&text)[20]);
// The calendar fields of a Unix time, in UTC or local time; false when it cannot.
bool splitUnixTime(int64_t unixTime, bool utc, struct tm& parts);
// The extractor's stop: on a break or termination request, cleanup (async-signal-safe) runs, the
// message for what ended the run is written (to standard error when toStandardError, else to
// standard output) and the process ends with exitCode. A reader of our output that has gone
// ends nothing.
struct ImmediateStopMessages {
    const char* onBreak;       // Ctrl+C, Ctrl+Break
    const char* onTerminate;   // a termination request, a closed terminal or console, a quit
    bool toStandardError;
};
void installImmediateStop(void (*cleanup)(), int exitCode, const ImmediateStopMessages& messages);
// Holds off that stop (it comes at allowImmediateStop) around a step the cleanup must see whole.
void deferImmediateStop();
void allowImmediateStop();

// --- memory ---------------------------------------------------------------------------------
void installOutOfMemoryHandler(void (*handler)());
