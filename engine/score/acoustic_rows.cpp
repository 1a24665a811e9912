/*
 * Turns timed engine rows into the rows the acoustic model reads, splitting a slurred phone
 * wherever its pitch may change. build_acoustic_rows pairs engine rows with labels by index and
 * with planned phones by id, then looks up the authored notes of the phone's slur chain. A row
 * without such notes passes through; the others are cut, and each piece takes the note at its
 * midpoint. Labels and rows grow in step, so an index means the same piece in both.
 * align_acoustic_labels finally moves the pieces into each phone's corrected time window.
 */
#include "engine/score/acoustic_rows.h"

#include "engine/score/phone_set.h"
#include "engine/score/slur_chains.h"
#include "logging/process_logging.h"

#include "base/numeric.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace engine::score {

namespace {

namespace lp = language_protocol;

constexpr std::string_view kTarget = "quillstone::score";

// Vowels of 300 ms or more are cut into parts of at least 150 ms, at most 3.
constexpr Ticks kLongVowel = 3'000'000;
// Ticks count 100 ns. This is half of kLongVowel, so the shortest long vowel already divides into
// 2 parts.
constexpr Ticks kVowelPart = 1'500'000;

// Compares whole names, case included, so an uppercase or longer phone name is no vowel here.
bool is_vowel(std::uint8_t phoneme) {
    const std::string_view name = phone_set_name(phoneme);
    return name == "a" || name == "e" || name == "i" || name == "o" || name == "u";
}

// Joins the shown values as "[a, b]", and an empty list gives "[]". The caller's show function
// does any quoting.
template <class T, class Show> std::string debug_list(const std::vector<T>& values, Show show) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += show(values[i]);
    }
    return out + "]";
}

// Converts each note's two ticks separately to 100 ns times and returns the spans in time order.
// The first note that fails ends the whole conversion.
std::expected<std::vector<AuthoredSpan>, Error> authored_spans(const lp::AuthoredTrack& track) {
    std::vector<AuthoredSpan> spans;
    spans.reserve(track.notes.size());
    for (const lp::AuthoredNote& note : track.notes) {
        auto start = authored_tick_to_100ns(track, note.startTick);
        if (!start) {
            return std::unexpected(std::move(start.error()));
        }
        auto end = authored_tick_to_100ns(track, note.endTick);
        if (!end) {
            return std::unexpected(std::move(end.error()));
        }
        // Tested on the converted times, because those are what the half-open span tests below
        // work with.
        if (*start >= *end) {
            return std::unexpected(
                invalid_timing(fmt::format("authored note {} has no positive duration", note.id)));
        }
        spans.push_back(AuthoredSpan{note.id, *start, *end, note.pitch});
    }
    // Ordered by start, then end; the stable sort leaves notes with equal times in track order, so
    // the result is repeatable.
    std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
        return std::pair(a.start, a.end) < std::pair(b.start, b.end);
    });
    return spans;
}

// The span a segment belongs to: the first kept span holding its midpoint,
// else the last one starting at or before it, else the first one.
const AuthoredSpan& segment_span(const std::vector<const AuthoredSpan*>& kept, Ticks midpoint) {
    // Spans are half-open: a midpoint exactly on the border of two touching notes belongs to the
    // later one.
    for (const AuthoredSpan* span : kept) {
        if (span->start <= midpoint && midpoint < span->end) {
            return *span;
        }
    }
    // Reached when the midpoint lies in no note. With notes 0..10 and 20..30, midpoint 15 takes
    // the first, which is held over the gap.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if ((*it)->start <= midpoint) {
            return **it;
        }
    }
    // Needs at least one kept span; the caller passes rows without any through before cutting.
    return *kept.front();
}

