// A real child process with piped standard streams, for the tests of the
// editor's ends of the engine conversation.
#pragma once

#include "test_support/build_paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace editor::testing {

// Both programs ignore SIGPIPE, so that writing to a gone child is an error value.
inline void ignore_sigpipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

struct Child {
    pid_t pid = -1;
    int stdin_fd = -1;  // our end of the child's standard input
    int stdout_fd = -1; // our end of the child's standard output

    // Starts `argv` (looked up on PATH) with its standard input and output piped.
    explicit Child(const std::vector<std::string>& argv) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2 failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_fd = in[1];
        stdout_fd = out[0];
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << argv[0];
            pid = -1;
        }
    }
    ~Child() {
        if (stdin_fd >= 0) {
            ::close(stdin_fd);
        }
        if (stdout_fd >= 0) {
            ::close(stdout_fd);
        }
        wait();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int release_stdin() {
        int fd = stdin_fd;
        stdin_fd = -1;
        return fd;
    }
    int release_stdout() {
        int fd = stdout_fd;
        stdout_fd = -1;
        return fd;
    }

    // Waits for the child to exit; its exit status.
    int wait() {
        if (pid < 0) {
            return -1;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Everything the child writes until it closes its output.
    std::string read_all_stdout() {
        std::string text;
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(stdout_fd, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            text.append(chunk, static_cast<std::size_t>(n));
        }
        return text;
    }
};

inline std::string peer_script() {
    return std::string(VELMORA_SOURCE_DIR) + "/editor/engine/tests/data/studio_peer.py";
}

} // namespace editor::testing
