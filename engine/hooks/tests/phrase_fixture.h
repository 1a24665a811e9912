// A phrase's post-pitch inputs held by value, for the hook tests.
#pragma once

#include "engine/hooks/hook.h"

#include <optional>
#include <string>
#include <vector>

namespace engine::hooks::test {

// Owns the vectors behind one phrase, grown label by label through add_label and open to direct
// edits by a test, and lends them out as the inputs a plugin reads.
struct PhraseFixture {
    std::vector<score::Label> labels;
    std::vector<float> score_f0;
    std::vector<std::int64_t> alignment;
    std::optional<std::vector<float>> frame_score_f0;
    std::optional<std::vector<score::AcousticRow>> rows;
    std::optional<std::vector<std::optional<std::string>>> frame_notes;

    // The optional fields become spans over vectors stored here, so the fixture must outlive the
    // result and those vectors must not be resized meanwhile.
    PostPitchInputs inputs() const {
        PostPitchInputs in{.labels = labels, .score_f0 = score_f0, .alignment = alignment};
        if (frame_score_f0) {
            in.frame_score_f0 = std::span<const float>(*frame_score_f0);
        }
        if (rows) {
            in.rows = std::span<const score::AcousticRow>(*rows);
        }
        if (frame_notes) {
            in.frame_notes = std::span<const std::optional<std::string>>(*frame_notes);
        }
        return in;
    }

    // Appends a label covering `frames` frames, with its score F0.
    void add_label(std::size_t frames, float score_hz, std::string context = "") {
        score::Label label;
        label.context = std::move(context);
        labels.push_back(std::move(label));
        score_f0.push_back(score_hz);
        for (std::size_t i = 0; i < frames; ++i) {
            // Alignment counts from 1: the label is already pushed, so size() is its own number.
            alignment.push_back(static_cast<std::int64_t>(labels.size()));
        }
    }
};

} // namespace engine::hooks::test
