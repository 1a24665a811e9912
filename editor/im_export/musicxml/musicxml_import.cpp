// The note pass of the MusicXML import: reads the document unrolled into
// playback order and builds notes, lyrics, slur marks, articulations,
// dynamics, tempo points, meter and title.

#include "editor/im_export/finish_import.h"
#include "editor/im_export/musicxml/musicxml_adapter.h"
#include "editor/im_export/musicxml/musicxml_text.h"
#include "editor/im_export/musicxml/playback_order.h"
#include "editor/im_export/musicxml/xml_reader.h"

#include "base/numeric.h"
#include "base/white_space.h"

#include <array>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <map>
#include <set>

namespace editor::im_export {

namespace {

using xml::XmlEvent;
using xml::XmlEventKind;

// The note between the start and the end tag of a `note` element.
struct XmlNote {
    std::optional<std::string> lyric_text;
    std::optional<std::string> voice;
    std::optional<std::string> tie;
    std::optional<std::string> slur;
    std::optional<std::string> dynamic;
    std::optional<std::string> syllabic;
    // Stays empty when no readable duration is given; complete_note then takes one divisions_ unit
    // as the length.
    std::optional<std::uint32_t> duration;
    std::optional<char> step;
    bool rest = false;
    bool chord = false;
    bool breath = false;
    bool accent = false;
    bool staccato = false;
    bool unpitched = false;
    std::int8_t alter = 0;
    std::int8_t octave = 0;

    // Step base plus alter plus twelve per octave, within 0..127; values
    // below 1 become 0.
    std::uint8_t midi() const {
        // Each base is the key number of that step in octave 0, with C at 12, so a missing or
        // unknown step counts as C.
        std::int16_t base = 12;
        switch (step.value_or('\0')) {
        case 'A':
            base = 21;
            break;
        case 'B':
            base = 23;
            break;
        case 'C':
            base = 12;
            break;
        case 'D':
            base = 14;
            break;
        case 'E':
            base = 16;
            break;
        case 'F':
            base = 17;
            break;
        case 'G':
            base = 19;
            break;
        default:
            break;
        }
        // F sharp in octave 4 gives 17 + 1 + 48 = 66. The sum is built in 16 bits because an 8-bit
        // octave times twelve can leave the range of a byte; the clamping comes after it.
        const std::int16_t value = static_cast<std::int16_t>(base + alter + 12 * octave);
        if (value < 1) {
            return 0;
        }
        return static_cast<std::uint8_t>(std::min<std::int16_t>(value, 127));
    }
};

// The occupied ticks of one voice channel as merged intervals (touching ones
// joined). Placing notes one by one against it gives the places
// ScoreDocument::add_note_on_channel gives, without re-sorting the whole note
// list for every note.
class ChannelSpace {
public:
    // Trims the wanted range to the first free stretch at or after its start and marks that taken.
    // A note keeps its later part when an earlier interval covers its beginning, and ends early
    // when another interval begins before its end. With [0, 480) taken, a request for 240 to 720
    // yields [480, 720). Returns nothing when no tick is left. An end at or before the start is
    // first raised to one tick.
    std::optional<score::TickInterval> place(std::uint32_t start, std::uint32_t end) {
        const std::uint32_t wanted_end = std::max(end, base::saturating_add<std::uint32_t>(start, 1));
        if (wanted_end <= start) {
            return std::nullopt;
        }
        std::uint32_t a = start;
        auto next = taken_.upper_bound(a);
        if (next != taken_.begin()) {
            // The interval before next begins at or before start, so it alone can cover start; its
            // end is the earliest free tick.
            a = std::max(a, std::prev(next)->second);
        }
        if (a >= wanted_end) {
            return std::nullopt;
        }
        // Since touching intervals are joined, the one before next ends below next->first, so a is
        // below b here and the result is never empty.
        const std::uint32_t b = next == taken_.end() ? wanted_end : std::min(wanted_end, next->first);
        take(a, b, next);
        return score::TickInterval{a, b};
    }

private:
    // Marks [a, b) taken, joining the intervals it touches. Notes mostly
    // follow the one before them, which only moves an end.
    void take(std::uint32_t a, std::uint32_t b, std::map<std::uint32_t, std::uint32_t>::iterator next) {
        // With [0, 480) and [960, 1440) taken, taking [480, 960) touches both sides: the first
        // interval is stretched to 1440 and the second erased. Leaving them apart would break the
        // rule that place relies on.
        const bool joins_next = next != taken_.end() && next->first == b;
        if (next != taken_.begin() && std::prev(next)->second == a) {
            auto previous = std::prev(next);
            previous->second = joins_next ? next->second : b;
            if (joins_next) {
                taken_.erase(next);
            }
            return;
        }
        const std::uint32_t end = joins_next ? next->second : b;
        if (joins_next) {
            // erase returns the following position, which is still a correct hint for the
            // insertion; the old iterator would be invalid.
            next = taken_.erase(next);
        }
        taken_.emplace_hint(next, a, end);
    }

