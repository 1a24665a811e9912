#include "editor/surface/dravito/authored_track_from_score.h"

#include "base/json_writer.h"
#include "base/numeric.h"
#include "base/white_space.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace editor::surface::dravito {

namespace lp = language_protocol;

namespace {

constexpr std::uint32_t kMaxTick = std::numeric_limits<std::uint32_t>::max();

// The expression as compact JSON text, members in byte order of their names;
// each 32-bit value widened, null when it is not finite.
base::JsonText pitch_expression_text(const score::PitchExpression& expression) {
    // Room for the usual text, so that it takes one block of the right size:
    // some 32 bytes a point and a vibrato of some 90.
    std::string buffer;
    buffer.reserve(32 + 48 * expression.points.size() + (expression.vibrato ? 112 : 0));
    base::JsonWriter w(std::move(buffer));
    const auto widened = [&w](std::string_view name, float value) {
        w.key(name);
        w.write(static_cast<double>(value));
    };
    w.begin_map();
    w.key("points");
    w.begin_list();
    for (const score::PitchPoint& point : expression.points) {
        w.element();
        w.begin_map();
        widened("cents", point.cents);
        widened("position", point.position);
        w.end_map();
    }
    w.end_list();
    w.key("vibrato");
    if (const auto& v = expression.vibrato) {
        w.begin_map();
        widened("delay", v->delay);
        widened("depth_cents", v->depth_cents);
        widened("fade_in", v->fade_in);
        widened("rate_hz", v->rate_hz);
        w.end_map();
    } else {
        w.write_null();
    }
    w.end_map();
    return base::JsonText{w.finish()};
}

// The override cut at every ",", each piece trimmed, empty pieces dropped.
std::vector<std::string> phone_override_list(std::string_view text) {
    std::vector<std::string> pieces;
    for (;;) {
        const auto comma = text.find(',');
        const std::string_view piece = base::trim_white_space(text.substr(0, comma));
        if (!piece.empty()) {
            pieces.emplace_back(piece);
        }
        if (comma == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(comma + 1);
    }
}

// Fills `out`, a note freshly made in the track (written in place: a note
// record is some 370 bytes).
void fill_authored_note(lp::AuthoredNote& out, const score::Note& note) {
    out.id = "n" + std::to_string(note.id.value);
    out.startTick = note.start_tick;
    out.endTick = note.end_tick;
    out.pitch = note.midi;
    out.lyric = note.lyric;
    if (note.language_override) {
        out.language = note.language_override->text();
    }
    if (note.slur) {
        out.slurs.emplace_back(*note.slur == score::SlurEdge::Start ? "start" : "stop");
    }
    out.flags = lp::AuthoredFlags{.breath = note.breath, .accent = note.accent, .staccato = note.staccato};
    out.dynamic = note.dynamic;
    if (note.phoneme_override) {
        out.phoneOverride = phone_override_list(*note.phoneme_override);
    }
    out.pitchExpression = pitch_expression_text(note.pitch_expression);
}

lp::AuthoredGap pau(std::string id, std::uint32_t start, std::uint32_t end) {
    return lp::AuthoredGap{.id = std::move(id), .startTick = start, .endTick = end, .kind = lp::GapKind::Pau};
}

// Four quarter notes' worth of ticks over the beat type, at least 1; from a
// ppq of 2^30 on, the product is taken as the largest 32-bit value.
std::uint32_t one_beat(std::uint32_t ppq, std::uint32_t beat_type) {
    const std::uint32_t product = ppq >= (1u << 30) ? kMaxTick : 4 * std::max<std::uint32_t>(ppq, 1);
    const std::uint32_t beat = product / std::max<std::uint32_t>(beat_type, 1);
    return std::max<std::uint32_t>(beat, 1);
}

} // namespace

lp::AuthoredTrack authored_track_from_score(const score::ScoreDocument& score, score::MidiChannel channel) {
    const auto earlier = [](const score::Note* a, const score::Note* b) {
        if (a->start_tick != b->start_tick) {
            return a->start_tick < b->start_tick;
        }
        if (a->end_tick != b->end_tick) {
            return a->end_tick < b->end_tick;
        }
        return a->id < b->id;
    };
    // A score's notes are mostly kept in order already: the pass that picks
    // the voice's notes finds that, and they are not sorted again.
    std::vector<const score::Note*> notes;
    notes.reserve(score.notes.size());
    bool in_order = true;
    for (const score::Note& note : score.notes) {
        if (note.channel == channel) {
            in_order = in_order && (notes.empty() || !earlier(&note, notes.back()));
            notes.push_back(&note);
        }
    }
    if (!in_order) {
        std::stable_sort(notes.begin(), notes.end(), earlier);
    }

    lp::AuthoredTrack track;
    track.schema = lp::kTrackSchema;
    track.trackId = "voice-" + std::to_string(channel.value + 1);
    track.ppq = std::max<std::uint32_t>(score.ppq, 1);
    if (score.tempo_map.empty()) {
        track.tempoMap = {lp::TempoPoint{.tick = 0, .bpm = score.tempo_bpm}};
    } else {
        track.tempoMap = score::normalize_tempo_map(score.tempo_map);
    }
    track.meterMap = {lp::MeterPoint{.tick = 0,
                                     .beats = std::max<std::uint32_t>(score.time_beats, 1),
                                     .beatType = std::max<std::uint32_t>(score.time_beat_type, 1)}};

    track.notes.reserve(notes.size());
    track.gaps.reserve(notes.size() + 1); // at most one before each note, and the tail
    std::uint32_t cursor = 0;
    std::uint32_t last_end = notes.empty() ? score.ppq : 0;
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const score::Note& note = *notes[k];
        fill_authored_note(track.notes.emplace_back(), note);
        if (note.start_tick > cursor) {
            track.gaps.push_back(pau("gap-" + std::to_string(k), cursor, note.start_tick));
        }
        cursor = std::max(cursor, note.end_tick);
        last_end = std::max(last_end, note.end_tick);
    }
    const std::uint32_t extent_end =
        base::saturating_add(last_end, one_beat(score.ppq, score.time_beat_type));
    if (cursor < extent_end) {
        track.gaps.push_back(pau("tail-rest", cursor, extent_end));
    }
    track.extent = lp::TrackExtent{.startTick = 0, .endTick = extent_end};

    const score::VocalCast& cast = score.cast_for_reading(channel.value);
    track.languageRoute.reserve(1 + cast.language_fallbacks.size());
    track.languageRoute.push_back(cast.language.text());
    for (const LanguageId& fallback : cast.language_fallbacks) {
        track.languageRoute.push_back(fallback.text());
    }
    return track;
}

} // namespace editor::surface::dravito
