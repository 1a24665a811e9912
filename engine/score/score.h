// The engine's score: what every render stage works on.
//
// A score holds the timing labels of one vocal track (one per phoneme), the
// phrases the models run on, a second label list for the acoustic stages and,
// when it was built from the language protocol's structured records, those
// records with the acoustic rows derived from them. A score never changes
// once built: re-timing builds a new one.
//
//   auto score = Score::from_lab_file("song.lab");
//   auto timed = score->apply_timing_corrections(corrections);
#pragma once

#include "engine/error.h"
#include "engine/score/acoustic_rows.h"
#include "engine/score/label.h"
#include "engine/score/phrases.h"

#include "language_protocol/authored_track.h"
#include "language_protocol/engine_score.h"
#include "language_protocol/phone_plan.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::score {

// The structured records a score was built from, kept as owned copies, with
// one acoustic row per acoustic label.
struct StructuredScore {
    language_protocol::EngineScore engine_score;
    language_protocol::PhonePlan phone_plan;
    language_protocol::AuthoredTrack authored_track;
    std::vector<AcousticRow> acoustic_rows;
};

class Score {
public:
    // A score of plain labels: the acoustic labels are a copy of them.
    static Score from_plain_labels(std::vector<Label> labels);
    // Reads label text; `source` names it in error locations.
    static std::expected<Score, Error> parse_lab_from(std::string_view text, std::string_view source);
    // Reads a UTF-8 label file under the memory limits of read_label_file
    // (label_file.h).
    static std::expected<Score, Error> from_lab_file(const std::filesystem::path& path);
    // A score of an engine score's rows alone, without structured part.
    static std::expected<Score, Error> from_engine_score(const language_protocol::EngineScore& engine_score);
    // A structured score: the engine score with the phone plan it was compiled
    // from and the track's authored input, with acoustic rows.
    static std::expected<Score, Error>
    from_structured(const language_protocol::EngineScore& engine_score,
                    const language_protocol::PhonePlan& phone_plan,
                    const language_protocol::AuthoredTrack& authored_track);

    // This score with new timing labels; a structured score rebuilds its
    // acoustic rows from them.
    std::expected<Score, Error> with_labels(std::vector<Label> labels) const;
    // This score re-timed by the rows of timing-label text, one per label.
    std::expected<Score, Error> with_timing_lab(std::string_view text) const;
    // This score re-timed by the timing model's per-label start corrections
    // (seconds); boundaries land on whole milliseconds, 10 ms apart at least.
    std::expected<Score, Error> apply_timing_corrections(std::span<const float> corrections) const;

    // The number of 10 ms frames of the timing labels.
    std::expected<std::size_t, Error> frame_count() const;
    // Distinct note ids among the engine rows start..end; 0 without
    // structured part. The range is cut to the rows.
    std::uint64_t note_count(std::size_t start, std::size_t end) const;
    // Distinct authored note ids named by the acoustic rows start..end; 0
    // without structured part. The range is cut to the rows.
    std::uint64_t acoustic_note_count(std::size_t start, std::size_t end) const;
    // Per 10 ms frame of the acoustic labels, the authored note sounding in
    // it; nothing at all for a score without structured part.
    std::expected<std::optional<std::vector<std::optional<std::string>>>, Error> authored_frame_notes() const;

    const std::vector<Label>& labels() const { return labels_; }
    const std::vector<Phrase>& phrases() const { return phrases_; }
    const std::vector<Label>& acoustic_labels() const { return acoustic_labels_; }
    const std::vector<Phrase>& acoustic_phrases() const { return acoustic_phrases_; }
    const std::optional<StructuredScore>& structured() const { return structured_; }

private:
    Score() = default;

    std::vector<Label> labels_;
    std::vector<Phrase> phrases_;
    std::vector<Label> acoustic_labels_;
    std::vector<Phrase> acoustic_phrases_;
    std::optional<StructuredScore> structured_;
};

// The timing-label text of the score's timing labels.
std::expected<std::string, Error> score_to_lab(const Score& score);

} // namespace engine::score
