/*
 * Builds scores from label text, label files or protocol records, and makes re-timed scores from
 * existing ones. Plain labels serve both as timing labels and as acoustic labels. With structured
 * records, build_acoustic_rows derives the acoustic side from the timing labels, so the two have
 * to be rebuilt together. The re-timing methods change a copy of the labels and pass it to
 * with_labels, which leaves the score they are called on untouched.
 */
#include "engine/score/score.h"

#include "engine/score/frames.h"
#include "engine/score/label_file.h"
#include "engine/score/label_text.h"
#include "engine/score/phone_set.h"
#include "logging/process_logging.h"

#include "base/io_error.h"
#include "base/numeric.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace engine::score {

namespace {

namespace lp = language_protocol;

// Stands where a source name would in error locations; the first row is reported as
// "velmora.language/v2:row:1".
constexpr std::string_view kProtocolLocation = "velmora.language/v2";

} // namespace

Score Score::from_plain_labels(std::vector<Label> labels) {
    Score score;
    score.phrases_ = inference_phrases(labels);
    score.acoustic_labels_ = labels;
    score.acoustic_phrases_ = score.phrases_;
    // The move has to come last, because the phrases and the acoustic copy above are taken from
    // `labels`.
    score.labels_ = std::move(labels);
    return score;
}

std::expected<Score, Error> Score::parse_lab_from(std::string_view text, std::string_view source) {
    auto labels = read_label_text(text, source);
    if (!labels) {
        return std::unexpected(std::move(labels.error()));
    }
    return from_plain_labels(std::move(*labels));
}

std::expected<Score, Error> Score::from_lab_file(const std::filesystem::path& path) {
    auto labels = read_label_file(path);
    if (!labels) {
        return std::unexpected(std::move(labels.error()));
    }
    return from_plain_labels(std::move(*labels));
}

std::expected<Score, Error> Score::from_engine_score(const lp::EngineScore& engine_score) {
    if (auto valid = engine_score.validate(); !valid) {
        return std::unexpected(label_parse_error(std::string(kProtocolLocation), valid.error().message()));
    }
    std::vector<Label> labels;
    labels.reserve(engine_score.rows.size());
    for (std::size_t index = 0; index < engine_score.rows.size(); ++index) {
        const lp::EngineRow& row = engine_score.rows[index];
        const std::string location = fmt::format("{}:row:{}", kProtocolLocation, index + 1);

        const std::optional<std::uint8_t> phoneme = phone_set_index(row.phoneme);
        if (!phoneme) {
            return std::unexpected(Error{Error::UnsupportedPhoneme{location, row.phoneme}});
        }
        Label label;
        label.phoneme = *phoneme;
        label.start = row.start100ns;
        label.end = row.end100ns;
        // Without contexts the note comes from the row's MIDI number, or is a rest when there is
        // none, and the label's context is not set. With contexts the first E field decides the
        // note, and the MIDI number is not consulted.
        if (!row.contexts) {
            label.note = row.midi ? Note::midi(*row.midi) : Note::rest();
        } else {
            // Checked before front() below, which must not be called on an empty list.
            if (row.contexts->e.empty()) {
                return std::unexpected(label_parse_error(location, "E note field is missing"));
            }
            const std::string& note_text = row.contexts->e.front();
            const std::optional<Note> note = Note::parse(note_text);
            if (!note) {
                return std::unexpected(Error{Error::UnsupportedNote{location, note_text}});
            }
            label.note = *note;
            label.context = row.contexts->serialize();
        }
        // Compares with the last label already stored, so this has to run before the new label is
        // pushed.
        const std::optional<std::uint8_t> slot =
            next_onset_slot(labels.empty() ? nullptr : &labels.back(), row.start100ns);
        if (!slot) {
            return std::unexpected(label_parse_error(location, std::string(kOnsetGroupTooLarge)));
        }
        label.onset_slot = *slot;
        labels.push_back(std::move(label));
    }
    return from_plain_labels(std::move(labels));
}

