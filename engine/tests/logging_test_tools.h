// Helpers for the logging tests: scratch folders, whole-file reads and running
// real programs (zstd, python3, this test program as a child) without a shell.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace engine::logging::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    explicit TempDir(const std::string& stem) {
        static int counter = 0;
        path_ = fs::temp_directory_path() /
                (stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Starts `argv` (searched in PATH) with the environment plus `extra_env`
// ("NAME=value"), standard output and error going to the given files.
inline pid_t start_program(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                           const fs::path& stdout_path, const fs::path& stderr_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        env_strings.emplace_back(*e);
    }
    for (const std::string& extra : extra_env) {
        // An override replaces any inherited value of the same name.
        const std::string prefix = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env_strings, [&](const std::string& s) { return s.starts_with(prefix); });
        env_strings.push_back(extra);
    }
    std::vector<char*> env;
    for (std::string& s : env_strings) {
        env.push_back(s.data());
    }
    env.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_pointers;
    for (std::string& a : args) {
        arg_pointers.push_back(a.data());
    }
    arg_pointers.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, arg_pointers[0], &actions, nullptr, arg_pointers.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The exit status of a started program, or -1 when it did not exit normally.
inline int wait_program(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ProgramResult {
    int status;
    std::string out;
    std::string err;
};

inline ProgramResult run_program(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& extra_env, const fs::path& scratch) {
    const fs::path out = scratch / "program.out";
    const fs::path err = scratch / "program.err";
    const pid_t pid = start_program(argv, extra_env, out, err);
    if (pid < 0) {
        return {-1, "", "could not start " + argv[0]};
    }
    const int status = wait_program(pid);
    return {status, read_file(out), read_file(err)};
}

// The decompressed contents of a log file, read by the zstd tool.
inline std::string zstd_decompress(const fs::path& file, const fs::path& scratch) {
    const ProgramResult result = run_program({"zstd", "-dc", "--", file.string()}, {}, scratch);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

} // namespace engine::logging::testing
