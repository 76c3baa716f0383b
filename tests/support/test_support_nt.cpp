// tests/support/test_support_nt.cpp - temporary directories and files for the unit tests built
// for Windows. Child processes are the business of the program tests, which run on the host
// and start the Windows programs through their launcher: here no other program is found.
#include "tests/support/test_support.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

int truncateTo(const char* path, long long size) {
    const HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER at;
    at.QuadPart = size;
    const bool done = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    return done ? 0 : -1;
}

namespace testing_support {

// A death test runs its statement in a new process that starts the test over: it must find
// the directories of its parent under the same names. The names come from a token that the
// first process puts into the environment, which its death-test children inherit.
const std::string& temporaryToken(bool& inherited) {
    static bool fromParent = false;
    static const std::string token = [] {
        if (const char* t = std::getenv("PLOVTEST_TEMP_TOKEN"); t && *t) {
            fromParent = true;
            return std::string(t);
        }
        // Process ids come back soon under wine: the clock tells apart runs with the same one.
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const std::string made = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(now.QuadPart);
        _putenv_s("PLOVTEST_TEMP_TOKEN", made.c_str());
        return made;
    }();
    inherited = fromParent;
    return token;
}

TempDir::TempDir() {
    // Counted within the test, so that a death-test child, which runs its test alone, counts
    // the same names as its parent, which may have run other tests before.
    static std::string lastTest;
    static unsigned counter = 0;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string testName = test ? std::string(test->test_suite_name()) + "." + test->name() : "";
    if (testName != lastTest) {
        lastTest = testName;
        counter = 0;
    }
    const std::string testTag = std::to_string(std::hash<std::string>{}(testName) % 1000000007u);
    bool inherited = false;
    const std::string& token = temporaryToken(inherited);
    char base[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof base, base);
    if (length == 0 || length >= sizeof base) throw std::runtime_error("no temporary directory");
    std::string root(base);
    while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string candidate = root + "/plovtest." + token + "." + testTag + "." + std::to_string(counter++);
        if (CreateDirectoryA(candidate.c_str(), nullptr) || (inherited && GetLastError() == ERROR_ALREADY_EXISTS)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() { removeTree(path_); }

void makeDirectories(const std::string& path) {
    std::error_code ignored;
    fs::create_directories(fs::path(path), ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos && slash > 0) makeDirectories(path.substr(0, slash));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void removeTree(const std::string& path) {
    std::error_code ignored;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(path), ignored))
        SetFileAttributesA(e.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(fs::path(path), ignored);
}

std::vector<std::string> listTree(const std::string& root) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(root), ignored)) {
        std::string name = fs::relative(e.path(), fs::path(root)).generic_string();
        if (e.is_directory()) name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string findOnPath(const std::string&) { return ""; }

bool programsRunThroughLauncher() { return false; }

bool programsRunInDosBox() { return false; }

std::vector<RunResult> runSeveral(const std::vector<std::vector<std::string>>& commands, const RunOptions& options) {
    std::vector<RunResult> results;
    for (const std::vector<std::string>& command : commands) results.push_back(run(command, options));
    return results;
}

RunResult run(const std::vector<std::string>& argv, const RunOptions&) {
    RunResult result;
    result.err = "cannot start " + (argv.empty() ? std::string("nothing") : argv[0]) +
                 ": the unit tests for Windows start no programs";
    return result;
}

std::string plovPath() { return PLOV_BIN; }

std::string arjjPath() {
#ifdef ARJJ_BIN
    return ARJJ_BIN;
#else
    return "";
#endif
}

}  // namespace testing_support
