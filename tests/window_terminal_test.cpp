// tests/window_terminal_test.cpp - the framed progress window (-ti) on a real terminal: tmux
// runs the program in a pane of its own, and its screen (capture-pane) is compared with the
// cells the window model drew; then with what the pane showed before once the window closes.
// Skipped without tmux.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/archive_checks.h"

namespace {

using namespace archive_checks;
using testing_support::readFile;
using testing_support::sampleText;
using testing_support::TempDir;
using testing_support::writeFile;

#define SKIP_WITHOUT_TMUX()                                                                 \
    SKIP_UNLESS_POSIX_PROGRAM("the terminal window of the POSIX build");                  \
    if (testing_support::findOnPath("tmux").empty()) GTEST_SKIP() << "no tmux program"

// One tmux server of its own (its socket in the test's directory) with one pane.
class Pane {
public:
    Pane(const TempDir& dir, int columns, int rows, const std::string& command) : socket_(dir / "tmux.socket") {
        const RunResult r = tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns), "-y",
                                  std::to_string(rows), "-s", "t", "sh", "-c", command});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        tmux({"set-option", "-g", "window-size", "manual"});
    }
    ~Pane() { tmux({"kill-server"}); }

    // The pane's rows, without their trailing blanks.
    std::vector<std::string> capture(bool escapes = false) const {
        std::vector<std::string> args = {"capture-pane", "-p", "-t", "t"};
        if (escapes) args.push_back("-e");
        const RunResult r = tmux(args);
        std::vector<std::string> rows;
        std::istringstream in(r.out);
        for (std::string row; std::getline(in, row);) rows.push_back(rstrip(row));
        return rows;
    }
    void resize(int columns, int rows) const {
        tmux({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    }
    void keys(const std::string& keys) const { tmux({"send-keys", "-t", "t", keys}); }

    // Waits until the pane shows what `done` accepts (at most 20 s); returns the last capture.
    template <class Done>
    std::vector<std::string> waitFor(Done done) const {
        std::vector<std::string> rows;
        for (int i = 0; i < 1000; ++i) {
            rows = capture();
            if (done(rows)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return rows;
    }

    static std::string rstrip(std::string text) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

private:
    RunResult tmux(std::vector<std::string> args) const {
        args.insert(args.begin(), {"tmux", "-S", socket_});
        RunOptions options;
        options.setEnv = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
        options.unsetEnv = {"TMUX"};
        return testing_support::run(args, options);
    }
    std::string socket_;
};

std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

bool contains(const std::vector<std::string>& rows, const std::string& text) {
    return joined(rows).find(text) != std::string::npos;
}

bool waitForFile(const std::string& path) {
    for (int i = 0; i < 1000 && !testing_support::fileExists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return testing_support::fileExists(path);
}

// The frame and bar characters as a terminal without UTF-8 shows them.
std::string inAscii(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        const std::string ch = utf8.substr(i, length);
        i += length;
        out += ch == "╔" || ch == "╗" || ch == "╚" || ch == "╝" ? "+" : ch == "═" ? "-" : ch == "║" ? "|"
             : ch == "█" ? "#" : ch == "░" ? "." : "?";
    }
    return out;
}

// The screen a terminal of that size shows with the window's cells at row 3, column 11 of an
// otherwise blank (alternate) screen.
std::vector<std::string> screenOf(const std::string& cells, int rows, bool ascii) {
    std::vector<std::string> screen(static_cast<size_t>(rows));
    std::istringstream in(cells);
    int r = 3;
    for (std::string row; std::getline(in, row); ++r) screen[size_t(r)] = Pane::rstrip(std::string(11, ' ') + (ascii ? inAscii(row) : row));
    return screen;
}

// The probe draws a run of a few files through the model and the POSIX screen, step by step;
// after each step the pane shows exactly the model's cells where the window stands and nothing
// else; a change of size redraws the window; a terminal too small for it gets the console
// lines; and the lines the pane showed before come back when it closes.
TEST(WindowOnTerminal, ThePaneShowsTheCellsTheModelDrew) {
    SKIP_WITHOUT_TMUX();
    for (const bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ASCII" : "UTF-8");
        TempDir dir;
        const std::string locale = ascii ? "C" : "C.UTF-8";
        const Pane pane(dir, 80, 25, "printf 'line %s\\n' 1 2 3 4 5; LANG=" + locale + " LC_ALL=" + locale + " " +
                                         PLOV_BINARY_DIR "/window_probe '" + dir.path() + "'; echo \"exit $?\"; sleep 60");
        const std::vector<std::string> before = pane.waitFor([](const auto& rows) { return contains(rows, "line 5"); });
        for (int step = 0; step <= 2; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            if (step == 2) pane.resize(100, 30);
            writeFile(dir / ("go" + std::to_string(step)), "");
            ASSERT_TRUE(waitForFile(dir / ("cells" + std::to_string(step))));
            const std::vector<std::string> expected = screenOf(readFile(dir / ("cells" + std::to_string(step))),
                                                               step == 2 ? 30 : 25, ascii);
            EXPECT_EQ(pane.waitFor([&](const auto& rows) { return rows == expected; }), expected);
        }
        const std::vector<std::string> coloured = pane.capture(true);
        EXPECT_NE(coloured[4].find("\x1b[30m\x1b[47m"), std::string::npos) << coloured[4];   // 0x70
        // The second file's name: the Cyrillic letters as they are on UTF-8, '?' for the wide one.
        EXPECT_TRUE(contains(pane.capture(), ascii ? "docs/" + std::string(10, '?') + "-" + std::string(3, '?') + ".txt" : "docs/отчёт-?.txt"));
        // The speed and the time left: 2.5 MB in 2.6 s, 0.5 MB left.
        EXPECT_NE(readFile(dir / "cells1").find("962 KB/s  0:01 left"), std::string::npos) << readFile(dir / "cells1");

        pane.resize(60, 25);   // too narrow: the window closes, the console lines follow
        const std::vector<std::string> lines =
            pane.waitFor([](const auto& rows) { return contains(rows, "Adding    docs"); });
        EXPECT_TRUE(contains(lines, "Adding    docs/report.txt")) << joined(lines);
        writeFile(dir / "go3", "");
        ASSERT_TRUE(waitForFile(dir / "cells3"));
        EXPECT_EQ(readFile(dir / "cells3"), "closed\n");
        writeFile(dir / "go4", "");
        const std::vector<std::string> after = pane.waitFor([](const auto& rows) { return contains(rows, "exit 0"); });
        ASSERT_TRUE(contains(after, "exit 0")) << joined(after);
        // The lines from before stand where they stood; nothing of the window is left.
        for (size_t i = 0; i < before.size() && !before[i].empty(); ++i) EXPECT_EQ(after[i], before[i]);
        EXPECT_FALSE(contains(after, ascii ? "+---" : "═")) << joined(after);
    }
}

// Runs plov with args in a pane of its own (one thread) and stops it once the window shows
// big.txt: the pane as it is then, and the pane once the run has ended.
struct StoppedRun {
    std::vector<std::string> stopped, after;
};
StoppedRun stopOnBigFile(const TempDir& dir, const std::string& args) {
    StoppedRun run;
    const Pane pane(dir, 80, 25, "cd '" + dir.path() + "' && rm -f pid && PLOV_THREADS=1 sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " PLOV_BIN
                                 " " + args + "; echo \"exit $?\"; sleep 60");
    const std::vector<std::string> shown =
        pane.waitFor([](const auto& rows) { return rows.size() > 6 && rows[6].find("big.txt") != std::string::npos; });
    EXPECT_TRUE(waitForFile(dir / "pid"));
    const pid_t pid = pid_t(std::stol(readFile(dir / "pid")));
    EXPECT_EQ(kill(pid, SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.stopped = pane.capture();
    kill(pid, SIGCONT);
    EXPECT_GE(run.stopped.size(), 16u) << joined(shown);
    run.stopped.resize(25);
    run.after = pane.waitFor([](const auto& rows) { return contains(rows, "exit "); });
    return run;
}

// Both bars of a stopped window agree with their percentages.
void expectBarsAgree(const std::vector<std::string>& screen) {
    const std::regex bar("              ║  ((?:█)*)((?:░)*) +([0-9]+)%  ║");
    for (const int row : {11, 13}) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(screen[size_t(row)], m, bar)) << screen[size_t(row)];
        const int cells = int(m[1].length() / 3), empty = int(m[2].length() / 3), percent = std::stoi(m[3]);
        EXPECT_EQ(cells + empty, 40);
        EXPECT_LE(cells, percent * 40 / 100 + 1) << screen[size_t(row)];
        EXPECT_GE(cells, percent * 40 / 100 - 1) << screen[size_t(row)];
    }
}

// A run of plov with -ti in the pane, stopped while the window shows its large file: the names,
// the verb, the archive and the sizes stand where the window puts them, both bars agree with
// their percentages; when the run ends the pane shows the banner and the count line as without
// the window, and the archive is whole. An update's total is that of the files it replaces,
// not of all it was given: the kept ones are not counted.
TEST(WindowOnTerminal, APlovRunDrawsTheWindowAndLeavesTheScreenAsItWas) {
    SKIP_WITHOUT_TMUX();
    TempDir dir;
    writeFile(dir / "a.txt", "a small file\n");
    const std::string part = sampleText(4 << 20, 5);
    writeFile(dir / "big.txt", part + part + part + part + part + part);
    writeFile(dir / "c.txt", "another\n");
    const auto window = [](const char* verb, const char* preposition, const std::string& total) {
        return std::vector<std::string>{
            "",
            "",
            "",
            "",
            "              ╔═════════════════════ PLOV ══════════════════════╗",
            verb,
            "              ║                     big.txt                     ║",
            preposition,
            "              ║                    arch.arj                     ║",
            "              ║                       as                        ║",
            "              ║                     big.txt                     ║",
            "",
            "              ║     Size: 25,165,824     " + total + "      ║",
            "",
            "              ╚═════════════════════════════════════════════════╝",
        };
    };
    const auto expectWindow = [](const std::vector<std::string>& screen, const std::vector<std::string>& expected) {
        for (size_t r = 0; r < expected.size(); ++r)
            if (r != 11 && r != 13) {
                EXPECT_EQ(screen[r], expected[r]) << "row " << r;
            }
        expectBarsAgree(screen);
    };
    const StoppedRun added = stopOnBigFile(dir, "a -ti arch.arj a.txt big.txt c.txt");
    expectWindow(added.stopped, window("              ║                 Adding the file                 ║",
                                       "              ║                       to                        ║",
                                       "Total: 25,165,845"));
    EXPECT_TRUE(contains(added.after, "Creating archive  : arch.arj\n    3 file(s)\nOnly arjj extracts 1 of these files: -md writes them for every ARJ extractor\nexit 0")) << joined(added.after);
    EXPECT_FALSE(contains(added.after, "║")) << joined(added.after);
    EXPECT_FALSE(contains(added.after, "Adding")) << joined(added.after);
    const RunResult test = runIn(dir.path(), {testing_support::arjjPath(), "t", "arch.arj"});
    EXPECT_EQ(test.exitCode, 0) << describe(test);

    setModified(dir / "big.txt", std::time(nullptr) + 100);
    const StoppedRun updated = stopOnBigFile(dir, "u -ti arch.arj a.txt big.txt c.txt");
    expectWindow(updated.stopped, window("              ║                Updating the file                ║",
                                         "              ║                       in                        ║",
                                         "Total: 25,165,824"));
    EXPECT_TRUE(contains(updated.after, "Updating archive  : arch.arj\n    1 file(s)\nOnly arjj extracts 1 of these files: -md writes them for every ARJ extractor\nexit 0")) << joined(updated.after);
}

// With -tiv each file's line and ratio land on the normal screen; Ctrl+C while the window is
// shown puts the screen back before "Break signaled!" and leaves no archive.
TEST(WindowOnTerminal, VerboseLinesAndABreakLandOnTheNormalScreen) {
    SKIP_WITHOUT_TMUX();
    TempDir dir;
    writeFile(dir / "a.txt", std::string(1000, 'a'));
    writeFile(dir / "b.txt", sampleText(3000, 2));
    {
        const Pane pane(dir, 80, 25, "cd '" + dir.path() + "' && " PLOV_BIN " a -tiv v.arj a.txt b.txt; echo \"exit $?\"; sleep 60");
        const std::vector<std::string> after = pane.waitFor([](const auto& rows) { return contains(rows, "exit 0"); });
        EXPECT_TRUE(std::regex_search(joined(after), std::regex("Adding    a\\.txt +[ 0-9]+\\.[0-9]%\nAdding    b\\.txt +[ 0-9]+\\.[0-9]%\n    2 file\\(s\\)\nexit 0")))
            << joined(after);
        EXPECT_FALSE(contains(after, "║")) << joined(after);
    }
    const std::string part = sampleText(8 << 20, 3);
    writeFile(dir / "big.txt", part + part + part + part + part + part + part + part);
    // (The shell ignores the break: plov takes its own, and the shell goes on to say how it ended.)
    const Pane pane(dir, 80, 25, "trap '' INT; cd '" + dir.path() + "' && PLOV_THREADS=1 " PLOV_BIN
                                 " a -ti -mp9 x.arj big.txt; echo \"exit $?\"; sleep 60");
    pane.waitFor([](const auto& rows) { return contains(rows, " PLOV "); });
    pane.keys("C-c");
    const std::vector<std::string> after = pane.waitFor([](const auto& rows) { return contains(rows, "exit "); });
    EXPECT_TRUE(contains(after, "Break signaled!\nexit 2")) << joined(after);
    EXPECT_FALSE(contains(after, "║")) << joined(after);
    EXPECT_FALSE(testing_support::fileExists(dir / "x.arj"));
}

// Ctrl+Z in a shell with job control: while the run is stopped the normal screen is back with
// the shell on it; after fg the window is drawn again and the run ends as it would have.
TEST(WindowOnTerminal, AStopFromTheKeyboardShowsTheNormalScreenUntilTheRunGoesOn) {
    SKIP_WITHOUT_TMUX();
    TempDir dir;
    const std::string part = sampleText(4 << 20, 4);
    writeFile(dir / "big.txt", part + part + part + part + part + part + part + part);
    const Pane pane(dir, 80, 25, "PS1='$ ' exec bash --norc --noprofile -i");
    pane.keys("cd '" + dir.path() + "' && PLOV_THREADS=1 " PLOV_BIN " a -ti x.arj big.txt");
    pane.keys("Enter");
    pane.waitFor([](const auto& rows) { return contains(rows, " PLOV "); });
    pane.keys("C-z");
    const std::vector<std::string> stopped = pane.waitFor([](const auto& rows) { return contains(rows, "Stopped"); });
    EXPECT_TRUE(contains(stopped, "Creating archive  : x.arj")) << joined(stopped);
    EXPECT_FALSE(contains(stopped, "║")) << joined(stopped);
    pane.keys("fg");
    pane.keys("Enter");
    const std::vector<std::string> again = pane.waitFor([](const auto& rows) {
        return contains(rows, " PLOV ") || contains(rows, "file(s)");
    });
    EXPECT_TRUE(contains(again, "big.txt")) << joined(again);
    const std::vector<std::string> after = pane.waitFor([](const auto& rows) { return contains(rows, "extractor\n$"); });
    EXPECT_TRUE(contains(after, "\n    1 file(s)\nOnly arjj extracts 1 of these files: -md writes them for every ARJ extractor\n$")) << joined(after);
    EXPECT_FALSE(contains(after, "║")) << joined(after);
}

// Output that is no terminal never gets the window: the console lines as without -ti.
TEST(WindowOnTerminal, RedirectedOutputGetsTheConsoleLines) {
    TempDir dir;
    writeFile(dir / "a.txt", std::string(1000, 'a'));
    const RunResult r = plov(dir.path(), {"a", "-ti", "r.arj", "a.txt"});
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_NE(r.out.find("Adding    a.txt"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
}

}  // namespace

namespace {

// -g? asks for the password on the terminal, without echo: twice when the archive is created,
// once to update one; arjj once. The password never shows on the screen.
TEST(PasswordOnTerminal, AskedWithoutEchoTwiceWhenCreating) {
    SKIP_WITHOUT_TMUX();
    TempDir dir;
    writeFile(dir / "f.txt", sampleText(5000, 7));
    writeFile(dir / "g.txt", sampleText(3000, 8));
    const std::string arjj = testing_support::arjjPath();
    const auto inPane = [&](const std::string& command, const std::vector<std::string>& typed) {
        const TempDir own;   // the pane's tmux server and socket
        const Pane pane(own, 100, 25, "cd '" + dir.path() + "' && " + command + "; echo \"exit $?\"; sleep 60");
        std::vector<std::string> rows;
        const char* const prompts[] = {"Enter password:", "Retype password:"};   // rows end trimmed
        for (size_t i = 0; i < typed.size(); ++i) {
            const std::string prompt = prompts[i];
            rows = pane.waitFor([&](const auto& r) { return contains(r, prompt) || contains(r, "exit "); });
            EXPECT_TRUE(contains(rows, prompt)) << joined(rows);
            pane.keys(typed[i]);
            pane.keys("Enter");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        rows = pane.waitFor([](const auto& r) { return contains(r, "exit "); });
        return joined(rows);
    };

    std::string shown = inPane(PLOV_BIN " a '-g?' a.arj f.txt", {"s3cr3t", "s3cr3t"});
    EXPECT_NE(shown.find("Enter password:\nRetype password:\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("exit 0"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("s3cr3t"), std::string::npos) << shown;
    EXPECT_EQ(runIn(dir.path(), {arjj, "t", "-gs3cr3t", "a.arj"}).exitCode, 0);
    EXPECT_NE(runIn(dir.path(), {arjj, "t", "-gwrong", "a.arj"}).exitCode, 0);

    // Two passwords that differ: refused, and no archive is written.
    shown = inPane(PLOV_BIN " a '-g?' b.arj f.txt", {"one", "two"});
    EXPECT_NE(shown.find("-g?: the two passwords typed differ\nexit 7"), std::string::npos) << shown;
    EXPECT_FALSE(testing_support::fileExists(dir / "b.arj"));

    // Updating an archive that is there: asked once.
    shown = inPane(PLOV_BIN " u '-g?' a.arj g.txt", {"s3cr3t"});
    EXPECT_EQ(shown.find("Retype"), std::string::npos) << shown;
    EXPECT_NE(shown.find("exit 0"), std::string::npos) << shown;
    EXPECT_EQ(runIn(dir.path(), {arjj, "t", "-gs3cr3t", "a.arj", "g.txt"}).exitCode, 0);

    // arjj: once.
    shown = inPane(arjj + " t '-g?' a.arj", {"s3cr3t"});
    EXPECT_EQ(shown.find("Retype"), std::string::npos) << shown;
    EXPECT_NE(shown.find("exit 0"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("s3cr3t"), std::string::npos) << shown;
}

// With no terminal to ask on, -g? is an error that says so, before anything is written.
TEST(PasswordOnTerminal, NoTerminalIsAnError) {
    SKIP_UNLESS_POSIX_PROGRAM("the terminal of the POSIX build");
    if (testing_support::findOnPath("setsid").empty()) GTEST_SKIP() << "no setsid program";
    TempDir dir;
    writeFile(dir / "f.txt", "data");
    const std::string says = "-g? asks for the password on the terminal, and there is none\n";
    const RunResult r = runIn(dir.path(), {"setsid", "-w", PLOV_BIN, "a", "-g?", "c.arj", "f.txt"});
    EXPECT_EQ(r.exitCode, 7);
    ASSERT_GE(r.out.size(), says.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - says.size()), says);
    EXPECT_FALSE(testing_support::fileExists(dir / "c.arj"));
    const RunResult x = runIn(dir.path(), {"setsid", "-w", testing_support::arjjPath(), "t", "-g?", "c.arj"});
    EXPECT_EQ(x.exitCode, 7);
    EXPECT_EQ(x.out, says);
}

}  // namespace