std::expected<Score, Error> Score::from_structured(const lp::EngineScore& engine_score,
                                                   const lp::PhonePlan& phone_plan,
                                                   const lp::AuthoredTrack& authored_track) {
    if (auto valid = engine_score.validate_against(phone_plan); !valid) {
        return std::unexpected(label_parse_error(std::string(kProtocolLocation), valid.error().message()));
    }
    if (engine_score.trackId != authored_track.trackId || authored_track.schema != lp::kTrackSchema) {
        return std::unexpected(label_parse_error(
            std::string(kProtocolLocation), "authored track does not match the structured engine score"));
    }
    // Gives a score whose acoustic side is still a copy of the timing labels. The steps below
    // replace that side and leave the timing labels and their phrases as they are.
    auto score = from_engine_score(engine_score);
    if (!score) {
        return score;
    }
    auto acoustic = build_acoustic_rows(engine_score, phone_plan.phones, authored_track, score->labels_);
    if (!acoustic) {
        return std::unexpected(std::move(acoustic.error()));
    }
    // The phrases are worked out before the acoustic labels are moved into the score, since the
    // move would leave nothing to read.
    score->acoustic_phrases_ = inference_phrases(acoustic->labels);
    score->acoustic_labels_ = std::move(acoustic->labels);
    score->structured_ = StructuredScore{engine_score, phone_plan, authored_track, std::move(acoustic->rows)};

    logging::emit(logging::Level::Debug, "quillstone::score",
                  "structured score prepared with private authored pitch rows",
                  {{"track_id", engine_score.trackId},
                   {"timing_rows", score->labels_.size()},
                   {"inference_rows", score->acoustic_labels_.size()},
                   {"planned_phones", phone_plan.phones.size()},
                   {"authored_notes", authored_track.notes.size()}});
    return score;
}

std::expected<Score, Error> Score::with_labels(std::vector<Label> labels) const {
    if (!structured_) {
        return from_plain_labels(std::move(labels));
    }
    // Rebuilds from the stored records and the new labels before `labels` is moved from; a failure
    // returns here with no score built.
    auto acoustic = build_acoustic_rows(structured_->engine_score, structured_->phone_plan.phones,
                                        structured_->authored_track, labels);
    if (!acoustic) {
        return std::unexpected(std::move(acoustic.error()));
    }
    Score score;
    score.phrases_ = inference_phrases(labels);
    score.labels_ = std::move(labels);
    score.acoustic_phrases_ = inference_phrases(acoustic->labels);
    score.acoustic_labels_ = std::move(acoustic->labels);
    // This score keeps its own records, so the new one gets copies of them and takes over just the
    // fresh acoustic rows.
    score.structured_ = StructuredScore{structured_->engine_score, structured_->phone_plan,
                                        structured_->authored_track, std::move(acoustic->rows)};
    return score;
}

std::expected<Score, Error> Score::with_timing_lab(std::string_view text) const {
    auto rows = read_timing_label_text(text);
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    // Rows and labels are matched by index below, so the counts have to be equal.
    if (rows->size() != labels_.size()) {
        return std::unexpected(Error{Error::InvalidTiming{
            fmt::format("timing has {} rows; structured score has {}", rows->size(), labels_.size())}});
    }
    std::vector<Label> labels = labels_;
    // Replaces the times alone; phoneme, note, context and onset slot carry over.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        labels[i].start = (*rows)[i].start;
        labels[i].end = (*rows)[i].end;
    }
    return with_labels(std::move(labels));
}

