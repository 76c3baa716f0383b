// tests/support/test_support.cpp - temporary directories, files and child processes for tests.
#include "tests/support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

// Starts the programs under test as child processes and hands back their output, exit code or
// signal, next to helpers that make, list and remove the file trees they work on. Environment
// variables choose between a native start, a launcher such as wine and a batch inside DOSBox, and
// run() is where the ways part. The DOSBox way writes its files, calls run() again for the dosbox
// program itself and reads the results from disk. On the launcher and DOSBox ways host paths are
// rewritten in the arguments and turned back in the output, so tests can deal in host paths
// throughout.
extern char** environ;

namespace testing_support {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // The "/plovtest." part has to stay equal to DOS_TEMP_PREFIX: dosRoot finds the directory to
    // mount as C: by it.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/plovtest.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it gets a writable copy with its own ending
    // zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() { removeTree(path_); }

// Makes each leading part of the path in turn: "/a/b" gives mkdir "/a", then "/a/b". Starting at 1
// keeps a leading slash from yielding an empty name. Results of mkdir are not looked at, so
// directories that exist already are no error.
void makeDirectories(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
    }
}

void writeFile(const std::string& path, const std::string& bytes) {
    const size_t slash = path.rfind('/');
    // A bare name or a file directly below the root has no parent to make.
    if (slash != std::string::npos && slash > 0) makeDirectories(path.substr(0, slash));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool fileExists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // existing.
    return lstat(path.c_str(), &st) == 0;
}

void removeTree(const std::string& path) {
    struct stat st;
    // A path that does not exist is no error. As lstat does not follow links, a symbolic link to a
    // directory is unlinked below and the tree it points to stays untouched.
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // A test may have taken the permissions off a directory; without them it could be neither
        // listed nor emptied.
        chmod(path.c_str(), 0700);
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* e = readdir(dir)) {
                if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
                removeTree(path + "/" + e->d_name);
            }
            closedir(dir);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// Gives paths relative to root, directories with a '/' at their end: a tree of a/b and c gives
