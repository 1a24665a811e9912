// Reading a Standard MIDI File into a new score.

#include "base/numeric.h"
#include "base/unicode.h"
#include "base/white_space.h"
#include "editor/im_export/finish_import.h"
#include "editor/im_export/midi/midi_adapter.h"
#include "editor/im_export/midi/smf.h"
#include "editor/phoneme/gaps.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <tuple>

namespace editor::im_export {

namespace {

using score::ScoreDocument;
using score::TempoPoint;

// Text tokens of this many characters or more are not taken as lyrics.
constexpr std::size_t kTextTokenLimit = 25;

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        pos += base::decode_utf8(text, pos).length;
    }
    return count;
}

// The occupied time of one voice channel as merged blocks, start -> end. It
// places notes exactly as ScoreDocument::add_note_on_channel fits them into
// the channel's free time (the start pushed past every chain of notes that
// covers it, the end cut at the next note), in logarithmic time, so that the
// score is sorted once at the end instead of after every note.
class ChannelTime {
public:
    std::optional<score::TickInterval> fit(std::uint32_t start, std::uint32_t end) {
        // Notes mostly come in time order: a start at or past the last
        // block's start meets no block after it.
        if (const auto last = last_block(); !last || last->start <= start) {
            const std::uint32_t a = last ? std::max(start, *last->end) : start;
            if (a >= end) {
                return std::nullopt;
            }
            return score::TickInterval{a, end};
        }
        spill();
        std::uint32_t a = start;
        auto next = blocks_.upper_bound(a);
        if (next != blocks_.begin()) {
            auto covering = std::prev(next);
            a = std::max(a, covering->second); // covering->first <= a
        }
        if (a >= end) {
            return std::nullopt;
        }
        // Blocks never touch, so the next one starts after the pushed start.
        next = blocks_.upper_bound(a);
        const std::uint32_t b = next == blocks_.end() ? end : std::min(end, next->first);
        return score::TickInterval{a, b};
    }

    void occupy(std::uint32_t start, std::uint32_t end) {
        // Past the last block's start: only that block can join.
        if (const auto last = last_block(); !last || last->start < start) {
            if (last && *last->end >= start) {
                *last->end = std::max(*last->end, end);
            } else if (spilled_) {
                blocks_.emplace_hint(blocks_.end(), start, end);
            } else {
                in_order_.emplace_back(start, end);
            }
            return;
        }
        spill();
        auto next = blocks_.lower_bound(start);
        if (next != blocks_.begin()) {
            auto before = std::prev(next);
            if (before->second >= start) { // touches: extend it
                start = before->first;
                end = std::max(end, before->second);
                blocks_.erase(before);
            }
        }
        next = blocks_.lower_bound(start);
        while (next != blocks_.end() && next->first <= end) {
            end = std::max(end, next->second);
            next = blocks_.erase(next);
        }
        blocks_.emplace(start, end);
    }

private:
    struct LastBlock {
        std::uint32_t start;
        std::uint32_t* end;
    };

    std::optional<LastBlock> last_block() {
        if (!spilled_) {
            if (in_order_.empty()) {
                return std::nullopt;
            }
            return LastBlock{in_order_.back().first, &in_order_.back().second};
        }
        if (blocks_.empty()) {
            return std::nullopt;
        }
        return LastBlock{std::prev(blocks_.end())->first, &std::prev(blocks_.end())->second};
    }

    // Moves the blocks into the map for good, once a note comes before the
    // last block.
    void spill() {
        if (spilled_) {
            return;
        }
        for (const auto& [start, end] : in_order_) {
            blocks_.emplace_hint(blocks_.end(), start, end);
        }
        in_order_ = {};
        spilled_ = true;
    }

    // start -> end while every block has come after the ones before it: a
    // list appended to, with no allocation per block.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> in_order_;
    std::map<std::uint32_t, std::uint32_t> blocks_; // start -> end, once spilled
    bool spilled_ = false;
};

