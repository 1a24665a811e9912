// What a frame shows of the score's notes: how many notes each voice holds,
// how many of a voice's notes take a lyric syllable of their own, where the
// last note ends. Counted once for each state of the document, not every
// frame, so that a frame costs what is in sight rather than the length of
// the score.
#pragma once

#include "editor/score/midi_channel.h"
#include "editor/score/score_document.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace editor::ui {

struct NoteCounts {
    std::array<std::size_t, score::kChannelCount> per_channel{}; // notes on each voice channel
    std::uint32_t last_end_tick = 0;                             // the latest note end; 0 without notes

    // The notes on `channel`; 0 for a channel number past the 16.
    std::size_t on(score::MidiChannel channel) const {
        return channel.value < per_channel.size() ? per_channel[channel.value] : 0;
    }
};

NoteCounts count_notes(const score::ScoreDocument& document);

// The counts of one state of the document, each counted when first asked
// for. The state is a number the owner of the document raises whenever the
// document may have changed (VelmoraApp::document_version); what was counted
// for another number is dropped first.
class NoteSummary {
public:
    const NoteCounts& counts(const score::ScoreDocument& document, std::uint64_t version);
    // The number of notes of `channel` a lyric fill writes to
    // (ScoreDocument::lyric_slots_for).
    std::size_t lyric_slots(const score::ScoreDocument& document, std::uint64_t version,
                            score::MidiChannel channel);

private:
    void follow(std::uint64_t version);

    std::optional<std::uint64_t> version_;
    std::optional<NoteCounts> counts_;
    std::array<std::optional<std::size_t>, score::kChannelCount> lyric_slots_{};
};

} // namespace editor::ui
