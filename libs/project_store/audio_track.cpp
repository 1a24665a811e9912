/*
 * Maps audio roles to their stored text and back. The reverse lookup compares against the forward
 * mapping, so each text is written once, but a new role must be added to both the switch and the
 * search list.
 */
#include "project_store/audio_track.h"

namespace project_store {

std::string_view audio_role_text(AudioRole role) {
    switch (role) {
    case AudioRole::Stem:
        return "stem";
    case AudioRole::Mix:
        return "mix";
    case AudioRole::Reference:
        return "reference";
    }
    return "stem";
}

std::optional<AudioRole> audio_role_from_text(std::string_view text) {
    for (AudioRole role : {AudioRole::Stem, AudioRole::Mix, AudioRole::Reference}) {
        if (text == audio_role_text(role)) {
            return role;
        }
    }
    return std::nullopt;
}

} // namespace project_store
