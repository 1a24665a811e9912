// A stand-in for the chat application's rich-presence endpoint: a Unix socket
// server on its own thread that records every frame it receives, one
// connection at a time, and answers handshakes as told.
#pragma once

#include "editor/discord_presence/ipc_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace editor::discord_presence::test_server {

// How the server answers a handshake: with a ready frame, with a close frame followed by hanging
// up, or with a header that announces more bytes than the client accepts.
enum class Handshake { Ready, Refuse, Oversized };

// One entry of the server's log. An entry with `end` set has an empty payload; its opcode is 0 if
// the connection ended before a whole header came, or the frame's own opcode if it ended within
// the payload.
struct ReceivedFrame {
    int connection = 0; // 1 for the first connection
    std::uint32_t opcode = 0;
    std::string payload;
    bool end = false; // the client closed the connection here
};

// Tests talk to the server through a real socket path and look at its log from their own thread.
// The server thread appends frames and counts connections under the mutex, then wakes the waiting
// test. The handshake choice and the frame limit are set before the thread starts and do not
// change afterwards, so they are read without the lock.
class FakePresenceServer {
public:
    FakePresenceServer(const std::filesystem::path& path, Handshake handshake = Handshake::Ready,
                       int close_after_frames = 0)
        : handshake_(handshake), close_after_(close_after_frames) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and one byte is held back, so the path stays terminated; a path
        // too long for the field would be cut.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        ::unlink(path.c_str());
        // The old socket file had to be removed first, since bind fails on a path that exists.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 8) != 0 || ::pipe(stop_) != 0) {
            throw std::runtime_error("fake presence server: cannot listen on " + path.string());
        }
        // Started last, when the socket is listening and the pipe exists: a client can connect as
        // soon as the constructor returns, even before the thread runs.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakePresenceServer() {
        (void)::write(stop_[1], "x", 1);
        // The byte in the pipe wakes whichever poll the thread is in. Descriptors are closed only
        // after the join, as the thread uses them until then.
        thread_.join();
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }

    // Waits until `count` frames (ends included) have come, or five seconds.
    std::vector<ReceivedFrame> wait_for(std::size_t count,
                                        std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        // Running out of time is no error: the caller gets the frames that have come so far and
        // has to check their number. The result is a copy, so it stays unchanged while the server
        // goes on recording.
        changed_.wait_for(lock, limit, [&] { return frames_.size() >= count; });
        return frames_;
    }
    std::vector<ReceivedFrame> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    int connections() {
        std::lock_guard lock(mutex_);
        return connections_;
    }
    // Waits until `count` connections have been accepted, or `limit`; the
    // number accepted by then.
    int wait_for_connections(int count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return connections_ >= count; });
        return connections_;
    }

private:
    void record(ReceivedFrame frame) {
        {
            std::lock_guard lock(mutex_);
            frames_.push_back(std::move(frame));
        }
        // Notified after the lock is released, so a woken test does not run straight into a mutex
        // still held here.
        changed_.notify_all();
    }

    static bool read_exact(int fd, char* out, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::read(fd, out + done, size - done);
            // End of stream and a read error count alike as the end of the connection.
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    static void reply(int fd, IpcOpcode opcode, std::string_view payload) {
        const std::string frame = encode_frame(opcode, payload);
        (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    }

    // Serves one connection until the client or the test ends it; false when
    // the test asked the server to stop.
    bool serve_connection(int fd, int number) {
        int frames = 0;
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            ::poll(fds, 2, -1);
            // The stop pipe is looked at before the client, so a stop wins when both are ready.
            // Its byte is never read, which keeps the pipe readable for the poll in serve() as
            // well.
            if (fds[1].revents != 0) {
                return false;
            }
            char header[8];
            if (!read_exact(fd, header, sizeof(header))) {
                record({number, 0, "", true});
                return true;
            }
            std::uint32_t opcode = 0;
            std::uint32_t length = 0;
            // Copies the bytes in host order, which equals the little-endian wire format on a
            // little-endian machine.
            std::memcpy(&opcode, header, 4);
            std::memcpy(&length, header + 4, 4);
            std::string payload(length, '\0');
            if (!read_exact(fd, payload.data(), length)) {
                record({number, opcode, "", true});
                return true;
            }
            // Recorded before the answer goes out, so once a client has its handshake reply, the
            // handshake is already in the log.
            record({number, opcode, payload, false});
            if (opcode == static_cast<std::uint32_t>(IpcOpcode::Handshake)) {
                switch (handshake_) {
                case Handshake::Ready:
                    reply(fd, IpcOpcode::Frame,
                          R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY","nonce":null})");
                    break;
                case Handshake::Refuse:
                    reply(fd, IpcOpcode::Close, R"({"code":4000,"message":"Invalid client ID"})");
                    // Returning makes serve() close the connection, so no end entry is recorded
                    // for a refused client.
                    return true;
                case Handshake::Oversized: {
                    std::string header_only = encode_frame(IpcOpcode::Frame, "");
                    // One byte over the limit, 65537, put over the length field at offset 4. No
                    // payload follows, since the client is expected to give up on the header
                    // alone.
                    const std::uint32_t huge = kMaxReplyBytes + 1;
                    std::memcpy(header_only.data() + 4, &huge, 4);
                    (void)::send(fd, header_only.data(), header_only.size(), MSG_NOSIGNAL);
                    break;
                }
                }
            }
            ++frames;
            // The handshake counts as a frame: with a limit of 2 the server hangs up after the
            // handshake and one activity. Only the first connection is cut, so a client that
            // reconnects can be watched; 0 means no limit.
            if (close_after_ > 0 && number == 1 && frames >= close_after_) {
                return true;
            }
        }
    }

    void serve() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            ::poll(fds, 2, -1);
            if (fds[1].revents != 0) {
                return;
            }
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            int number;
            {
                std::lock_guard lock(mutex_);
                number = ++connections_;
            }
            changed_.notify_all();
            // Connections are served one after another; a second client waits in the listen
            // backlog until the first is done.
            const bool go_on = serve_connection(fd, number);
            ::close(fd);
            if (!go_on) {
                return;
            }
        }
    }

    Handshake handshake_;
    int close_after_;
    int listener_ = -1;
    // Read end and write end of the pipe that tells the server thread to stop.
    int stop_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ReceivedFrame> frames_;
    int connections_ = 0;
    std::thread thread_;
};

} // namespace editor::discord_presence::test_server
