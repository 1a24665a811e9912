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

// Starts the worker with `initial`; nullopt (and a debug event) when the
// thread cannot be started. The thread is never joined.
std::optional<base::Sender<PresenceMode>> spawn_worker(PresenceMode initial,
                                                       PresenceWorkerOptions options = {});

// The application's handle of the worker.
struct DiscordPresence {
    std::optional<base::Sender<PresenceMode>> sender;
    PresenceMode mode = PresenceMode::On;

    DiscordPresence() = default;
    DiscordPresence(std::optional<base::Sender<PresenceMode>> worker, PresenceMode initial)
        : sender(std::move(worker)), mode(initial) {}
    DiscordPresence(DiscordPresence&&) noexcept = default;
    DiscordPresence& operator=(DiscordPresence&&) = delete;
    // Sends Silent, so the worker clears the activity before it ends.
    ~DiscordPresence();

    // A changed setting: hands the worker the new mode, starting a worker when
    // there is none or the old one has ended.
    void set_mode(PresenceMode next, const PresenceWorkerOptions& options = {});
};

} // namespace editor::discord_presence
