// Writing a score as a format-0 Standard MIDI File.

#include "base/numeric.h"
#include "editor/im_export/midi/midi_adapter.h"
#include "editor/im_export/midi/smf.h"

#include <algorithm>
#include <cmath>

namespace editor::im_export {

namespace {

constexpr std::uint8_t kVelocity = 100;
constexpr std::uint32_t kMaxTempoValue = 0xFFFFFF;
constexpr std::uint16_t kMaxDivision = 32767;

struct TimedEvent {
    std::uint32_t tick;
    smf::Event event;
};

// Microseconds per quarter note, kept within 1 to 0xFFFFFF because the tempo event has three bytes
// for it. 120 bpm gives 500000; 3 bpm would give 20000000 and is held at 16777215. A bpm so high
// that the quotient rounds to 0 gives 1, since the importer ignores a tempo of 0.
std::uint32_t tempo_value(double bpm) {
    const double rounded = std::round(60000000.0 / bpm); // halves away from zero
    const std::uint32_t value = std::min(base::saturating_cast<std::uint32_t>(rounded), kMaxTempoValue);
    return value == 0 ? 1 : value;
}

// The exponent of the nearest power of two, the form the meter event stores: 8 gives 3, 6 (log2
// about 2.58) also gives 3, and 0 counts as 1 and gives 0. The importer has the same upper limit
// of 5.
std::uint8_t denominator_power(std::uint32_t beat_type) {
    const double power = std::round(std::log2(static_cast<double>(std::max<std::uint32_t>(beat_type, 1))));
    return static_cast<std::uint8_t>(std::clamp(power, 0.0, 5.0));
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string> export_midi(const score::ScoreDocument& score) {
    std::vector<TimedEvent> events;
    events.reserve(2 + 3 * score.notes.size() + score.tempo_map.size());
    for (const score::TempoPoint& point : score::normalize_tempo_map(score.tempo_map)) {
        // tempo_value divides by the bpm, so only finite, positive values may reach it.
        if (!std::isfinite(point.bpm) || point.bpm <= 0) {
            continue;
        }
        const std::uint32_t value = tempo_value(point.bpm);
        // Highest byte first: 500000 is 0x07A120 and becomes 07 A1 20.
        std::string bytes{static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                          static_cast<char>(value)};
        events.push_back({point.tick, smf::Event::meta_event(0, smf::meta::kTempo, std::move(bytes))});
    }
    const std::uint32_t beats = score.time_beats == 0 ? 1 : score.time_beats;
    std::string meter{static_cast<char>(beats & 0xFF),
                      static_cast<char>(denominator_power(score.time_beat_type)), 24, 8};
    events.push_back({0, smf::Event::meta_event(0, smf::meta::kTimeSignature, std::move(meter))});
    for (const score::Note& note : score.notes) {
        const std::uint8_t channel = std::min<std::uint8_t>(note.channel.value, 15);
        const std::uint8_t key = std::min<std::uint8_t>(note.midi, 127);
        events.push_back({note.start_tick, smf::Event::note_on(0, channel, key, kVelocity)});
        events.push_back({note.end_tick, smf::Event::note_off(0, channel, key, 0)});
        if (note.lyric) {
            events.push_back({note.start_tick, smf::Event::meta_event(0, smf::meta::kLyric, *note.lyric)});
        }
    }
    // Stability decides the order at equal ticks: a note end pushed before the next note's start
    // stays before it, so a repeated key is released before it sounds again.
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.tick < b.tick; });

    std::vector<smf::Track> tracks(1);
    smf::Track& track = tracks.front();
    track.reserve(events.size() + 1);
    std::uint32_t previous = 0;
    for (TimedEvent& timed : events) {
        // Events store the distance from the one before: ticks 0, 480, 480, 960 become 0, 480, 0,
        // 480.
        timed.event.delta = timed.tick >= previous ? timed.tick - previous : 0;
        previous = timed.tick;
        track.push_back(std::move(timed.event));
    }
    track.push_back(smf::Event::meta_event(0, smf::meta::kEndOfTrack, {}));
    // The limit keeps the top bit clear, which in a MIDI header would mean SMPTE timing.
    const auto division = static_cast<std::uint16_t>(std::min<std::uint32_t>(score.ppq, kMaxDivision));
    return smf::write(smf::Format::SingleTrack, division, tracks);
}

} // namespace editor::im_export