    // Start tick to end tick, end exclusive. The intervals are disjoint with at least one free
    // tick between neighbours.
    std::map<std::uint32_t, std::uint32_t> taken_;
};

std::optional<std::uint32_t> read_u32(std::string_view text) {
    return base::parse_integer<std::uint32_t>(text);
}

// A decimal floating-point number, the whole text (an optional "+" first).
std::optional<double> read_double(std::string_view text) {
    // std::from_chars takes a minus sign but no plus sign, so the plus is removed by hand. A
    // second sign is refused here, or "+-5" would be read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

bool is_dynamics_mark(std::string_view name) {
    return name == "f" || name == "p" || name == "mf" || name == "mp" || name == "ff" || name == "pp" ||
           name == "fff" || name == "ppp";
}

bool is_unsupported_notation(std::string_view name) {
    return name == "grace" || name == "tuplet" || name == "harmony" || name == "ornaments" ||
           name == "figured-bass";
}

// Converts to 480 ticks per quarter, rounding to the nearest: half the divisor is added before the
// division. Tick 1 at 7 divisions gives (480 + 3) / 7 = 69. The product needs 64 bits, and
// divisions must not be zero, which on_text ensures by raising it to at least 1.
std::uint32_t rescale(std::uint32_t tick, std::uint32_t divisions) {
    const std::uint64_t scaled = (std::uint64_t{tick} * 480 + divisions / 2) / divisions;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(scaled, UINT32_MAX));
}

// The number of `note` start and empty-element tags, an upper bound of the
// notes a text holds.
std::size_t count_note_tags(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("<note"); at != std::string_view::npos; at = text.find("<note", at + 5)) {
        // The character after the name separates `note` from longer names such as `notehead` or
        // `notations`. A text that ends right after "<note" is not counted.
        const char after = at + 5 < text.size() ? text[at + 5] : '\0';
        count +=
            after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\n' || after == '\r';
    }
    return count;
}

// Consumes the unrolled document as a stream of XML events. Text fills either the open note or the
// score's own settings, and the end tag of a note places it at cursor_, the running time position
// within the part. Ticks stay in the file's own divisions until finish converts them.
class NotePass {
public:
    explicit NotePass(const PlaybackPlan& plan) : plan_(plan) {}

    // Room for the notes up front: each reallocation would move them all.
    void reserve_notes(std::size_t count) { score_.notes.reserve(count); }

    // Good for one call per object: finish moves the score and the warnings out. A reader error
    // discards everything built so far.
    std::expected<MusicXmlImport, IoError> run(std::string_view text) {
        xml::XmlReader reader(text);
        for (;;) {
            auto event = reader.next();
            if (!event) {
                return std::unexpected(IoError::failed(std::move(event.error())));
            }
            switch (event->kind) {
            case XmlEventKind::Start:
                on_start(*event);
                break;
            case XmlEventKind::Empty:
                on_empty(*event);
                break;
            case XmlEventKind::Text:
                on_text(event->text);
                break;
            case XmlEventKind::End:
                on_end(event->name);
                break;
            case XmlEventKind::EndOfInput:
                return finish();
            }
        }
    }

private:
    void warn_once(std::string_view name) {
        if (warned_.insert(std::string(name)).second) {
            warnings_.push_back({"unsupported-notation",
                                 fmt::format("MusicXML `{}` notation is not represented in Velmora", name)});
        }
    }

    // Tells whether the sound applies to the current pass. No `time-only` means it applies to any
    // pass; "1, 3" matches on pass 1 or 3, and pieces that are not numbers are passed over. Needs
    // pass_ set by the enclosing measure's start tag.
    bool time_only_matches(const XmlEvent& event) const {
        const auto time_only = xml::attribute(event, "time-only");
        if (!time_only) {
            return true;
        }
        std::string_view rest = *time_only;
        for (;;) {
            const std::size_t comma = rest.find(',');
            if (auto n = read_u32(base::trim_white_space(rest.substr(0, comma))); n && *n == pass_) {
                return true;
            }
            if (comma == std::string_view::npos) {
                return false;
            }
            rest.remove_prefix(comma + 1);
        }
    }