// "a/", "a/b", "c". A root that cannot be opened gives an empty list. Links to directories are
// listed like files and not entered.
std::vector<std::string> listTree(const std::string& root) {
    std::vector<std::string> names;
    // A std::function instead of auto, because the lambda calls itself by this name.
    std::function<void(const std::string&)> walk = [&](const std::string& relative) {
        DIR* dir = opendir((root + (relative.empty() ? "" : "/" + relative)).c_str());
        if (!dir) return;
        while (dirent* e = readdir(dir)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            const std::string name = relative.empty() ? e->d_name : relative + "/" + e->d_name;
            struct stat st;
            if (lstat((root + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                names.push_back(name + "/");
                walk(name);
            } else {
                names.push_back(name);
            }
        }
        closedir(dir);
    };
    walk("");
    // readdir promises no order; sorting lets tests compare the list with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

std::string findOnPath(const std::string& name) {
    // A name with a slash is a path already: it is checked where it stands and not searched for.
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty part of PATH stands for the current directory.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st;
        // Directories can pass the X_OK check too, so only regular files count; stat follows links
        // to the real program.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

namespace {

std::string environmentOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not set.
    return value && *value ? value : fallback;
}

// PLOV_NT_PROGRAMS: the folder of plovnt.exe and arjj.exe, run through wine.
std::string ntPrograms() { return environmentOr("PLOV_NT_PROGRAMS", ""); }

// PLOV_DOS_PROGRAMS: the folder of PLOV386.EXE and ARJJ.EXE, run in DOSBox.
std::string dosPrograms() { return environmentOr("PLOV_DOS_PROGRAMS", ""); }

// The launcher of the programs under test, split at its spaces ("wine"); empty: none.
std::vector<std::string> launcherWords() {
    std::vector<std::string> words;
    // PLOV_LAUNCHER wins over the default, which is "wine" once PLOV_NT_PROGRAMS is set and
    // nothing otherwise.
    std::stringstream text(environmentOr("PLOV_LAUNCHER", ntPrograms().empty() ? "" : "wine"));
    for (std::string word; text >> word;) words.push_back(word);
    return words;
}

// Compares the strings exactly, so a command is converted and launched only when it is spelled as
// plovPath() or arjjPath() returns it. Without an ARJJ program arjjPath() is empty and must not
// match an empty name.
bool isProgramUnderTest(const std::string& program) {
    return program == plovPath() || (!arjjPath().empty() && program == arjjPath());
}

// A host path inside an argument, in the form a Windows program reads through wine: drive Z:
// is the host's root. Arguments without one stay as they are.
std::string toWindowsPaths(const std::string& argument) {
    // Offset at which the host path begins, npos while none is found.
    size_t at = std::string::npos;
    if (!argument.empty() && argument[0] == '/') {
        at = 0;
    } else if (argument.size() > 2 && argument[0] == '-') {
        // A switch with a path: -w/tmp/x, -ma/usr/bin/arjj
        const size_t slash = argument.find('/');
        // The slash may stand at offset 4 at most, which leaves room for the dash and three
        // letters. Then the first directory must exist on the host: for -ma/usr/bin/arjj that is
        // "/usr". A switch that merely contains a slash is thus left alone.
        if (slash != std::string::npos && slash <= 4) {
            const size_t end = argument.find('/', slash + 1);
            struct stat st;
            if (stat(argument.substr(slash, end == std::string::npos ? std::string::npos : end - slash).c_str(),
                     &st) == 0)
                at = slash;
        }
    }
    if (at == std::string::npos) return argument;
    // With -w/tmp/x the path begins at 2, and the result is -wZ:\tmp\x.
    std::string converted = argument.substr(0, at) + "Z:";
    for (size_t i = at; i < argument.size(); ++i) converted += argument[i] == '/' ? '\\' : argument[i];
    return converted;
}

// Back from the Windows form: "Z:\\tmp\\x" in the output reads "/tmp/x" again.
std::string toHostPaths(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "Z:\\") == 0 || text.compare(i, 3, "z:\\") == 0) {
            // Skips the drive letter and colon only; the backslash behind them becomes the leading
            // '/' of the host path. The path ends at a space, a line end or a quote.
            i += 2;
            for (; i < text.size() && text[i] != ' ' && text[i] != '\n' && text[i] != '"' && text[i] != '\''; ++i)
                out += text[i] == '\\' ? '/' : text[i];
            // The inner loop stopped on the character behind the path; stepping back lets the
            // outer loop's ++i land on it, so that it is copied as ordinary text.
            --i;
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

bool programsRunThroughLauncher() { return !launcherWords().empty() || programsRunInDosBox(); }

bool programsRunInDosBox() { return !dosPrograms().empty(); }

namespace {

// --- the DOS build in DOSBox ------------------------------------------------------------------
//
// A start of DOSBox with three drives: C: the temporary directory (TempDir) that holds the
// run's directory, D: the programs' folder, E: a folder of the launcher's own with the batch
// file, standard input and what each run left: its standard output and its exit code. DOSBox's
// shell has no %ERRORLEVEL%, so the code is read by a ladder "IF ERRORLEVEL n SET C=n" from 0
// up to 255 (the last that holds is the code).

constexpr const char* DOS_TEMP_PREFIX = "/plovtest.";

// The directory mounted as C: for a run in cwd: the TempDir that holds it, else cwd itself.
std::string dosRoot(const std::string& cwd) {
    // For /tmp/plovtest.Ab12Cd/sub this gives /tmp/plovtest.Ab12Cd, so files of the test that lie
    // beside the run's directory can be reached on C: as well. An empty cwd means the directory of
    // the test process.
    std::string directory = cwd;
    if (directory.empty()) {
        char here[4096];
        directory = getcwd(here, sizeof here) ? here : ".";
    }
    const size_t at = directory.find(DOS_TEMP_PREFIX);
    if (at == std::string::npos) return directory;
    const size_t end = directory.find('/', at + 1);
    return end == std::string::npos ? directory : directory.substr(0, end);
}

// Every host path below root inside text in the DOS form: C:\SUB\NAME.
std::string toDosPaths(const std::string& text, const std::string& root) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // The root must be followed by '/' or the end of the text; otherwise a directory whose
        // name only begins like it would be rewritten. It is looked for at every position, so
        // -w/tmp/plovtest.X/d becomes -wC:\d.
        if (text.compare(i, root.size(), root) == 0 &&
            (i + root.size() == text.size() || text[i + root.size()] == '/')) {
            out += "C:";
            i += root.size();
            // The root alone must become "C:\", as a bare "C:" means the current directory of that
            // drive.
            if (i == text.size()) out += '\\';
            // A ';' ends a path too, so each path of a list in an environment variable is
            // converted by itself.
            for (; i < text.size() && text[i] != ' ' && text[i] != ';' && text[i] != '"'; ++i)
                out += text[i] == '/' ? '\\' : text[i];
            continue;
        }
        out += text[i++];
    }
    return out;
}

// Back from the DOS form: "C:\\SUB\\NAME" in the output reads root/SUB/NAME.
std::string fromDosPaths(const std::string& text, const std::string& root) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A letter or digit in front means that the C belongs to a longer word and is no drive.
        if ((text.compare(i, 3, "C:\\") == 0 || text.compare(i, 3, "c:\\") == 0) &&
            (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
            out += root;
            i += 2;
            // Commas, colons and carriage returns end the path as well, so punctuation behind a
            // name in a message is kept as it is.
            for (; i < text.size() && text[i] != ' ' && text[i] != '\n' && text[i] != '\r' && text[i] != '"' &&
                   text[i] != '\'' && text[i] != ',' && text[i] != ':';
                 ++i)
                out += text[i] == '\\' ? '/' : text[i];
            --i;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string dosProgramName(const std::string& program) {
    if (program == plovPath()) return "D:\\PLOV386.EXE";
    if (program == arjjPath()) return "D:\\ARJJ.EXE";
    return program;
}

// Runs all commands in one start of DOSBox; results[n] belongs to commands[n]. Every command reads
// the same options.input. Standard error of a command is not captured separately, and
// options.terminal, clearEnv and unsetEnv have no effect on this way.
std::vector<RunResult> runInDosBox(const std::vector<std::vector<std::string>>& commands, const RunOptions& options) {
    const std::string root = dosRoot(options.cwd);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/plovdos.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    // Kept apart from the directory on C:, so the launcher's own files do not turn up in what a
    // test lists there.
    const std::string launcher = name.data();
    std::string batch = "@ECHO OFF\r\nSET PATH=D:\\\r\n";
    for (const auto& [variable, value] : options.setEnv)
        batch += "SET " + variable + "=" + toDosPaths(value, root) + "\r\n";
    const std::string cwd = options.dosFloppy.empty() ? toDosPaths(options.cwd.empty() ? root : options.cwd, root)
                                                      : std::string("A:\\");
    // CD does not change the drive, so C:\SUB is split into the line "C:" and the line "CD \SUB".
    batch += cwd.substr(0, 2) + "\r\nCD " + cwd.substr(2) + "\r\n";
    for (size_t n = 0; n < commands.size(); ++n) {
        std::string line = dosProgramName(commands[n][0]);
        for (size_t i = 1; i < commands[n].size(); ++i) {
            const std::string argument = toDosPaths(commands[n][i], root);
            line += ' ';
            // An empty argument needs the quotes as much as one with spaces, or it would vanish
            // from the command line.
            line += argument.find(' ') != std::string::npos || argument.empty() ? '"' + argument + '"' : argument;
        }
        const std::string index = std::to_string(n);
        batch += line + " <E:\\IN.TXT >E:\\O" + index + ".TXT\r\n";
        // IF ERRORLEVEL n holds for every code from n up: after exit code 2 the lines for 0, 1 and
        // 2 set C and the later ones do not, which leaves C=2. These lines must follow the command
        // directly, before anything else can change the code.
        for (int code = 0; code <= 255; ++code)
            batch += "IF ERRORLEVEL " + std::to_string(code) + " SET C=" + std::to_string(code) + "\r\n";
        // C is cleared so that no run can inherit the code of the one before it.
        batch += "ECHO %C%>E:\\C" + index + ".TXT\r\nSET C=\r\n";
    }
    batch += "EXIT\r\n";
    writeFile(launcher + "/RUN.BAT", batch);
    writeFile(launcher + "/IN.TXT", options.input);
    // The mounts come before RUN.BAT, which itself lies on E: and uses the other drives. The label
    // and the floppy image are added only when the options name them.
    const std::string config =
        "[sdl]\noutput=surface\n[dosbox]\nmemsize=63\n[cpu]\ncore=dynamic\ncycles=max\n"
        "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n[sblaster]\nsbtype=none\n"
        "[gus]\ngus=false\n[dos]\nxms=true\nems=false\numb=true\n[autoexec]\n"
        "mount c \"" + root + "\"" + (options.dosLabel.empty() ? "" : " -label " + options.dosLabel) + "\n" +
        (options.dosFloppy.empty() ? std::string() : "imgmount a \"" + options.dosFloppy + "\" -t floppy\n") +
        "mount d \"" + dosPrograms() + "\"\n"
        "mount e \"" + launcher + "\"\n"
        "E:\\RUN.BAT\nexit\n";
    writeFile(launcher + "/DOSBOX.CONF", config);
    RunOptions box;
    box.cwd = launcher;
    // The dummy drivers let DOSBox start without a display or a sound device, and HOME keeps what
    // it stores there inside the launcher's folder, which is removed at the end.
    box.setEnv = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", launcher}};
    // One limit covers the whole batch, so it grows with the number of commands: up to 3 keep the
    // given time, 4 get twice that and 10 get three times (10 / 4 + 1).
    box.timeoutSeconds = options.timeoutSeconds * double(commands.size() < 4 ? 1 : commands.size() / 4 + 1);
    // "dosbox" is not a program under test, so this call takes the native way and does not come
    // back here.
    const RunResult started = run({"dosbox", "-conf", launcher + "/DOSBOX.CONF", "-exit"}, box);
    std::vector<RunResult> results(commands.size());
    for (size_t n = 0; n < commands.size(); ++n) {
        const std::string index = std::to_string(n);
        RunResult& r = results[n];
        // The code file is written after its command has ended, so its absence means that the
        // batch did not get that far, for example because the time ran out. Such a run keeps the
        // default exit code and says so in err.
        if (fileExists(launcher + "/C" + index + ".TXT")) {
            const std::string code = readFile(launcher + "/C" + index + ".TXT");
            r.exitCode = std::atoi(code.c_str());
            r.out = fromDosPaths(fileExists(launcher + "/O" + index + ".TXT") ? readFile(launcher + "/O" + index + ".TXT") : "",
                                 root);
        } else {
            r.err = "DOSBox gave no exit code for the run (" + started.out + started.err + ")";
        }
    }
    // Only now, as the results above are read from this folder.
    removeTree(launcher);
    return results;
}

}  // namespace

std::vector<RunResult> runSeveral(const std::vector<std::vector<std::string>>& commands, const RunOptions& options) {
    bool allDos = programsRunInDosBox() && !commands.empty();
    // One command that is no program under test sends the whole list through run() one by one,
    // which keeps the order between host tools and programs under test.
    for (const std::vector<std::string>& command : commands)
        allDos = allDos && !command.empty() && isProgramUnderTest(command[0]);
    if (allDos) return runInDosBox(commands, options);
    std::vector<RunResult> results;
    for (const std::vector<std::string>& command : commands) results.push_back(run(command, options));
    return results;
}

// A program that cannot be started is reported in result.err and not thrown; exceptions are left
// for an empty command and for pipes or terminals that cannot be made.
RunResult run(const std::vector<std::string>& givenArgv, const RunOptions& options) {
    if (givenArgv.empty()) throw std::runtime_error("run: empty argument vector");
    if (programsRunInDosBox() && isProgramUnderTest(givenArgv[0])) return runInDosBox({givenArgv}, options).front();
    std::vector<std::string> argv = givenArgv;
    const bool launched = isProgramUnderTest(argv[0]) && programsRunThroughLauncher();
    if (launched) {
        std::vector<std::string> words = launcherWords();
        // Starts at 1: the program's own path stays in host form for the launcher.
        for (size_t i = 1; i < argv.size(); ++i) argv[i] = toWindowsPaths(argv[i]);
        argv.insert(argv.begin(), words.begin(), words.end());
    }
    std::map<std::string, std::string> env;
    if (options.clearEnv) {
        // Even a cleared environment keeps what a program or wine needs to be found and to start.
        for (const char* keep : {"PATH", "HOME", "LANG", "TMPDIR", "WINEPREFIX", "WINEDEBUG", "WINESERVER"})
            if (const char* v = std::getenv(keep)) env[keep] = v;
    } else {
        for (char** e = environ; *e; ++e) {
            const char* eq = std::strchr(*e, '=');
            if (eq) env[std::string(*e, size_t(eq - *e))] = eq + 1;
        }
    }
    // Removal comes first, so a name in both unsetEnv and setEnv ends up set.
    for (const std::string& name : options.unsetEnv) env.erase(name);
    for (const auto& [name, value] : options.setEnv) env[name] = value;
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    // The pointers are taken only once envStrings is complete: another push_back could move the
    // strings and leave them dangling. The strings must also live until the spawn.
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);

    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
    if (options.terminal) {
        // A raw pseudo-terminal: the bytes arrive as written, no line-end translation.
        struct termios raw;
        memset(&raw, 0, sizeof raw);
        cfmakeraw(&raw);
        // Fills the pair in the order of pipe(), the end to read first, so the code below treats
        // both alike. Only standard output becomes a terminal; input and errors stay pipes.
        if (openpty(&outPipe[0], &outPipe[1], nullptr, &raw, nullptr) != 0)
            throw std::runtime_error("openpty failed");
    } else if (pipe(outPipe)) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // After the dup2 steps the child drops all the original ends. If it kept the writing end of
    // its own input, it would never see the end of that input.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    // Changes the directory in the child only; the test process stays where it is.
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

    std::string program = argv[0];
    // posix_spawn does not search PATH, so a bare name is looked up here, in the PATH of the test
    // process and not in the one built for the child.
    if (program.find('/') == std::string::npos) {
        const std::string found = findOnPath(program);
        if (!found.empty()) program = found;
    }
    pid_t pid;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends; while it held a writing end of the output itself,
    // reading would not reach the end.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    RunResult result;
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        // posix_spawn returns the error number instead of setting errno, hence rc here.
        result.err = std::string("cannot start ") + program + ": " + std::strerror(rc);
        return result;
    }
    // A child may exit without reading all its input. With the signal ignored the write below
    // fails with an error instead of ending the test process. The setting holds for the whole
    // process and is not undone.
    signal(SIGPIPE, SIG_IGN);
    size_t inputDone = 0;
    // Without input the child sees the end of its standard input at once. The -1 marks the pipe as
    // closed for the loop and for the clean-up behind it.
    if (options.input.empty()) {
        close(inPipe[1]);
        inPipe[1] = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(long(options.timeoutSeconds * 1000));
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    // Both outputs and the input are served in one loop, because a child blocked on a full output
    // pipe would stop reading its input. It ends when both outputs have closed, or at the
    // deadline.
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inPipe[1] >= 0) fds[n++] = {inPipe[1], POLLOUT, 0};
        // Wakes at least every 100 ms, so the deadline is noticed even while the child is silent.
        const int ready = poll(fds, nfds_t(n), 100);
        if (std::chrono::steady_clock::now() > deadline) {
            // What was read so far stays in the result, and waitpid below reports the kill as the
            // signal.
            kill(pid, SIGKILL);
            break;
        }
        if (ready <= 0) continue;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inPipe[1]) {
                const ssize_t w = write(inPipe[1], options.input.data() + inputDone,
                                        options.input.size() - inputDone);
                if (w > 0) inputDone += size_t(w);
                // A write may take only part of the input, and inputDone remembers how far it got.
                // A failed write ends the input but not the run, whose output is still wanted.
                if (w < 0 || inputDone == options.input.size()) {
                    close(inPipe[1]);
                    inPipe[1] = -1;
                }
                continue;
            }
            // On Linux a pseudo-terminal whose other side has closed reports its end as a read
            // error and not as 0 bytes, so any error but EINTR counts as the end of that output.
            const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            if (r > 0) {
                (fds[i].fd == outPipe[0] ? result.out : result.err).append(buffer, size_t(r));
            } else if (r == 0 || errno != EINTR) {
                (fds[i].fd == outPipe[0] ? outOpen : errOpen) = false;
            }
        }
    }
    if (inPipe[1] >= 0) close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    // Repeated when a signal interrupts the wait; giving up would leave the child unreaped and its
    // status unknown.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A run either exited or was killed, so only one of the two fields is set and the other keeps
    // its default.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    if (launched) {
        result.out = toHostPaths(result.out);
        result.err = toHostPaths(result.err);
    }
    return result;
}

// PLOV_PROGRAM and ARJJ_PROGRAM name other builds of the programs to test (with PLOV_LAUNCHER
// to start them); PLOV_NT_PROGRAMS the folder of the Windows build, started through wine.
std::string plovPath() {
    // The DOS folder wins over the Windows one, and both win over PLOV_PROGRAM. arjjPath() asks in
    // the same order, so both programs come from the same kind of build.
    if (!dosPrograms().empty()) return dosPrograms() + "/PLOV386.EXE";
    if (!ntPrograms().empty()) return ntPrograms() + "/plovnt.exe";
    return environmentOr("PLOV_PROGRAM", PLOV_BIN);
}

std::string arjjPath() {
    if (!dosPrograms().empty()) return dosPrograms() + "/ARJJ.EXE";
    if (!ntPrograms().empty()) return ntPrograms() + "/arjj.exe";
#ifdef ARJJ_BIN
    return environmentOr("ARJJ_PROGRAM", ARJJ_BIN);
#else
    // An empty path tells callers that there is no ARJJ program to run.
    return environmentOr("ARJJ_PROGRAM", "");
#endif
}

}  // namespace testing_support
