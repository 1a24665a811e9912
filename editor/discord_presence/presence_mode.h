// The desktop rich-presence setting: what the presence worker shows.
#pragma once

#include <cstdint>

namespace editor::discord_presence {

enum class PresenceMode : std::uint8_t {
    Silent, // nothing is shown
    On,     // the editor's activity is shown
};

} // namespace editor::discord_presence