// The cut points of a slurred row: its ends, the starts of the later kept
// spans inside it and, for a long vowel, the boundaries of its thirds or
// halves. Sorted, without duplicates. Counts the vowel boundaries added.
std::expected<std::vector<Ticks>, Error> slur_cut_points(const std::vector<const AuthoredSpan*>& kept,
                                                         Ticks row_start, Ticks row_end, bool vowel,
                                                         std::size_t& synthetic_boundaries) {
    std::vector<Ticks> cuts = {row_start, row_end};
    // Starts at 1 because the first kept note makes no cut: any part of the row before it is sung
    // on that note anyway.
    for (std::size_t k = 1; k < kept.size(); ++k) {
        if (row_start < kept[k]->start && kept[k]->start < row_end) {
            cuts.push_back(kept[k]->start);
        }
    }
    // A single note uses the whole row as its window, even where the row reaches past the note.
    // With several notes each overlap with the row is divided by itself, so a short note beside a
    // long one stays whole.
    if (vowel) {
        std::vector<std::pair<Ticks, Ticks>> windows;
        if (kept.size() == 1) {
            windows.emplace_back(row_start, row_end);
        } else {
            for (const AuthoredSpan* span : kept) {
                const Ticks start = std::max(span->start, row_start);
                const Ticks end = std::min(span->end, row_end);
                if (start < end) {
                    windows.emplace_back(start, end);
                }
            }
        }
        for (const auto& [start, end] : windows) {
            const Ticks length = base::saturating_sub(end, start);
            if (length < kLongVowel) {
                continue;
            }
            // 4'000'000 / 1'500'000 gives 2 parts; 10'000'000 would give 6 and is capped at 3.
            const Ticks parts = std::min<Ticks>(length / kVowelPart, 3);
            for (Ticks k = 1; k < parts; ++k) {
                Ticks boundary = 0;
                // Multiplying before dividing keeps rounding errors from adding up: a window of
                // 10'000'000 in 3 parts is cut at 3'333'333 and 6'666'666 after its start.
                if (__builtin_add_overflow(start, base::saturating_mul(length, k) / parts, &boundary)) {
                    return std::unexpected(
                        Error{Error::ArithmeticOverflow{"adding experimental acoustic vowel boundary"}});
                }
                if (row_start < boundary && boundary < row_end) {
                    cuts.push_back(boundary);
                    // Counted before duplicates are removed, so a boundary that falls on another
                    // cut still counts.
                    ++synthetic_boundaries;
                }
            }
        }
    }
    // std::unique drops only neighbouring equals, so the sort must come first. Without this step
    // two equal cuts would make a piece of zero length.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

} // namespace

