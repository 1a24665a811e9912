/*
 * Finds a local rich-presence socket, shakes hands over it and then exchanges length-prefixed JSON
 * frames. connect() must succeed before send() can, since both work on the one socket the client
 * holds. Replies are not handed to the caller: send() clears out what has arrived before it
 * writes. Calls block, with a timeout on single socket operations, and failures come back as text.
 * After a failed send the socket stays open until close() or destruction.
 */
#include "editor/discord_presence/ipc_client.h"

#include "base/io_error.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace editor::discord_presence {

namespace {

constexpr int kSocketSlots = 10;
// How long a reply may take before the peer counts as gone.
constexpr long kReplyTimeoutSeconds = 5;

void put_u32(std::string& out, std::uint32_t value) {
    // Lowest byte first whatever the host's byte order: 258 is written as the bytes 2, 1, 0, 0.
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

std::uint32_t get_u32(const unsigned char* bytes) {
    // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of 128
    // or more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::string errno_text(std::string_view what, int code) {
    return std::string(what) + ": " + base::os_error_text(code);
}

// A connected socket at `path` whose peer runs as this user.
std::expected<base::UniqueFd, std::string> open_socket(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The terminating zero has to fit as well, so a path exactly as long as sun_path is refused;
    // this also keeps the memcpy of size + 1 bytes inside the array.
    if (text.size() >= sizeof(address.sun_path)) {
        return std::unexpected("socket path too long: " + text);
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return std::unexpected(errno_text("socket", errno));
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return std::unexpected(errno_text("connect " + text, errno));
    }
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        return std::unexpected(errno_text("peer of " + text, errno));
    }
    // The kernel reports these credentials for a connected peer, so the check can only come after
    // connect; it stands before the first byte is sent. Returning early closes the socket through
    // its owner.
    if (peer.uid != ::getuid()) {
        return std::unexpected(text + " belongs to another user");
    }
    // The limit holds for each single recv or send, not for a whole frame: a peer that trickles
    // bytes can take longer in total. When it runs out, the call fails with EAGAIN, which the read
    // and write loops report as an error.
    timeval timeout{kReplyTimeoutSeconds, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    return fd;
}

// Reads exactly `size` bytes; `flags` as for recv.
std::expected<void, std::string> recv_exact(int fd, unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // A stream has no message borders, so one recv may return only part of what was asked for;
        // the loop goes on behind the bytes already stored.
        ssize_t n = ::recv(fd, out + done, size - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return std::unexpected("connection closed");
        } else if (errno != EINTR) {
            return std::unexpected(errno_text("read", errno));
        }
    }
    return {};
}

} // namespace

std::vector<std::filesystem::path> ipc_socket_candidates() {
    std::vector<std::filesystem::path> folders;
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            folders.emplace_back(value);
        }
    }
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    // With TMPDIR set, this is often the same folder again, and its ten paths are then simply
    // tried twice. Three folders give 30 candidates.
    folders.push_back(error ? std::filesystem::path("/tmp") : temp);
    std::vector<std::filesystem::path> paths;
    for (const auto& folder : folders) {
        for (int i = 0; i < kSocketSlots; ++i) {
            paths.push_back(folder / ("discord-ipc-" + std::to_string(i)));
        }
    }
    return paths;
}

std::string encode_frame(IpcOpcode opcode, std::string_view payload) {
    std::string frame;
    frame.reserve(8 + payload.size());
    put_u32(frame, static_cast<std::uint32_t>(opcode));
    put_u32(frame, static_cast<std::uint32_t>(payload.size()));
    frame.append(payload);
    return frame;
}