    void on_sound(const XmlEvent& event) {
        if (!time_only_matches(event)) {
            return;
        }
        if (auto tempo = xml::attribute(event, "tempo")) {
            // std::from_chars also accepts "inf" and "nan", so a successful parse alone does not
            // prove a usable tempo. The point is stored at cursor_, hence in file divisions like
            // the notes.
            if (auto bpm = read_double(*tempo); bpm && std::isfinite(*bpm) && *bpm > 0) {
                tempos_.push_back({cursor_, *bpm});
            }
        }
    }

    void on_mark_type(const XmlEvent& event, std::optional<std::string>& field) {
        field = std::string(xml::attribute(event, "type").value_or(""));
    }

    void on_start(const XmlEvent& event) {
        const std::string_view name = event.name;
        current_ = name;
        if (name == "note") {
            note_.emplace();
        } else if (name == "part") {
            // The first part becomes 0 and later ones count up, stopping at 255. The index is half
            // of the channel key, so voice "1" of two parts does not share a map entry.
            part_index_ = part_index_ ? static_cast<std::uint8_t>(std::min(*part_index_ + 1, 255)) : 0;
            cursor_ = 0;
            measure_counter_ = 0;
        } else if (name == "measure") {
            // The text is already unrolled, so the running measure number indexes the plan
            // directly, and a repeated measure finds the pass it is played on. Past the plan's end
            // the pass falls back to 1.
            pass_ = measure_counter_ < plan_.size() ? plan_[measure_counter_].pass : 1;
        } else if (name == "lyric") {
            in_lyric_ = true;
        } else if (name == "sound") {
            on_sound(event);
        } else if (name == "backup") {
            in_backup_ = true;
        } else if (name == "forward") {
            in_forward_ = true;
        } else if (is_unsupported_notation(name)) {
            // Tested ahead of the note branch because some of these elements, such as `harmony`,
            // stand outside notes and should warn as well.
            warn_once(name);
        } else if (note_) {
            if (name == "tie") {
                on_mark_type(event, note_->tie);
            } else if (name == "slur") {
                on_mark_type(event, note_->slur);
            } else if (name == "rest") {
                note_->rest = true;
            } else if (name == "unpitched") {
                note_->unpitched = true;
            }
        }
    }

    void on_empty(const XmlEvent& event) {
        const std::string_view name = event.name;
        if (name == "sound") {
            on_sound(event);
            return;
        }
        if (is_unsupported_notation(name)) {
            warn_once(name);
            return;
        }
        // The marks below belong to a note. A dynamics mark outside a `note` element is therefore
        // not taken up.
        if (!note_) {
            return;
        }
        if (is_dynamics_mark(name)) {
            note_->dynamic = std::string(name);
        } else if (name == "tie") {
            on_mark_type(event, note_->tie);
        } else if (name == "slur") {
            on_mark_type(event, note_->slur);
        } else if (name == "rest") {
            note_->rest = true;
        } else if (name == "unpitched") {
            note_->unpitched = true;
        } else if (name == "chord") {
            note_->chord = true;
        } else if (name == "accent") {
            note_->accent = true;
        } else if (name == "staccato") {
            note_->staccato = true;
        } else if (name == "breath-mark") {
            note_->breath = true;
        }
    }