std::expected<Score, Error> Score::apply_timing_corrections(std::span<const float> corrections) const {
    const std::size_t n = labels_.size();
    // Too few values are an error; values beyond the label count are ignored.
    if (corrections.size() < n) {
        return std::unexpected(Error{Error::InvalidTiming{
            fmt::format("timing model returned {} values for {} labels", corrections.size(), n)}});
    }
    // Checks every value that belongs to a label before any boundary moves. The first one is
    // checked too, although the loop below never applies it: the first label keeps its start.
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(corrections[i])) {
            return std::unexpected(Error{Error::InvalidTiming{"timing corrections must be finite"}});
        }
    }

    std::vector<Label> labels = labels_;
    // Written as `i + 1 < n` because `n - 1` would wrap around for an empty score.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // The candidate uses the original start, so corrections do not add up from label to label,
        // while the floor uses the start already re-timed. Times are in 100 ns ticks, 10,000,000
        // to the second. With starts 0 and 850000 and a correction of -0.08 s, the candidate is
        // 0.005 s, the floor of 0.01 s wins, and the boundary becomes 100000.
        const double candidate = static_cast<double>(labels_[i + 1].start) / 10'000'000.0 +
                                 static_cast<double>(corrections[i + 1]);
        const double floor = static_cast<double>(labels[i].start) / 10'000'000.0 + 0.01;
        const double ms = std::max(candidate, floor) * 1000.0;
        // The limits are 2^63 and -2^63. The upper test includes equality because 2^63 itself does
        // not fit a signed 64-bit integer.
        if (!std::isfinite(ms) || ms >= 9223372036854775808.0 || ms < -9223372036854775808.0) {
            return std::unexpected(Error{Error::ArithmeticOverflow{"rounding timing boundary"}});
        }
        const auto whole_ms = base::saturating_cast<std::int64_t>(base::round_half_even(ms));
        std::int64_t boundary = 0;
        // A millisecond is 10,000 ticks, so a count that fits 64 bits can still overflow once
        // converted.
        if (__builtin_mul_overflow(whole_ms, std::int64_t{10'000}, &boundary)) {
            return std::unexpected(
                Error{Error::ArithmeticOverflow{"converting milliseconds to label ticks"}});
        }
        // One value serves as the end of this label and the start of the next, so neighbours
        // neither overlap nor leave a gap.
        labels[i].end = boundary;
        labels[i + 1].start = boundary;
    }
    // The loop never moves the last end, so the last start may have reached or passed it. In that
    // case the label gets 100,000 ticks, or 10 ms: a start of 950000 with an end of 900000 gives
    // an end of 1050000.
    if (n > 0 && labels.back().end <= labels.back().start) {
        if (__builtin_add_overflow(labels.back().start, std::int64_t{100'000}, &labels.back().end)) {
            return std::unexpected(Error{Error::ArithmeticOverflow{"extending final label duration"}});
        }
    }
    return with_labels(std::move(labels));
}

std::expected<std::size_t, Error> Score::frame_count() const {
    auto geometry = frame_geometry(labels_);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    return geometry->frames;
}

std::uint64_t Score::note_count(std::size_t start, std::size_t end) const {
    if (!structured_) {
        return 0;
    }
    const std::vector<lp::EngineRow>& rows = structured_->engine_score.rows;
    // With the end cut to the rows, a `start` at or past it skips the loop and gives 0.
    end = std::min(end, rows.size());
    // The views point into the rows this score owns, which outlive the set, so no id is copied.
    // Rows without a note id add nothing.
    std::set<std::string_view> notes;
    for (std::size_t i = start; i < end; ++i) {
        if (rows[i].noteId) {
            notes.insert(*rows[i].noteId);
        }
    }
    return notes.size();
}

std::uint64_t Score::acoustic_note_count(std::size_t start, std::size_t end) const {
    if (!structured_) {
        return 0;
    }
    const std::vector<AcousticRow>& rows = structured_->acoustic_rows;
    end = std::min(end, rows.size());
    std::set<std::string_view> notes;
    for (std::size_t i = start; i < end; ++i) {
        // A row may name several notes, and a note named by several rows counts once: rows with
        // {n1, n2} and {n2} give 2.
        notes.insert(rows[i].note_ids.begin(), rows[i].note_ids.end());
    }
    return notes.size();
}

std::expected<std::optional<std::vector<std::optional<std::string>>>, Error>
Score::authored_frame_notes() const {
    if (!structured_) {
        // The outer empty value means that there is no structured part; an empty entry inside the
        // list means a frame without a note.
        return std::nullopt;
    }
    auto geometry = render_geometry(acoustic_labels_, "acoustic labels");
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    auto durations = label_durations(acoustic_labels_);
    if (!durations) {
        return std::unexpected(std::move(durations.error()));
    }
    // Turns the label durations into one label number per frame, which the loop below maps to the
    // acoustic row at the same position.
    auto alignment = frame_alignment(*durations, geometry->frames);
    if (!alignment) {
        return std::unexpected(std::move(alignment.error()));
    }
    const std::vector<AcousticRow>& rows = structured_->acoustic_rows;
    std::vector<std::optional<std::string>> notes;
    notes.reserve(alignment->size());
    for (std::int64_t number : *alignment) {
        // The numbers are used as counting from 1, so 3 means rows[2]. A number of 0, one past the
        // rows, or a row without note ids gives an empty entry, which keeps the list at one entry
        // per aligned frame.
        const std::int64_t row = number - 1;
        if (row >= 0 && static_cast<std::size_t>(row) < rows.size() && !rows[row].note_ids.empty()) {
            // When a row names several notes, the first one stands for the frame.
            notes.emplace_back(rows[row].note_ids.front());
        } else {
            notes.emplace_back(std::nullopt);
        }
    }
    return notes;
}

std::expected<std::string, Error> score_to_lab(const Score& score) {
    return timing_lab_bytes(score.labels());
}

} // namespace engine::score
