/*
 * Parses a pitch expression plan from JSON and bends the predicted F0 with it. `parse` checks the
 * syntax, then tries the label form and the authored form, and the variant alternative it stores
 * decides which branch `post_pitch` takes. The authored branch finds its entry by note id over
 * runs of frames, the label branch by label number through the alignment. Both work out a position
 * from 0 to 1 for a frame and hand it to `apply_pitch_expression_frame`, where the F0 value is
 * changed. The checks in either branch come before the first write, so a failure leaves the F0 as
 * it was.
 */
#include "engine/hooks/pitch_expression.h"

#include "base/json_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace engine::hooks {

namespace {

// ---- matching the JSON text against the plan's forms ------------------------
//
// The text is first read whole (syntax errors keep their own messages); then
// each form is tried in turn over the text. Any mismatch inside a form only
// means "this form does not fit", so the matchers answer yes or no.

constexpr std::array<std::string_view, 10> kLabelFields = {"points",
                                                           "start_cents",
                                                           "end_cents",
                                                           "vibrato_depth_cents",
                                                           "vibrato_rate_hz",
                                                           "vibrato_delay",
                                                           "vibrato_fade_in",
                                                           "vibrato_phase_start",
                                                           "vibrato_phase_end",
                                                           "note_duration_seconds"};

// Reads one text against the plan's forms; make one matcher per form tried.
struct FormMatcher {
    // Kept beside the reader so that `try_begin_map` can look at the next character without
    // consuming anything.
    std::string_view text;
    base::JsonTextReader r;

    explicit FormMatcher(std::string_view json) : text(json), r(json) {}

