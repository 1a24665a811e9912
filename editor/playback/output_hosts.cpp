/*
 * Maps host names to the ALSA host and lists the available choices. Device listing resolves its
 * host through host_for_name as well, so it accepts exactly the names that opening a player
 * accepts.
 */
#include "editor/playback/output_hosts.h"

#include "base/unicode.h"
#include "base/white_space.h"
#include "editor/audio_output/alsa_host.h"

#include <algorithm>

namespace editor::playback {

std::expected<std::shared_ptr<const audio_output::OutputHost>, PlaybackError>
host_for_name(std::string_view name) {
    // The whole name is compared, so " alsa" with a leading space is refused.
    if (base::is_blank(name) || base::ascii_iequals(name, "default") || base::ascii_iequals(name, "alsa")) {
        return audio_output::alsa_host();
    }
    return std::unexpected(PlaybackError{PlaybackError::Kind::HostUnavailable, std::string(name)});
}

std::vector<std::string> available_output_hosts() {
    std::vector<std::string> hosts{"default"};
    for (std::string_view offered : {"ALSA"}) {
        if (std::ranges::none_of(hosts,
                                 [&](const std::string& h) { return base::ascii_iequals(h, offered); })) {
            hosts.emplace_back(offered);
        }
    }
    return hosts;
}

std::vector<std::string> available_output_devices(std::string_view host) {
    auto chosen = host_for_name(host);
    if (!chosen) {
        return {};
    }
    // A failed enumeration becomes an empty list, which callers cannot tell from a host without
    // devices.
    return (*chosen)->output_devices().value_or(std::vector<std::string>{});
}

} // namespace editor::playback