// Places notes the way add_note_on_channel does, one after the other, but
// keeps them as small records and builds the score's notes once, already in
// note order, so that no large note is moved by sorting.
class NotePlacer {
public:
    void add(std::uint32_t start, std::uint32_t end, std::uint8_t key, std::uint8_t channel) {
        const std::uint32_t wanted_end = std::max(end, base::saturating_add<std::uint32_t>(start, 1));
        ChannelTime& time = channels_[channel & 0x0F];
        const auto fit = time.fit(start, wanted_end);
        if (!fit) {
            return;
        }
        time.occupy(fit->first, fit->second);
        placed_.push_back({fit->first, fit->second, std::min<std::uint8_t>(key, 127),
                           static_cast<std::uint8_t>(channel & 0x0F)});
    }

    // Gives the notes their ids in the order they were placed and the lyric
    // tokens they take, and appends them to the score in note order.
    void finish(ScoreDocument& score, std::vector<TimedToken>& tokens) {
        // Placement order is id order, so the index stands in for the id.
        // Notes go to their channels first, each channel's in placement
        // order, which is mostly time order already.
        std::array<std::vector<std::size_t>, score::kChannelCount> channels;
        for (std::size_t i = 0; i < placed_.size(); ++i) {
            channels[placed_[i].channel].push_back(i);
        }
        std::vector<std::size_t> order;
        order.reserve(placed_.size());
        const auto before = [&](std::size_t a, std::size_t b) {
            return std::tie(placed_[a].start, placed_[a].key, a) <
                   std::tie(placed_[b].start, placed_[b].key, b);
        };
        for (std::vector<std::size_t>& channel : channels) {
            if (!std::is_sorted(channel.begin(), channel.end(), before)) {
                std::sort(channel.begin(), channel.end(), before);
            }
            order.insert(order.end(), channel.begin(), channel.end());
        }
        const std::uint64_t first_id = score.next_id;
        score.next_id = base::saturating_add<std::uint64_t>(first_id, placed_.size());
        std::vector<LyricSlot> slots;
        slots.reserve(order.size());
        for (std::size_t i : order) {
            slots.push_back({placed_[i].start, placed_[i].end, score::MidiChannel{placed_[i].channel},
                             placed_[i].key, score::NoteId{first_id + i}});
        }
        // The lyrics are placed on these small records, before the large
        // notes exist.
        const std::vector<std::size_t> lyric =
            tokens.empty() ? std::vector<std::size_t>(slots.size()) : place_lyrics(slots, tokens);
        score.notes.reserve(score.notes.size() + slots.size());
        for (std::size_t k = 0; k < slots.size(); ++k) {
            score::Note& note = score.notes.emplace_back();
            note.id = slots[k].id;
            note.start_tick = slots[k].start_tick;
            note.end_tick = slots[k].end_tick;
            note.midi = slots[k].midi;
            note.channel = slots[k].channel;
            if (lyric[k] < tokens.size()) {
                note.lyric = std::move(tokens[lyric[k]].second);
            }
        }
        placed_.clear();
    }

private:
    struct Placed {
        std::uint32_t start;
        std::uint32_t end;
        std::uint8_t key;
        std::uint8_t channel;
    };
    std::array<ChannelTime, score::kChannelCount> channels_;
    std::vector<Placed> placed_;
};

struct Meter {
    std::uint32_t beats = 4;
    std::uint32_t beat_type = 4;
};

void scan_tempo_and_meter(const smf::Track& track, std::vector<TempoPoint>& tempo, Meter& meter) {
    std::uint32_t tick = 0;
    for (const smf::Event& event : track) {
        tick = base::saturating_add(tick, event.delta);
        if (event.kind != smf::EventKind::Meta) {
            continue;
        }
        if (event.status == smf::meta::kTempo) {
            const std::uint32_t value = smf::tempo_value(event);
            if (value != 0) {
                tempo.push_back({tick, 60000000.0 / value});
            }
        } else if (event.status == smf::meta::kTimeSignature && event.bytes.size() >= 2) {
            const auto numerator = static_cast<std::uint8_t>(event.bytes[0]);
            const auto power = std::min<std::uint8_t>(static_cast<std::uint8_t>(event.bytes[1]), 5);
            meter.beats = numerator == 0 ? 1 : numerator;
            meter.beat_type = 1u << power;
        }
    }
}

// The first track, by its index in the file, whose events run past the last
// tick a score can hold; none when every event fits.
std::optional<std::size_t> track_past_last_tick(const smf::File& file) {
    for (std::size_t index = 0; index < file.tracks.size(); ++index) {
        std::uint64_t tick = 0;
        for (const smf::Event& event : file.tracks[index]) {
            tick += event.delta;
            if (tick > std::numeric_limits<std::uint32_t>::max()) {
                return index;
            }
        }
    }
    return std::nullopt;
}

