/*
 * Builds the JSON for showing and clearing the activity, and supplies the nonce and the starting
 * phrase. Both messages go through one helper, so they differ only in the activity value, and the
 * caller passes in process id and nonce.
 */
#include "editor/discord_presence/presence_messages.h"

#include <uuid/uuid.h>

namespace editor::discord_presence {

namespace {

nlohmann::json activity_message(nlohmann::json activity, std::int64_t pid, std::string nonce) {
    // nlohmann's objects keep their keys sorted, as the message wants.
    return {{"args", {{"activity", std::move(activity)}, {"pid", pid}}},
            {"cmd", "SET_ACTIVITY"},
            {"nonce", std::move(nonce)}};
}

} // namespace

std::string new_nonce() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37];
    uuid_unparse_lower(uuid, text);
    return std::string(text, 36);
}

nlohmann::json set_activity_message(std::string_view phrase, std::int64_t pid, std::string nonce) {
    nlohmann::json activity = {
        {"assets", {{"large_image", kLargeImage}}}, {"details", phrase}, {"name", kActivityName}};
    return activity_message(std::move(activity), pid, std::move(nonce));
}

nlohmann::json clear_activity_message(std::int64_t pid, std::string nonce) {
    // A null pointer becomes JSON null, so the "activity" key is still present in the message.
    return activity_message(nullptr, pid, std::move(nonce));
}

std::size_t start_phrase_index(std::int64_t pid, std::chrono::system_clock::time_point now) {
    const auto since_epoch = now.time_since_epoch();
    std::uint64_t nanos = 0;
    // Before 1970 the remainder below one second would be negative, hence the zero.
    if (since_epoch.count() >= 0) {
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
        nanos = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - whole).count());
    }
    // The mask keeps the index within 0 to 3, matching the four phrases: pid 1234 and 7
    // nanoseconds give (2 XOR 3) = 1.
    return static_cast<std::size_t>((static_cast<std::uint64_t>(pid) ^ nanos) & 3);
}

} // namespace editor::discord_presence
