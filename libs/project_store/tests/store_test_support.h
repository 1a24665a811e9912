// Helpers shared by the project store tests: a scratch folder per test and
// running the command-line tools used as oracles (sqlite3, b3sum).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace store_test {

struct CommandResult {
    int status = -1;
    std::string output; // standard output only
};

// Runs `command` through /bin/sh; the arguments are the test's own.
inline CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Single-quoted for the shell.
inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// sqlite3 -batch on `db` with `sql`; the CLI's standard output.
inline CommandResult sqlite3_cli(const std::filesystem::path& db, const std::string& sql) {
    return run("sqlite3 -batch " + quoted(db.string()) + " " + quoted(sql) + " 2>&1");
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Only the digits 0-9 and a-f, and at least one.
inline bool is_lower_hex(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A UUID version 4 (random) in lower-case hyphenated form.
inline bool is_uuid_v4(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return false;
    }
    return is_lower_hex(text.substr(0, 8)) && is_lower_hex(text.substr(9, 4)) && text[14] == '4' &&
           is_lower_hex(text.substr(15, 3)) &&
           std::string_view("89ab").find(text[19]) != std::string_view::npos &&
           is_lower_hex(text.substr(20, 3)) && is_lower_hex(text.substr(24, 12));
}

// A fresh folder for one test, removed afterwards.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        dir_ = std::filesystem::temp_directory_path() /
               ("velmora-store-" + std::to_string(getpid()) + "-" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

} // namespace store_test
