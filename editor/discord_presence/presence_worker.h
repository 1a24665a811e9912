// The desktop presence worker: a thread "velmora-discord-presence" that
// publishes the editor's activity while the mode is On (every 900 seconds,
// the next phrase each time), retries every 15 seconds while the chat
// application cannot be reached, and clears the activity when the mode turns
// Silent or the last sender goes.
#pragma once

#include "base/channel.h"
#include "editor/discord_presence/presence_mode.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace editor::discord_presence {

inline constexpr const char* kPresenceThreadName = "velmora-discord-presence";
inline constexpr const char* kPresenceLogTarget = "velmora::discord_presence";

// The application id the activity is published under.
inline constexpr const char* kApplicationId = "1187306417853763614";

struct PresenceWorkerOptions {
    std::chrono::milliseconds retry_interval{std::chrono::seconds(15)};
    std::chrono::milliseconds refresh_interval{std::chrono::seconds(900)};
    std::string application_id = kApplicationId;
};

// A started worker: the sending end of its channel and its thread (none in
// a worker made of a channel alone). Dropping it closes the channel,
// whereupon the worker clears the activity and ends, and waits for the
// thread.
class PresenceWorker {
public:
    explicit PresenceWorker(base::Sender<PresenceMode> sender, std::jthread thread = {})
        : thread_(std::move(thread)), sender(std::move(sender)) {}
    PresenceWorker(PresenceWorker&&) noexcept = default;
    PresenceWorker& operator=(PresenceWorker&&) = delete;

private:
    std::jthread thread_; // declared first, released last: after the channel closes

public:
    base::Sender<PresenceMode> sender;
};

// Starts the worker with `initial`; nullopt (and a debug event) when the
// thread cannot be started.
std::optional<PresenceWorker> spawn_worker(PresenceMode initial, PresenceWorkerOptions options = {});

// The application's handle of the worker.
struct DiscordPresence {
    std::optional<PresenceWorker> worker;
    PresenceMode mode = PresenceMode::On;

    DiscordPresence() = default;
    DiscordPresence(std::optional<PresenceWorker> started, PresenceMode initial)
        : worker(std::move(started)), mode(initial) {}
    DiscordPresence(DiscordPresence&&) noexcept = default;
    DiscordPresence& operator=(DiscordPresence&&) = delete;
    // Sends Silent, so the worker clears the activity, and waits for it to end.
    ~DiscordPresence();

    // A changed setting: hands the worker the new mode, starting a worker when
    // there is none or the old one has ended.
    void set_mode(PresenceMode next, const PresenceWorkerOptions& options = {});
};

} // namespace editor::discord_presence
