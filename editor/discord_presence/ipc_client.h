// A client of the desktop chat application's local rich-presence IPC: a Unix
// stream socket "discord-ipc-0".."discord-ipc-9" in $XDG_RUNTIME_DIR, then
// $TMPDIR, then the system temporary folder. Each frame is a u32 LE opcode, a
// u32 LE length and that many bytes of JSON. A socket whose peer is another
// user is passed over, so no other local user hears our process id and
// activity.
#pragma once

#include "base/descriptor_io.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace editor::discord_presence {

enum class IpcOpcode : std::uint32_t { Handshake = 0, Frame = 1, Close = 2 };

// Replies longer than this are refused.
inline constexpr std::uint32_t kMaxReplyBytes = 64 * 1024;

struct IpcFrame {
    IpcOpcode opcode = IpcOpcode::Frame;
    std::string payload;
};

// The socket paths tried, in order.
std::vector<std::filesystem::path> ipc_socket_candidates();

// The bytes of one frame.
std::string encode_frame(IpcOpcode opcode, std::string_view payload);

class IpcClient {
public:
    // A client for the application id (decimal digits).
    explicit IpcClient(std::string client_id) : client_id_(std::move(client_id)) {}

    // Opens the first usable socket and performs the handshake
    // ({"v":1,"client_id":...}), reading its reply.
    std::expected<void, std::string> connect();
    // Sends `payload` as one frame. Replies that came in meanwhile are read
    // and dropped; a close frame among them is an error.
    std::expected<void, std::string> send(IpcOpcode opcode, const nlohmann::json& payload);
    // Sends a close frame and closes the socket.
    std::expected<void, std::string> close();

private:
    std::expected<void, std::string> write_frame(IpcOpcode opcode, std::string_view payload);
    std::expected<IpcFrame, std::string> read_frame();
    std::expected<void, std::string> drain_replies();

    std::string client_id_;
    base::UniqueFd socket_;
};

} // namespace editor::discord_presence