// Fails as a whole on the first bad row, note or timing and returns no partial result. Notes
// change only the rows that find spans in a slur chain.
std::expected<AcousticRows, Error> build_acoustic_rows(const lp::EngineScore& engine_score,
                                                       std::span<const lp::PlannedPhone> phones,
                                                       const lp::AuthoredTrack& authored_track,
                                                       std::span<const Label> labels) {
    const std::vector<lp::EngineRow>& engine_rows = engine_score.rows;
    // Rows and labels are matched by index from here on, so their counts must be equal before
    // labels[i] is read.
    if (engine_rows.size() != labels.size()) {
        return std::unexpected(invalid_timing("structured timing changed the Dravito row count"));
    }

    // The keys are views of the phones' own ids and the values point at the phones, so the
    // caller's span has to stay unchanged during the call.
    std::unordered_map<std::string_view, const lp::PlannedPhone*> planned;
    for (const lp::PlannedPhone& phone : phones) {
        planned[phone.id] = &phone; // a later phone with the same id wins
    }
    // Every reference is resolved before any output is built, which lets the main loop dereference
    // row_phones[i] without a check.
    std::vector<const lp::PlannedPhone*> row_phones;
    row_phones.reserve(engine_rows.size());
    for (const lp::EngineRow& row : engine_rows) {
        const auto found = planned.find(row.sourcePhoneId);
        if (found == planned.end()) {
            return std::unexpected(invalid_timing(
                fmt::format("engine row {} references missing phone {}", row.rowId, row.sourcePhoneId)));
        }
        row_phones.push_back(found->second);
    }

    auto spans = authored_spans(authored_track);
    if (!spans) {
        return std::unexpected(std::move(spans.error()));
    }
    const SlurChainMap chains = authored_slur_chain_ids(authored_track.notes);
    const ChainSpans chain_spans = spans_by_chain(*spans, chains);
    // Asked once, so that the lists for the messages below are built only when they will be
    // logged.
    const bool debug = logging::enabled(logging::Level::Debug, kTarget);

    AcousticRows out;
    for (std::size_t i = 0; i < engine_rows.size(); ++i) {
        const lp::EngineRow& row = engine_rows[i];
        const lp::PlannedPhone& phone = *row_phones[i];
        const Label& label = labels[i];

        // Holds pointers to spans, so the span tables built above must not change while the loop
        // runs.
        std::vector<const AuthoredSpan*> kept;
        if (!chains.empty()) {
            const auto chain = chains.find(phone.ownerId);
            // An owner outside every chain and a chain without spans both end up as
            // chain_spans.end(), so one test covers the two.
            const auto members = chain == chains.end() ? chain_spans.end() : chain_spans.find(chain->second);
            if (members != chain_spans.end()) {
                kept =
                    slur_spans_for_phone(members->second, phone.sourceNoteIds, row.start100ns, row.end100ns);
            }
        }
        // Without slur notes the label keeps its own note and times, and the row lists all the
        // source notes of its phone.
        if (kept.empty()) {
            out.labels.push_back(label);
            out.rows.push_back(
                AcousticRow{row.sourcePhoneId, phone.ownerId, phone.sourceNoteIds, phone.tone, phone.role});
            continue;
        }

        std::size_t synthetic_boundaries = 0;
        // Cuts use the engine row's times, not the label's; the alignment at the end brings the
        // pieces to the corrected times.
        auto cuts = slur_cut_points(kept, row.start100ns, row.end100ns, is_vowel(label.phoneme),
                                    synthetic_boundaries);
        if (!cuts) {
            return std::unexpected(std::move(cuts.error()));
        }
        if (debug) {
            std::vector<int> midi;
            std::vector<std::string> note_ids;
            for (const AuthoredSpan* span : kept) {
                midi.push_back(span->midi);
                note_ids.push_back(span->note_id);
            }
            logging::emit(
                logging::Level::Debug, kTarget, "private slur MIDI segmentation for acoustic model",
                {{"source_phone_id", row.sourcePhoneId},
                 {"synthetic_boundaries", synthetic_boundaries},
                 {"slur_notes", kept.size()},
                 {"midi", logging::Debugged{debug_list(midi, [](int m) { return std::to_string(m); })}},
                 {"note_ids", logging::Debugged{debug_list(
                                  note_ids, [](const std::string& id) { return quote_debug(id); })}},
                 {"private_segments", cuts->size() - 1}});
        }

        // Neighbouring cuts bound one piece, so three cuts make two pieces.
        for (std::size_t c = 0; c + 1 < cuts->size(); ++c) {
            const Ticks a = (*cuts)[c];
            const Ticks b = (*cuts)[c + 1];
            // Adding half the length to a avoids the sum a + b, which could overflow for large
            // times.
            const AuthoredSpan& span = segment_span(kept, a + (b - a) / 2);
            const Note note = Note::midi(span.midi);

            if (!out.labels.empty()) {
                Label& last_label = out.labels.back();
                AcousticRow& last_row = out.rows.back();
                // Pieces of one note must stay apart, or the vowel boundaries would be merged away
                // again. A vowel on one note from 0 to 4'000'000 is cut at 2'000'000 and keeps two
                // rows, both with that note's id.
                const bool same_note_again =
                    !last_row.note_ids.empty() && last_row.note_ids.front() == span.note_id;
                // Joining needs the same phone, the same pitch and touching times. The row before
                // may come from an earlier engine row, since out holds the pieces of all rows so
                // far.
                if (last_row.source_phone_id == row.sourcePhoneId && last_label.note == note &&
                    last_label.end == a && !same_note_again) {
                    // Another note sung at the same pitch joins the row.
                    last_label.end = b;
                    // Several pieces of a note can join the same row, so its id is added only
                    // once. New ids go to the back, which leaves the front one as the note that
                    // opened the row.
                    if (std::find(last_row.note_ids.begin(), last_row.note_ids.end(), span.note_id) ==
                        last_row.note_ids.end()) {
                        last_row.note_ids.push_back(span.note_id);
                    }
                    continue;
                }
            }
            // Only the piece that starts with the row carries the onset slot; later pieces get 0,
            // so the onset is not repeated inside the phone.
            out.labels.push_back(Label{note, label.context, a, b, label.phoneme,
                                       a == row.start100ns ? label.onset_slot : std::uint8_t{0}});
            // Lists only the note that gives this piece its pitch, not all the source notes of the
            // phone.
            out.rows.push_back(
                AcousticRow{row.sourcePhoneId, phone.ownerId, {span.note_id}, phone.tone, phone.role});
        }
    }

    // An empty score also ends here: with no engine rows and no labels the count check at the top
    // passes.
    if (out.labels.empty() || out.labels.size() != out.rows.size()) {
        return std::unexpected(invalid_timing("structured acoustic row preparation produced no usable rows"));
    }

    // Built from the uncut labels, so the table describes whole phones and not the pieces made
    // above.
    const PhoneTimingTable timings = phone_timings(engine_rows, labels);
    auto aligned = align_acoustic_labels(out.labels, out.rows, timings);
    if (!aligned) {
        return std::unexpected(std::move(aligned.error()));
    }
    out.labels = std::move(*aligned);

    if (debug) {
        // A label without a MIDI note is logged as None, another one as for example Some(60).
        std::vector<std::string> midi_sequence;
        for (const Label& l : out.labels) {
            midi_sequence.push_back(l.note_midi() ? fmt::format("Some({})", *l.note_midi()) : "None");
        }
        logging::emit(
            logging::Level::Debug, kTarget, "stable private acoustic rows aligned to corrected phone timing",
            {{"track_id", engine_score.trackId},
             {"timing_rows", engine_rows.size()},
             {"acoustic_rows", out.labels.size()},
             {"authored_spans", spans->size()},
             {"midi_sequence",
              logging::Debugged{debug_list(midi_sequence, [](const std::string& s) { return s; })}}});
    }
    return out;
}

