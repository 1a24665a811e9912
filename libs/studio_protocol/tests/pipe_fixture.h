// Real pipes for the framing tests, and the process-wide SIGPIPE setting both
// programs use (a write to a gone reader must fail with EPIPE, not kill us).
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace studio_protocol::testing {

inline void ignore_sigpipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

struct Pipe {
    int read_fd = -1;
    int write_fd = -1;

    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2 failed";
            return;
        }
        read_fd = fds[0];
        write_fd = fds[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Hands the read end to an owner that closes it.
    int release_read() {
        int fd = read_fd;
        read_fd = -1;
        return fd;
    }
    int release_write() {
        int fd = write_fd;
        write_fd = -1;
        return fd;
    }
    void close_read() {
        if (read_fd >= 0) {
            ::close(read_fd);
            read_fd = -1;
        }
    }
    void close_write() {
        if (write_fd >= 0) {
            ::close(write_fd);
            write_fd = -1;
        }
    }

    // Writes raw bytes to the write end (small amounts: the pipe holds 64 KiB).
    void put(std::span<const std::uint8_t> bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(write_fd, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
    }
    void put(std::string_view bytes) {
        put(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }

    // Everything left in the pipe until its write end closes.
    std::vector<std::uint8_t> drain() {
        std::vector<std::uint8_t> out;
        std::uint8_t chunk[4096];
        for (;;) {
            ssize_t n = ::read(read_fd, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            out.insert(out.end(), chunk, chunk + n);
        }
        return out;
    }
};

} // namespace studio_protocol::testing