std::expected<void, std::string> IpcClient::connect() {
    std::string last_error = "no rich-presence socket found";
    for (const auto& path : ipc_socket_candidates()) {
        auto fd = open_socket(path);
        if (!fd) {
            // Only the latest failure is kept, so when every candidate fails the message speaks of
            // the last path tried, not of the most telling one.
            last_error = fd.error();
            continue;
        }
        socket_ = std::move(*fd);
        // The search ends at the first socket that opens. If the handshake on it fails, connect()
        // fails too and the remaining candidates are not tried.
        break;
    }
    if (!socket_) {
        return std::unexpected(last_error);
    }
    const nlohmann::json handshake = {{"v", 1}, {"client_id", client_id_}};
    auto done = write_frame(IpcOpcode::Handshake, handshake.dump());
    if (!done) {
        // Every failure from here on drops the socket, so after a connect() that failed, send()
        // answers "not connected" instead of writing to a peer that never accepted the handshake.
        socket_.reset();
        return done;
    }
    auto reply = read_frame();
    if (!reply) {
        socket_.reset();
        return std::unexpected(reply.error());
    }
    // A refusal is itself a readable frame, for instance one with the Close opcode, and its
    // payload holds the peer's reason.
    if (reply->opcode != IpcOpcode::Frame) {
        socket_.reset();
        return std::unexpected("handshake refused: " + reply->payload);
    }
    return {};
}

std::expected<void, std::string> IpcClient::send(IpcOpcode opcode, const nlohmann::json& payload) {
    if (!socket_) {
        return std::unexpected("not connected");
    }
    // Reading first keeps unread replies from piling up in the socket and reveals a peer that has
    // already gone before the new frame is written.
    if (auto drained = drain_replies(); !drained) {
        return drained;
    }
    return write_frame(opcode, payload.dump());
}

std::expected<void, std::string> IpcClient::close() {
    if (!socket_) {
        return {};
    }
    auto sent = write_frame(IpcOpcode::Close, "{}");
    // The socket is closed even if the close frame could not be written. When both steps fail, the
    // caller gets the write error.
    auto closed = socket_.close();
    if (!sent) {
        return sent;
    }
    if (!closed) {
        return std::unexpected(closed.error().message);
    }
    return {};
}

std::expected<void, std::string> IpcClient::write_frame(IpcOpcode opcode, std::string_view payload) {
    const std::string frame = encode_frame(opcode, payload);
    std::size_t done = 0;
    while (done < frame.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE
        // would by default end the process.
        ssize_t n = ::send(socket_.get(), frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return std::unexpected(errno_text("write", errno));
        } else if (n == 0) {
            return std::unexpected("write made no progress");
        }
    }
    return {};
}

std::expected<IpcFrame, std::string> IpcClient::read_frame() {
    unsigned char header[8];
    if (auto got = recv_exact(socket_.get(), header, sizeof(header)); !got) {
        return std::unexpected(got.error());
    }
    const std::uint32_t opcode = get_u32(header);
    const std::uint32_t length = get_u32(header + 4);
    // The length comes from the peer, so it is checked before a buffer of that size is allocated.
    // Exactly 65536 bytes still pass.
    if (length > kMaxReplyBytes) {
        return std::unexpected("reply of " + std::to_string(length) + " bytes is too large");
    }
    IpcFrame frame{static_cast<IpcOpcode>(opcode), std::string(length, '\0')};
    if (auto got = recv_exact(socket_.get(), reinterpret_cast<unsigned char*>(frame.payload.data()), length);
        !got) {
        return std::unexpected(got.error());
    }
    return frame;
}

std::expected<void, std::string> IpcClient::drain_replies() {
    for (;;) {
        unsigned char probe;
        // Looks for a waiting byte without blocking and without consuming it, so that read_frame()
        // still finds the header whole. Once a byte is there, read_frame() does block for the rest
        // of the frame, up to the receive timeout per read.
        ssize_t n = ::recv(socket_.get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) {
            return std::unexpected("connection closed");
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return {};
            }
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno_text("read", errno));
        }
        auto frame = read_frame();
        if (!frame) {
            return std::unexpected(frame.error());
        }
        if (frame->opcode == IpcOpcode::Close) {
            return std::unexpected("closed by peer: " + frame->payload);
        }
    }
}

} // namespace editor::discord_presence
