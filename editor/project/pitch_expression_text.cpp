/*
 * Walks the voice's notes in order and writes an entry for each one with something to express,
 * streaming straight into a JSON writer. The enclosing record and list are opened by the first
 * such note, so a voice without any yields no text at all. Times given as fractions of a note are
 * turned into seconds on the way.
 */
#include "editor/project/pitch_expression_text.h"

#include "base/json_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace editor::project {

namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

bool has_entry(const score::PitchExpression& expression) {
    // The magnitude is tested, so a negative depth counts as a vibrato too. Points are enough on
    // their own, whatever the vibrato is.
    return !expression.points.empty() ||
           (expression.vibrato && std::fabs(expression.vibrato->depth_cents) > kEpsilon);
}

void number(base::JsonWriter& w, std::string_view key, float value) {
    w.field(key);
    w.write(value);
}

void write_entry(base::JsonWriter& w, const score::ScoreDocument& voice, const score::Note& note) {
    const score::PitchExpression& expression = note.pitch_expression;
    // Stands in for a note that has points but no vibrato: the depth of 0 keeps it silent while
    // the rate and fade-in still hold usable values.
    score::VibratoSettings vibrato{0.0f, kDefaultVibratoRateHz, 0.0f, kDefaultVibratoFadeIn};
    if (expression.vibrato) {
        vibrato = *expression.vibrato;
        // fmax returns the other operand when one is NaN, so a NaN rate also becomes the minimum.
        vibrato.rate_hz = std::fmax(vibrato.rate_hz, kMinimumVibratoRateHz);
    }
    const double seconds = score::tick_to_seconds(voice.ppq, voice.tempo_map, note.end_tick) -
                           score::tick_to_seconds(voice.ppq, voice.tempo_map, note.start_tick);
    // A note that ends at or before its start gets duration 0, which makes its delay and fade-in 0
    // as well.
    const auto duration = static_cast<float>(seconds > 0.0 ? seconds : 0.0);

    w.begin_record("");
    w.field("note_id");
    w.write("n" + std::to_string(note.id.value));
    w.field("points");
    w.begin_list();
    for (const score::PitchPoint& point : expression.points) {
        w.element();
        w.begin_record("");
        number(w, "position", point.position);
        number(w, "cents", point.cents);
        w.end_record();
    }
    w.end_list();
    number(w, "start_cents", expression.cents_at(0.0f));
    number(w, "end_cents", expression.cents_at(1.0f));
    number(w, "vibrato_depth_cents", vibrato.depth_cents);
    number(w, "vibrato_rate_hz", vibrato.rate_hz);
    // The stored delay is a fraction of the note: 0.25 on a 2 s note is written as 0.5. The clamp
    // comes before the product, so the delay cannot pass the note's end.
    number(w, "vibrato_delay", std::clamp(vibrato.delay, 0.0f, 1.0f) * duration);
    number(w, "vibrato_fade_in", std::clamp(vibrato.fade_in, 0.001f, 1.0f) * duration);
    number(w, "vibrato_phase_start", 0.0f);
    number(w, "vibrato_phase_end", 1.0f);
    number(w, "note_duration_seconds", duration);
    w.end_record();
}

} // namespace

std::optional<std::string> pitch_expression_text(const score::ScoreDocument& voice) {
    base::JsonWriter w;
    bool any = false;
    for (const score::Note& note : voice.notes) {
        if (!has_entry(note.pitch_expression)) {
            continue;
        }
        if (!any) {
            w.begin_record("");
            w.field("notes");
            w.begin_list();
            any = true;
        }
        w.element();
        write_entry(w, voice, note);
    }
    if (!any) {
        return std::nullopt;
    }
    w.end_list();
    w.end_record();
    return w.finish();
}

} // namespace editor::project