    // Opens an object when one comes next in `text`; the reader is left as it was
    // otherwise. (Looking first keeps a mismatch from costing an error message.)
    bool try_begin_map(base::SequenceCursor& cursor) {
        std::size_t pos = r.offset();
        while (pos < text.size() &&
               (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r')) {
            ++pos;
        }
        // Running out of text counts as a mismatch too, so the index is tested before the
        // character is read.
        if (pos >= text.size() || text[pos] != '{') {
            return false;
        }
        return r.begin_map(cursor).has_value();
    }

    bool read_number(float& value) { return r.read(value).has_value(); }

    // Accepts {"position": 0.5, "cents": 50} or [0.5, 50]. Both numbers are required in either
    // form, unlike the fields of a label record, which fall back to defaults.
    bool read_point(PitchExpressionPoint& point) {
        base::SequenceCursor c;
        if (try_begin_map(c)) {
            bool has_position = false;
            bool has_cents = false;
            std::string key;
            while (true) {
                if (!r.next_key(c, key)) {
                    return false;
                }
                if (c.done) {
                    return has_position && has_cents;
                }
                if (key == "position" || key == "cents") {
                    // The reference picks the flag that belongs to the key, so one test rejects a
                    // repeated "position" as well as a repeated "cents".
                    bool& seen = key == "position" ? has_position : has_cents;
                    if (seen || !read_number(key == "position" ? point.position : point.cents)) {
                        return false;
                    }
                    // Set only after the number was read, since the closing brace is accepted on
                    // the strength of these two flags.
                    seen = true;
                } else if (!r.skip_value()) {
                    return false;
                }
            }
        }
        // An array of exactly the two numbers.
        if (!r.begin_list(c)) {
            return false;
        }
        // `index` is the number of elements read so far. [0.5] ends at index 1 and fails, [0.5,
        // 50] ends at index 2 and matches, and a third element is refused before it is read.
        for (std::size_t index = 0;; ++index) {
            if (!r.next_element(c)) {
                return false;
            }
            if (c.done) {
                return index == 2;
            }
            if (index >= 2 || !read_number(index == 0 ? point.position : point.cents)) {
                return false;
            }
        }
    }

    bool read_points(std::vector<PitchExpressionPoint>& points) {
        base::SequenceCursor c;
        if (!r.begin_list(c)) {
            return false;
        }
        points.clear();
        while (true) {
            if (!r.next_element(c)) {
                return false;
            }
            if (c.done) {
                return true;
            }
            PitchExpressionPoint point;
            if (!read_point(point)) {
                return false;
            }
            points.push_back(point);
        }
    }

    // The case numbers are indexes into `kLabelFields`, and in the array form also the places of
    // the values. Reordering or inserting a name there means changing this switch with it. The
    // default case serves index 9, as both callers keep `field` below the size of the array.
    bool read_label_field(std::size_t field, PitchExpressionLabel& label) {
        switch (field) {
        case 0:
            return read_points(label.points);
        case 1:
            return read_number(label.start_cents);
        case 2:
            return read_number(label.end_cents);
        case 3:
            return read_number(label.vibrato_depth_cents);
        case 4:
            return read_number(label.vibrato_rate_hz);
        case 5:
            return read_number(label.vibrato_delay);
        case 6:
            return read_number(label.vibrato_fade_in);
        case 7:
            return read_number(label.vibrato_phase_start);
        case 8:
            return read_number(label.vibrato_phase_end);
        default:
            return read_number(label.note_duration_seconds);
        }
    }

    // A label record (note_id null) or a note record (note_id set: an object with
    // a required "note_id" string).
    bool read_expression(PitchExpressionLabel& label, std::string* note_id) {
        base::SequenceCursor c;
        if (try_begin_map(c)) {
            // One bit per known field, so that a repeated field makes the form fail. The extra bit
            // also proves at the closing brace that a note record had its id.
            std::bitset<kLabelFields.size() + 1> seen; // the last bit: "note_id"
            std::string key;
            while (true) {
                if (!r.next_key(c, key)) {
                    return false;
                }
                if (c.done) {
                    // A label record may be empty: {} matches and keeps every default.
                    return note_id == nullptr || seen[kLabelFields.size()];
                }
                // Only note records treat this key specially. In a label record it falls through
                // to the unknown keys below and its value is skipped.
                if (note_id != nullptr && key == "note_id") {
                    if (seen[kLabelFields.size()] || !r.read(*note_id)) {
                        return false;
                    }
                    seen.set(kLabelFields.size());
                    continue;
                }
                const auto found = std::find(kLabelFields.begin(), kLabelFields.end(), key);
                if (found == kLabelFields.end()) {
                    // The value of an unknown key still has to be consumed, or the reader would
                    // not be standing at the next key.
                    if (!r.skip_value()) {
                        return false;
                    }
                    continue;
                }
                const auto field = static_cast<std::size_t>(found - kLabelFields.begin());
                if (seen[field] || !read_label_field(field, label)) {
                    return false;
                }
                seen.set(field);
            }
        }
        if (note_id != nullptr) {
            return false; // note records are objects only
        }
        // An array of up to ten values in field order.
        if (!r.begin_list(c)) {
            return false;
        }
        // Values are assigned by place, so [[], 0, 100] means no points, a start of 0 cents and an
        // end of 100. A shorter array leaves the remaining fields at their defaults, and an
        // eleventh value makes the form fail.
        for (std::size_t field = 0;; ++field) {
            if (!r.next_element(c)) {
                return false;
            }
            if (c.done) {
                return true;
            }
            if (field >= kLabelFields.size() || !read_label_field(field, label)) {
                return false;
            }
        }
    }

    // An empty array matches and gives a label plan without entries. On a mismatch `labels` may
    // hold the records read so far; `parse` does not use them after a false answer.
    bool match_labels(PitchExpressionPlan::Labels& labels) {
        base::SequenceCursor c;
        if (!r.begin_list(c)) {
            return false;
        }
        while (true) {
            if (!r.next_element(c)) {
                return false;
            }
            if (c.done) {
                return true;
            }
            PitchExpressionLabel label;
            if (!read_expression(label, nullptr)) {
                return false;
            }
            labels.push_back(std::move(label));
        }
    }

    // Needs exactly one "notes" key at the top level; other keys there are skipped. The ids are
    // only read here, and `parse` checks that they are non-empty and unique.
    bool match_authored(PitchExpressionPlan::Authored& notes) {
        base::SequenceCursor c;
        if (!try_begin_map(c)) {
            return false; // an array never matches this form
        }
        bool has_notes = false;
        std::string key;
        while (true) {
            if (!r.next_key(c, key)) {
                return false;
            }
            if (c.done) {
                return has_notes;
            }
            if (key != "notes") {
                if (!r.skip_value()) {
                    return false;
                }
                continue;
            }
            if (has_notes) {
                return false; // duplicate field
            }
            has_notes = true;
            notes.clear();
            base::SequenceCursor list;
            if (!r.begin_list(list)) {
                return false;
            }
            while (true) {
                if (!r.next_element(list)) {
                    return false;
                }
                if (list.done) {
                    break;
                }
                AuthoredPitchExpression note;
                if (!read_expression(note.expression, &note.note_id)) {
                    return false;
                }
                notes.push_back(std::move(note));
            }
        }
    }
};

// Gives syntax errors and form mismatches the same prefix and error kind.
Error json_error(std::string_view message) {
    return invalid_timing(fmt::format("pitch expression JSON: {}", message));
}

} // namespace

std::expected<PitchExpressionPlan, Error> PitchExpressionPlan::parse(std::string_view text) {
    // Syntax first: a malformed text reports its own error and position.
    if (auto whole = base::parse_json_text(text); !whole) {
        return std::unexpected(json_error(whole.error().text()));
    }
    Labels labels;
    // Each attempt gets a new matcher because a failed one leaves its reader somewhere inside the
    // text. The outer shape settles the form: [] becomes an empty label plan, {"notes": []} an
    // empty authored one.
    if (FormMatcher(text).match_labels(labels)) {
        return PitchExpressionPlan{std::move(labels)};
    }
    Authored notes;
    if (!FormMatcher(text).match_authored(notes)) {
        return std::unexpected(
            json_error("data did not match any variant of untagged enum PitchExpressionPlan"));
    }
    // The set holds views into the id strings of `notes`, so that vector must not be changed while
    // the ids are being checked.
    std::unordered_set<std::string_view> ids;
    for (const auto& note : notes) {
        if (note.note_id.empty() || !ids.insert(note.note_id).second) {
            return std::unexpected(
                invalid_timing("pitch expression contains an empty or duplicate authored note ID"));
        }
    }
    return PitchExpressionPlan{std::move(notes)};
}

std::optional<PitchExpressionPlan> PitchExpressionPlan::for_label_range(std::size_t start,
                                                                        std::size_t end) const {
    // Authored entries are found by note id rather than by label number, so cutting the labels
    // does not shift them.
    if (is_authored()) {
        return *this;
    }
    const auto& labels = std::get<Labels>(entries);
    // The end is exclusive: 2..4 of five labels keeps the entries at indexes 2 and 3, and 2..2
    // gives an empty plan. The bounds must be checked before the iterators below are formed.
    if (start > end || end > labels.size()) {
        return std::nullopt;
    }
    return PitchExpressionPlan{Labels(labels.begin() + static_cast<std::ptrdiff_t>(start),
                                      labels.begin() + static_cast<std::ptrdiff_t>(end))};
}

std::size_t PitchExpressionPlan::size() const {
    return std::visit([](const auto& list) { return list.size(); }, entries);
}

// Adds up an offset in cents, first from the drawn curve or the straight start-to-end line, then
// from the vibrato, and applies the sum to `f0` as one frequency ratio.
bool apply_pitch_expression_frame(const PitchExpressionLabel& e, float& f0, float position) {
    if (!is_voiced(f0)) {
        return false;
    }
    // The clamped copy serves the curve and the line; the vibrato further down reads `position`
    // itself.
    const float p = std::clamp(position, 0.0f, 1.0f);

    float offset = 0.0f;
    // Any point at all switches off `start_cents` and `end_cents`.
    if (!e.points.empty()) {
        // Left: the greatest position <= p (the later of equals); right: the
        // smallest position >= p (the earlier of equals).
        const PitchExpressionPoint* left = nullptr;
        const PitchExpressionPoint* right = nullptr;
        // The whole list is scanned, so the points need not be sorted by position.
        for (const auto& point : e.points) {
            if (point.position <= p && (left == nullptr || point.position >= left->position)) {
                left = &point;
            }
            if (point.position >= p && (right == nullptr || point.position < right->position)) {
                right = &point;
            }
        }
        // With a point on both sides the offset is interpolated: points (0, 0) and (1, 50) at p =
        // 0.25 give 12.5 cents. With a point on one side only, its value is held flat out to the
        // edge.
        if (left != nullptr && right != nullptr) {
            const float span = right->position - left->position;
            // When p falls exactly on a point, left and right can be the same point, and the
            // division below would be 0 / 0.
            if (std::fabs(span) > kF0Epsilon) {
                offset = left->cents + (right->cents - left->cents) * ((p - left->position) / span);
            } else {
                // Two points at one position make a jump. With (0.5, 0) followed by (0.5, 100),
                // values just below 0.5 head for 0, while 0.5 itself and what follows start from
                // 100.
                offset = left->cents;
            }
        } else if (left != nullptr) {
            offset = left->cents;
        } else if (right != nullptr) {
            offset = right->cents;
        }
    } else {
        // From 0 to 100 cents, p = 0.25 gives 25.
        offset = e.start_cents + p * (e.end_cents - e.start_cents);
    }

    // The magnitude is tested, so a negative depth also gives vibrato, with the wave turned upside
    // down.
    if (std::fabs(e.vibrato_depth_cents) > kF0Epsilon && e.note_duration_seconds > 0.0f) {
        // Seconds since the start of the note, not of this label: the phase fields place the label
        // inside its note. For a 2 second note and a label covering 0.5 to 1, position 0.5 gives 2
        // * 0.75 = 1.5 seconds.
        const float t = e.note_duration_seconds *
                        (e.vibrato_phase_start + position * (e.vibrato_phase_end - e.vibrato_phase_start));
        // The weight is 0 until the delay has passed, then rises linearly to 1. With a delay of
        // 0.2 and a fade-in of 0.15, t = 0.275 gives 0.5. The 0.001 floor keeps a fade-in of 0
        // from dividing by zero.
        const float w = std::clamp((t - e.vibrato_delay) / std::max(e.vibrato_fade_in, 0.001f), 0.0f, 1.0f);
        offset += std::sin(e.vibrato_rate_hz * 6.2831855f * t) * e.vibrato_depth_cents * w;
    }

    // 1200 cents double the frequency, so an offset of 100 takes 440 Hz to about 466.2 Hz.
    f0 = std::fmin(f0 * std::exp2(offset / 1200.0f), 2000.0f);
    return true;
}

std::string PitchExpressionPlugin::configuration() const {
    return fmt::format("{}={}", plan_.is_authored() ? "authored-notes" : "legacy-labels", plan_.size());
}

CacheConfig PitchExpressionPlugin::cache_config() const {
    CacheConfig config;
    config["plan"] =
        nlohmann::json(fmt::format("{}:{}", plan_.is_authored() ? "authored" : "legacy", plan_.size()));
    return config;
}

std::expected<std::size_t, Error> PitchExpressionPlugin::post_pitch(const PostPitchInputs& inputs,
                                                                    std::span<float> f0) const {
    const std::size_t n = f0.size();
    std::size_t applied = 0;

    if (const auto* notes = std::get_if<PitchExpressionPlan::Authored>(&plan_.entries)) {
        if (!inputs.frame_notes) {
            return std::unexpected(
                invalid_timing("authored pitch expression requires structured note-frame metadata"));
        }
        const auto frame_notes = *inputs.frame_notes;
        if (frame_notes.size() != n) {
            return std::unexpected(
                invalid_timing("authored pitch expression note frames do not match F0 geometry"));
        }
        // Built anew for each call. The keys and pointers refer into `plan_`, which this const
        // method does not change. Should an id occur twice, `emplace` keeps the first entry.
        std::unordered_map<std::string_view, const PitchExpressionLabel*> by_id;
        for (const auto& note : *notes) {
            by_id.emplace(note.note_id, &note.expression);
        }
        std::size_t i = 0;
        while (i < n) {
            if (!frame_notes[i]) {
                ++i;
                continue;
            }
            const std::string& id = *frame_notes[i];
            std::size_t end = i + 1;
            // A run is a stretch of adjacent frames with the same id. If the id returns after a
            // gap or another note, that is a new run and its position starts again at 0.
            while (end < n && frame_notes[end] && *frame_notes[end] == id) {
                ++end;
            }
            if (const auto found = by_id.find(id); found != by_id.end()) {
                // Dividing by the length minus one puts the last frame at exactly 1: five frames
                // get 0, 0.25, 0.5, 0.75 and 1. A run of one frame divides by 1 and gets position
                // 0.
                const float scale = static_cast<float>(std::max<std::size_t>(end - i - 1, 1));
                for (std::size_t k = 0; k < end - i; ++k) {
                    // Unvoiced frames are not counted as applied, but they still take up their
                    // place in the run, so the curve keeps its timing across them.
                    if (apply_pitch_expression_frame(*found->second, f0[i + k],
                                                     static_cast<float>(k) / scale)) {
                        ++applied;
                    }
                }
            }
            // Also passes over the whole run of a note that has no entry in the plan.
            i = end;
        }
        return applied;
    }

    const auto& labels = std::get<PitchExpressionPlan::Labels>(plan_.entries);
    // Entries are matched to labels purely by index, so a plan of any other length could not be
    // assigned.
    if (labels.size() != inputs.labels.size()) {
        return std::unexpected(invalid_timing(
            fmt::format("pitch expression has {} labels; expected {}", labels.size(), inputs.labels.size())));
    }
    const std::size_t label_count = labels.size();
    // Turns a 1-based label number into an index. Numbers outside the plan give nothing and their
    // frames are left alone, without an error.
    auto label_of = [&](std::int64_t a) -> std::optional<std::size_t> {
        if (a <= 0 || static_cast<std::uint64_t>(a) > label_count) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(a - 1);
    };
    // Counts all alignment entries, even those past the end of `f0`, so that positions refer to
    // the full length of a label. A label with five entries but only three F0 frames gets 0, 0.25
    // and 0.5.
    std::vector<std::size_t> counts(label_count, 0);
    for (const std::int64_t a : inputs.alignment) {
        if (const auto k = label_of(a)) {
            ++counts[*k];
        }
    }
    // Only frames that have an F0 value are walked, even when the alignment
    // holds more entries than that.
    std::vector<std::size_t> seen(label_count, 0);
    const std::size_t frames = std::min(n, inputs.alignment.size());
    for (std::size_t i = 0; i < frames; ++i) {
        const auto k = label_of(inputs.alignment[i]);
        if (!k) {
            continue;
        }
        // Counts on through the whole phrase: a label whose frames are interrupted resumes where
        // it stopped instead of starting again at 0.
        const std::size_t j = seen[*k]++;
        // A label with a single frame would otherwise divide 0 by 0.
        const float position =
            counts[*k] < 2 ? 0.0f : static_cast<float>(j) / static_cast<float>(counts[*k] - 1);
        if (apply_pitch_expression_frame(labels[*k], f0[i], position)) {
            ++applied;
        }
    }
    return applied;
}

} // namespace engine::hooks