    void on_text(std::string_view text) {
        // Handled before the other note fields, and only inside `lyric`. A later text of the same
        // note replaces the earlier one.
        if (in_lyric_ && current_ == "text") {
            if (note_) {
                note_->lyric_text = std::string(text);
            }
            return;
        }
        if (note_) {
            if (current_ == "step") {
                note_->step = text.empty() ? std::nullopt : std::optional<char>(text[0]);
            } else if (current_ == "alter") {
                // Text that does not parse as a small integer counts as no alteration; an
                // unreadable octave below falls back to 4.
                note_->alter = base::parse_integer<std::int8_t>(text).value_or(0);
            } else if (current_ == "voice") {
                note_->voice = std::string(text);
            } else if (current_ == "octave") {
                note_->octave = base::parse_integer<std::int8_t>(text).value_or(4);
            } else if (current_ == "duration") {
                note_->duration = read_u32(text);
            } else if (current_ == "syllabic") {
                note_->syllabic = std::string(text);
            }
            return;
        }
        if (current_ == "beats") {
            // Unreadable text keeps the value already set, and zero is raised to 1. The beat type
            // and the divisions follow the same rule.
            score_.time_beats = std::max<std::uint32_t>(read_u32(text).value_or(score_.time_beats), 1);
        } else if (current_ == "beat-type") {
            score_.time_beat_type =
                std::max<std::uint32_t>(read_u32(text).value_or(score_.time_beat_type), 1);
        } else if (current_ == "divisions") {
            divisions_ = std::max<std::uint32_t>(read_u32(text).value_or(divisions_), 1);
            // The first value read is the unit finish converts from. When the document never gives
            // one, nothing is converted, as the default of 480 is already the target resolution.
            if (!first_divisions_) {
                first_divisions_ = divisions_;
            }
        } else if (current_ == "work-title") {
            score_.name = std::string(text);
        } else if (current_ == "duration") {
            // Reached only outside a note, so this is the length of a backup or forward. It is
            // kept until the end tag, where the cursor moves.
            if (in_backup_) {
                if (auto n = read_u32(text)) {
                    backup_length_ = n;
                }
            } else if (in_forward_) {
                if (auto n = read_u32(text)) {
                    forward_length_ = n;
                }
            }
        }
    }

    void on_end(std::string_view name) {
        if (name == "note") {
            if (note_) {
                complete_note(*note_);
                note_.reset();
            }
        } else if (name == "lyric") {
            in_lyric_ = false;
        } else if (name == "backup") {
            if (backup_length_) {
                // A backup longer than the time passed stops at 0 instead of wrapping to a huge
                // tick. With the cursor at 960, a backup of 1200 leads to 0.
                cursor_ = base::saturating_sub(cursor_, *backup_length_);
            }
            backup_length_.reset();
            in_backup_ = false;
        } else if (name == "forward") {
            if (forward_length_) {
                cursor_ = base::saturating_add(cursor_, *forward_length_);
            }
            forward_length_.reset();
            in_forward_ = false;
        } else if (name == "measure") {
            ++measure_counter_;
        }
    }

    // Hands out 0 to 15 in turn and then 15 again and again, so later voices and chord notes share
    // that channel and compete for its free ticks.
    std::uint8_t take_next_channel() {
        const std::uint8_t channel = std::min<std::uint8_t>(next_channel_, 15);
        next_channel_ = std::min<std::uint8_t>(static_cast<std::uint8_t>(next_channel_ + 1), 15);
        return channel;
    }

    void complete_note(const XmlNote& n) {
        // At least one tick, so a zero duration still gives a note some length and moves the
        // cursor.
        const std::uint32_t d = std::max<std::uint32_t>(n.duration.value_or(divisions_), 1);
        // A chord note sounds with the note before it, whose length has already moved the cursor
        // on; the remembered start brings it back to the same tick.
        const std::uint32_t start = n.chord ? previous_start_ : cursor_;
        previous_start_ = start;
        if (!n.rest && !n.unpitched) {
            // A part and voice pair gets its channel at its first pitched note and keeps it. A
            // note without a voice counts as voice "1".
            auto key = std::make_pair(part_index_.value_or(0), n.voice.value_or("1"));
            auto found = channel_map_.find(key);
            if (found == channel_map_.end()) {
                found = channel_map_.emplace(std::move(key), take_next_channel()).first;
            }
            std::uint8_t channel = found->second;
            // Two notes cannot overlap within one ChannelSpace, so a chord note gets a channel of
            // its own. In a fresh score a triad lands on channels 0, 1 and 2. The voice's entry in
            // the map is left alone, and its next plain note returns to channel 0.
            if (n.chord) {
                channel = take_next_channel();
                warnings_.push_back(
                    {"chord-channel-split", "MusicXML chord note mapped to a separate Velmora channel"});
            }
            add_note(n, start, base::saturating_add(start, d), channel);
        } else if (n.unpitched) {
            warnings_.push_back(
                {"unpitched-note-filtered", "MusicXML unpitched note was not imported into the vocal score"});
        }
        // Rests and unpitched notes advance the time as well, or what follows them would come too
        // early. Chord notes do not, as their time has been counted already.
        if (!n.chord) {
            cursor_ = base::saturating_add(cursor_, d);
        }
    }

