#include "editor/score/score_document.h"

#include "base/numeric.h"

#include "base/white_space.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include <fmt/format.h>

namespace editor::score {

void ScoreDocument::sort_notes() {
    const auto before = [](const Note& a, const Note& b) {
        return std::tie(a.channel, a.start_tick, a.midi, a.id) <
               std::tie(b.channel, b.start_tick, b.midi, b.id);
    };
    // Notes are large and a merge sort moves every one of them on each pass,
    // sorted or not: a list already in order is left alone.
    if (!std::is_sorted(notes.begin(), notes.end(), before)) {
        std::stable_sort(notes.begin(), notes.end(), before);
    }
}

Note* ScoreDocument::find_note(NoteId id) {
    auto found = std::find_if(notes.begin(), notes.end(), [&](const Note& n) { return n.id == id; });
    return found == notes.end() ? nullptr : &*found;
}

const Note* ScoreDocument::find_note(NoteId id) const {
    auto found = std::find_if(notes.begin(), notes.end(), [&](const Note& n) { return n.id == id; });
    return found == notes.end() ? nullptr : &*found;
}

std::optional<NoteId> ScoreDocument::allocate_note_id() {
    // At the largest value the counter cannot be raised, so handing the value
    // out would let the next new note reuse it.
    if (next_id == std::numeric_limits<std::uint64_t>::max()) {
        return std::nullopt;
    }
    return NoteId{next_id++};
}

const VocalCast& ScoreDocument::cast_for_reading(std::uint8_t channel) const {
    // A score always holds 16 casts; a shorter list falls back to its first
    // cast, and an empty one to a default cast with an empty name, the cast
    // that cast_mut would pad the list with.
    static const VocalCast kPadding;
    if (channel < casts.size()) {
        return casts[channel];
    }
    return casts.empty() ? kPadding : casts.front();
}

VocalCast& ScoreDocument::cast_mut(MidiChannel channel) {
    while (casts.size() < kChannelCount) {
        casts.emplace_back(); // empty name: shown as "Voice {}"
    }
    return casts[std::min<std::uint8_t>(channel.value, kChannelCount - 1)];
}

std::optional<MidiChannel> ScoreDocument::first_free_channel() const {
    for (std::uint8_t c = 0; c < kChannelCount; ++c) {
        const MidiChannel channel(c);
        const bool has_notes =
            std::any_of(notes.begin(), notes.end(), [&](const Note& n) { return n.channel == channel; });
        if (has_notes) {
            continue;
        }
        const VocalCast& cast = cast_for_reading(c);
        const bool unused = base::is_blank(cast.cast_id) && base::is_blank(cast.model_path) &&
                            (base::is_blank(cast.name) || cast.name.starts_with("Cast "));
        if (unused) {
            return channel;
        }
    }
    return std::nullopt;
}

std::vector<MidiChannel> ScoreDocument::channels_with_notes() const {
    std::set<MidiChannel> channels;
    for (const Note& note : notes) {
        channels.insert(note.channel);
    }
    return {channels.begin(), channels.end()};
}

std::optional<std::string> ScoreDocument::display_name_for_track_id(std::string_view track_id) const {
    constexpr std::string_view kPrefix = "voice-";
    if (!track_id.starts_with(kPrefix) || track_id.size() == kPrefix.size()) {
        return std::nullopt;
    }
    // An unsigned 8-bit decimal number.
    const std::optional<std::uint8_t> parsed =
        base::parse_integer<std::uint8_t>(track_id.substr(kPrefix.size()));
    if (!parsed || *parsed < 1 || *parsed > kChannelCount) {
        return std::nullopt;
    }
    const unsigned number = *parsed;
    const auto channel = static_cast<std::uint8_t>(number - 1);
    const VocalCast& cast = cast_for_reading(channel);
    return fmt::format("{} - Voice {}", cast.display_name(channel), number);
}

} // namespace editor::score