std::string reader_message(const smf::ReadError& error) {
    return fmt::format("{} midi: {}", error.kind == smf::ReadError::Kind::Invalid ? "invalid" : "malformed",
                       error.description);
}

} // namespace

std::expected<ScoreDocument, std::string> import_midi_with_auto_slur(std::span<const std::uint8_t> bytes,
                                                                     bool auto_slur) {
    auto file = smf::read(bytes);
    if (!file) {
        return std::unexpected(reader_message(file.error()));
    }
    if (file->header.timing.timecode) {
        return std::unexpected(std::string("SMPTE MIDI timing is not supported"));
    }
    // Held at the last tick, later notes would land on one another there and
    // be dropped without a word.
    if (const auto track = track_past_last_tick(*file)) {
        return std::unexpected(fmt::format("MIDI ticks past {} are not supported (track {})",
                                           std::numeric_limits<std::uint32_t>::max(), *track));
    }
    ScoreDocument score;
    score.ppq = std::max<std::uint32_t>(file->header.timing.ticks_per_quarter, 1);

    std::vector<TempoPoint> tempo;
    Meter meter;
    if (file->header.format == smf::Format::ParallelTracks && !file->tracks.empty()) {
        scan_tempo_and_meter(file->tracks.front(), tempo, meter);
        if (tempo.empty()) {
            for (const smf::Track& track : file->tracks) {
                scan_tempo_and_meter(track, tempo, meter);
            }
        }
    } else {
        for (const smf::Track& track : file->tracks) {
            scan_tempo_and_meter(track, tempo, meter);
        }
    }
    score.time_beats = meter.beats;
    score.time_beat_type = meter.beat_type;

    std::vector<TimedToken> lyric_tokens;
    std::vector<TimedToken> text_tokens;
    bool named = false;
    NotePlacer placer;
    // Start ticks of the sounding notes of one track by channel * 128 + key.
    std::array<std::optional<std::uint32_t>, score::kChannelCount * 128> sounding;
    for (const smf::Track& track : file->tracks) {
        sounding.fill(std::nullopt);
        std::uint32_t tick = 0;
        for (const smf::Event& event : track) {
            tick = base::saturating_add(tick, event.delta);
            switch (event.kind) {
            case smf::EventKind::NoteOn:
                sounding[event.channel() * 128u + event.data1] = tick;
                break;
            case smf::EventKind::NoteOff: {
                std::optional<std::uint32_t>& entry = sounding[event.channel() * 128u + event.data1];
                if (!entry) {
                    break;
                }
                const std::uint32_t start = *entry;
                entry.reset();
                if (tick > start) {
                    placer.add(start, tick, event.data1, event.channel());
                }
                break;
            }
            case smf::EventKind::Meta:
                if (event.status == smf::meta::kLyric) {
                    if (auto token = normalize_lyric_token(event.bytes)) {
                        lyric_tokens.emplace_back(tick, std::move(*token));
                    }
                } else if (event.status == smf::meta::kText) {
                    if (auto token = normalize_lyric_token(event.bytes);
                        token && character_count(*token) < kTextTokenLimit) {
                        text_tokens.emplace_back(tick, std::move(*token));
                    }
                } else if (event.status == smf::meta::kTrackName && !named) {
                    if (auto text = decode_midi_text(event.bytes)) {
                        const std::string_view name = base::trim_white_space(*text);
                        if (!name.empty()) {
                            score.name = std::string(name);
                            named = true;
                        }
                    }
                }
                break;
            default:
                break;
            }
        }
    }

    // The placer gives the notes in score order already.
    placer.finish(score, lyric_tokens.empty() ? text_tokens : lyric_tokens);
    score.replace_tempo_map(tempo.empty() ? score::default_tempo_map() : std::move(tempo));
    const std::uint32_t threshold = phoneme::import_snap_threshold(score.ppq);
    phoneme::snap_vanishing_bar_margins(score, threshold);
    phoneme::snap_vanishing_note_gaps(score, threshold);
    if (auto_slur) {
        infer_melisma_slurs(score);
    }
    return score;
}

} // namespace editor::im_export