    void add_note(const XmlNote& n, std::uint32_t start, std::uint32_t end, std::uint8_t channel) {
        // Done before an id is allocated, so a note that finds no room is dropped without using
        // one up.
        const auto place = spaces_[channel].place(start, end);
        if (!place) {
            return;
        }
        const auto id = score_.allocate_note_id();
        if (!id) {
            return;
        }
        score::Note note;
        note.id = *id;
        note.start_tick = place->first;
        note.end_tick = place->second;
        note.midi = n.midi();
        note.channel = score::MidiChannel{channel};
        // Inside or at the end of a word, a note whose text is no vocal lyric gets "-" in its
        // place. Any other note keeps its text as read, or none.
        const bool continues = n.syllabic == "middle" || n.syllabic == "end";
        note.lyric =
            continues && !is_vocal_lyric(n.lyric_text) ? std::optional<std::string>("-") : n.lyric_text;
        // An explicit slur outranks a tie. A mark that is neither "start" nor "stop" leaves the
        // choice to the syllable position, where "begin" opens the slur and "end" closes it.
        const std::optional<std::string>& mark = n.slur ? n.slur : n.tie;
        if (mark == "start") {
            note.slur = score::SlurEdge::Start;
        } else if (mark == "stop") {
            note.slur = score::SlurEdge::Stop;
        } else if (n.syllabic == "begin") {
            note.slur = score::SlurEdge::Start;
        } else if (n.syllabic == "end") {
            note.slur = score::SlurEdge::Stop;
        }
        note.breath = n.breath;
        note.accent = n.accent;
        note.staccato = n.staccato;
        note.dynamic = n.dynamic;
        score_.notes.push_back(std::move(note));
    }

    // Converts the ticks, hands over the tempo points and sorts. The tempo points must be
    // converted before they are moved into the score.
    MusicXmlImport finish() {
        if (first_divisions_ && *first_divisions_ != 480) {
            const std::uint32_t fd = *first_divisions_;
            for (score::Note& note : score_.notes) {
                // Both ends go through the same rounding, so notes that shared a boundary tick
                // before still share it afterwards.
                note.start_tick = rescale(note.start_tick, fd);
                note.end_tick = rescale(note.end_tick, fd);
            }
            for (score::TempoPoint& point : tempos_) {
                point.tick = rescale(point.tick, fd);
            }
        }
        score_.ppq = 480;
        if (!tempos_.empty()) {
            score_.replace_tempo_map(std::move(tempos_));
        }
        // Notes arrive in document order: a backup or a new part returns to earlier ticks, so the
        // list is not in time order until here.
        score_.sort_notes();
        if (score_.notes.empty()) {
            warnings_.push_back({"empty-score", "MusicXML contained no pitched notes"});
        }
        return {std::move(score_), std::move(warnings_)};
    }

    // Held by reference; the plan must outlive this object.
    const PlaybackPlan& plan_;
    score::ScoreDocument score_;
    std::vector<IoWarning> warnings_;
    std::set<std::string> warned_;
    std::optional<std::uint8_t> part_index_; // none before the first part
    std::uint32_t cursor_ = 0;
    std::uint32_t previous_start_ = 0;
    std::uint32_t divisions_ = 480;
    std::optional<std::uint32_t> first_divisions_;
    std::size_t measure_counter_ = 0;
    std::uint32_t pass_ = 1;
    bool in_lyric_ = false;
    bool in_backup_ = false;
    bool in_forward_ = false;
    std::optional<std::uint32_t> backup_length_;
    std::optional<std::uint32_t> forward_length_;
    std::string_view current_; // a view into the document being read
    std::optional<XmlNote> note_;
    std::map<std::pair<std::uint8_t, std::string>, std::uint8_t> channel_map_;
    std::uint8_t next_channel_ = 0;
    // Gathered from all parts, in file divisions until finish converts them.
    std::vector<score::TempoPoint> tempos_;
    std::array<ChannelSpace, score::kChannelCount> spaces_;
};

} // namespace

// Runs three stages: decode the bytes to UTF-8, unroll repeats and jumps, then build the notes.
// The first failure ends the import with its error.
std::expected<MusicXmlImport, IoError> import_musicxml(std::span<const std::uint8_t> bytes) {
    auto text = decode_musicxml_text(bytes);
    if (!text) {
        return std::unexpected(IoError::failed(std::move(text.error())));
    }
    auto expanded = unroll_in_playback_order(*text);
    if (!expanded) {
        return std::unexpected(std::move(expanded.error()));
    }
    // The pass refers to the plan and to the text, both owned by expanded, which lives until the
    // return.
    NotePass pass(expanded->plan);
    // Counted in the unrolled text, where repeated measures appear as often as they are played.
    pass.reserve_notes(count_note_tags(expanded->text));
    return pass.run(expanded->text);
}

} // namespace editor::im_export