// Works on a copy of the labels and changes only their start and end. Each run of neighbouring
// rows with one source phone fills that phone's window without gaps, every row at least one tick
// long, with inner ends kept where they were if they fit.
std::expected<std::vector<Label>, Error> align_acoustic_labels(std::span<const Label> labels,
                                                               std::span<const AcousticRow> rows,
                                                               const PhoneTimingTable& timings) {
    auto missing = [](std::string_view id) {
        return invalid_timing(fmt::format("missing corrected timing for source phone {}", id));
    };
    // Checked before the lengths, so an empty table is reported as missing timing even when the
    // lengths differ too. Without rows there is no id to name, and the message gets an empty one.
    if (timings.empty()) {
        return std::unexpected(missing(rows.empty() ? std::string_view{} : rows.front().source_phone_id));
    }
    if (labels.size() != rows.size()) {
        return std::unexpected(invalid_timing("acoustic labels and rows have different lengths"));
    }
    const Error constraining{Error::ArithmeticOverflow{"constraining aligned acoustic phone rows"}};

    std::vector<Label> aligned(labels.begin(), labels.end());
    std::size_t i = 0;
    while (i < rows.size()) {
        // A group is a run of neighbours with the same id, and its rows share one time window.
        const std::string& id = rows[i].source_phone_id;
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end].source_phone_id == id) {
            ++end;
        }
        const std::size_t group = end - i;
        if (group > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(Error{Error::ArithmeticOverflow{"sizing aligned acoustic phone rows"}});
        }
        const auto n = static_cast<std::int64_t>(group);
        const auto found = timings.find(id);
        if (found == timings.end()) {
            return std::unexpected(missing(id));
        }
        const PhoneTiming& timing = found->second;
        // Each of the n rows needs one tick. This also keeps low from exceeding high in the clamp
        // below, which std::clamp requires.
        if (base::saturating_sub(timing.label_end, timing.label_start) < n) {
            return std::unexpected(invalid_timing(
                fmt::format("corrected source phone {} is too short for {} authored MIDI rows", id, n)));
        }

        Ticks previous = timing.label_start;
        for (std::int64_t k = 0; k < n; ++k) {
            // The last row of a group takes the window's end as it is, so rounding or clamping
            // leaves no gap there.
            Ticks next = timing.label_end;
            if (k + 1 < n) {
                // The end must leave one tick for this row and one for each row still to come. In
                // a window 0..10 with three rows whose ends are 4, 12 and 15, the first is limited
                // to 1..8 and stays 4, the second is limited to 5..9 and becomes 9, and the last
                // ends at 10.
                Ticks low = 0;
                Ticks high = 0;
                if (__builtin_add_overflow(previous, 1, &low) ||
                    __builtin_sub_overflow(timing.label_end, n - (k + 1), &high)) {
                    return std::unexpected(constraining);
                }
                next = std::clamp(labels[i + static_cast<std::size_t>(k)].end, low, high);
            }
            Label& out = aligned[i + static_cast<std::size_t>(k)];
            out.start = previous;
            out.end = next;
            // The next row starts where this one ends, which keeps the group free of gaps and
            // overlaps.
            previous = next;
        }
        i = end;
    }
    return aligned;
}

} // namespace engine::score
