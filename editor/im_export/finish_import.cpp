/*
 * Applies the user's import choices to a converted score in a fixed order, adding a warning where
 * notes are dropped or values are cut or held. The order matters: unrolled lyrics decide which
 * notes continue a melisma, and the slurs and "-" marks set there decide which notes survive the
 * unvoiced filter. Voices are bound only after notes have moved to their final channel. The length
 * cuts and number bounds follow the options, so names taken from the options are covered too.
 */
#include "editor/im_export/finish_import.h"

#include "base/numeric.h"
#include "base/unicode.h"
#include "base/white_space.h"
#include "editor/held_numbers.h"
#include "editor/long_names.h"
#include "editor/score/loaded_numbers.h"
#include "editor/score/long_lyrics.h"
#include "editor/score/long_score_names.h"
#include "editor/score/note_order.h"

#include <algorithm>
#include <fmt/format.h>
#include <set>

namespace editor::im_export {

namespace {

using score::Note;
using score::ScoreDocument;

bool is_mark(const std::string& lyric) {
    return lyric == "+" || lyric == "-";
}

// Any other text makes a head, letters or not: "12" starts a melisma run just as "la" does.
bool is_head(const Note& note) {
    return note.lyric && !note.lyric->empty() && !is_mark(*note.lyric);
}

bool is_continuation(const Note& note) {
    return !is_head(note);
}

bool has_alphabetic(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const base::Utf8Step step = base::decode_utf8(text, pos);
        // An invalid sequence is stepped over, so one bad byte does not hide the letters after it.
        if (step.valid && base::is_alphabetic(step.code_point)) {
            return true;
        }
        pos += step.length;
    }
    return false;
}

// Keeps the notes `keep` accepts, in order; returns how many were dropped.
template <typename Keep> std::size_t keep_notes(ScoreDocument& score, Keep keep) {
    const std::size_t before = score.notes.size();
    std::erase_if(score.notes, [&](const Note& note) { return !keep(note); });
    return before - score.notes.size();
}

// Blank text counts as absent, so a plug-in id of spaces sets nothing in step 8.
std::optional<std::string> trimmed_value(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const std::string_view trimmed = base::trim_white_space(*text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

} // namespace

bool is_vocal_lyric(const std::optional<std::string>& lyric) {
    if (!lyric) {
        return false;
    }
    const std::string_view trimmed = base::trim_white_space(*lyric);
    if (trimmed.empty() || trimmed == "+" || trimmed == "-") {
        return false;
    }
    return has_alphabetic(trimmed);
}

void infer_melisma_slurs(ScoreDocument& score) {
    std::vector<Note>& notes = score.notes;
    // Each order holds indices into `notes`. Only slurs and lyrics are edited below, so the
    // indices stay valid.
    for (const std::vector<std::size_t>& order : score::channel_orders(notes)) {
        if (order.size() < 2) {
            continue;
        }
        std::size_t k = 0;
        while (k < order.size()) {
            // Continuations with no head before them are passed over and keep the slur they had.
            if (!is_head(notes[order[k]])) {
                ++k;
                continue;
            }
            // With "la" ending at tick 480, a note without lyric at 481 joins. If that one ends at
            // 960, the next must start by 961; one at 962 ends the run.
            std::size_t last = k; // last note of the run
            while (last + 1 < order.size()) {
                const Note& next = notes[order[last + 1]];
                // Saturating, because an end at the largest tick would otherwise wrap to 0 and put
                // the following note out of reach.
                const std::uint32_t reach =
                    base::saturating_add<std::uint32_t>(notes[order[last]].end_tick, 1);
                if (!is_continuation(next) || next.start_tick > reach) {
                    break;
                }
                ++last;
            }
            if (last == k) {
                // A head with no continuation keeps its earlier slur.
                ++k;
                continue;
            }
            notes[order[k]].slur = score::SlurEdge::Start;
            for (std::size_t j = k + 1; j <= last; ++j) {
                Note& note = notes[order[j]];
                // A run of four becomes Start, none, none, Stop, replacing slurs the adapter had
                // set.
                note.slur = j == last ? std::optional(score::SlurEdge::Stop) : std::nullopt;
                // Inner notes of a run carry no slur, so this mark is what keeps them through the
                // unvoiced filter.
                if (!note.lyric) {
                    note.lyric = "-";
                }
            }
            k = last + 1;
        }
    }
}

FinishedImport finish_import(ScoreDocument score, std::vector<IoWarning> warnings,
                             const ImportOptions& options, bool allow_unvoiced_filter,
                             bool allow_lyric_unroll) {
    // 1. Source channel.
    if (options.source_channel) {
        const score::MidiChannel source = *options.source_channel;
        // Warns only if a note was really dropped. Channels are stored from 0 and shown from 1.
        if (keep_notes(score, [&](const Note& note) { return note.channel == source; }) > 0) {
            warnings.push_back(
                {"channel-filtered", fmt::format("Imported only source MIDI channel {}", source.value + 1)});
        }
    }
    // 2. Lyric unrolling.
    if (allow_lyric_unroll && options.unroll_lyrics) {
        // Must come before the slurs: "~" would count as a head there, while "-" continues the
        // run.
        for (Note& note : score.notes) {
            if (note.lyric && (*note.lyric == "~" || *note.lyric == "_")) {
                note.lyric = "-";
            }
        }
    }
    // 3. Melisma slurs.
    if (options.auto_slur) {
        infer_melisma_slurs(score);
    }
    // 4. Unvoiced filter.
    if (allow_unvoiced_filter && options.filter_unvoiced) {
        // Besides sung text, a slur edge or a mark is enough to keep a note, so melismas are not
        // reduced to their first note.
        const std::size_t dropped = keep_notes(score, [](const Note& note) {
            return is_vocal_lyric(note.lyric) || note.slur.has_value() ||
                   (note.lyric && is_mark(*note.lyric));
        });
        if (dropped > 0) {
            warnings.push_back({"unvoiced-notes-filtered",
                                fmt::format("Filtered {} MusicXML note(s) without vocal text", dropped)});
        }
    }
    // 5. Destination and active channel.
    if (options.destination_channel) {
        for (Note& note : score.notes) {
            note.channel = *options.destination_channel;
        }
        score.active_channel = *options.destination_channel;
    } else if (!score.notes.empty()) {
        // The first note in stored order, since sorting comes last.
        score.active_channel = score.notes.front().channel;
    } else {
        score.active_channel = options.source_channel.value_or(score::MidiChannel{});
    }
    // 6. Voice binding.
    if (options.cast_id) {
        // Collected after the move, so with a destination channel only that one voice is bound.
        std::set<score::MidiChannel> with_notes;
        for (const Note& note : score.notes) {
            with_notes.insert(note.channel);
        }
        for (score::MidiChannel channel : with_notes) {
            score::VocalCast& cast = score.cast_mut(channel);
            cast.cast_id = *options.cast_id;
            if (options.cast_name) {
                cast.name = *options.cast_name;
            } else if (cast.name.size() > 4 && cast.name.starts_with("Cast ")) {
                // With no new name given, "Cast 3" is cleared, while a name without that beginning
                // stays.
                cast.name.clear();
            }
        }
    }
    // 7. Language.
    if (options.language) {
        for (score::MidiChannel channel : score.used_channels()) {
            score::VocalCast& cast = score.cast_mut(channel);
            cast.language = LanguageId::from(*options.language);
            cast.language_plugin_id.clear();
        }
    }
    // 8. Language plug-in: cleared everywhere, then set on the voices in use.
    const std::optional<std::string> plugin_id = trimmed_value(options.language_plugin_id);
    // Runs even when no plug-in was chosen, so ids that came with the score do not survive the
    // import.
    for (score::VocalCast& cast : score.casts) {
        cast.language_plugin_id.clear();
    }
    if (plugin_id) {
        for (score::MidiChannel channel : score.used_channels()) {
            score.cast_mut(channel).language_plugin_id = *plugin_id;
        }
    }
    // Lyrics too long to keep, cut to the longest the score holds, so that
    // nothing else of the file is lost.
    for (std::string& message : score::long_lyrics_messages(score::cut_long_lyrics(score))) {
        warnings.push_back({"long-lyrics-cut", std::move(message)});
    }
    // Names too long to keep (the score's, its voices', their languages and
    // packages), cut the same way.
    if (const std::size_t cut = score::cut_long_score_names(score); cut > 0) {
        warnings.push_back({"long-names-cut", long_names_notice(cut)});
    }
    // Numbers no control or render can take (a NaN, an infinity, a gain or
    // a pitch far out of range), held to their ranges.
    if (const std::size_t changed = score::bound_loaded_numbers(score); changed > 0) {
        warnings.push_back({"numbers-out-of-range", held_numbers_notice(changed)});
    }
    // 9. Note order.
    if (score.notes.size() >= 2) {
        // Can wait until here because the slur step works from its own channel orders.
        score.sort_notes();
    }
    return {std::move(score), std::move(warnings)};
}

} // namespace editor::im_export
