/*
 * Numbers the slur chains of a track in one pass over its notes in time order, then groups
 * engine-time spans by those numbers and picks the ones a phone sounds. The open chain, the id map
 * and the next index live in authored_slur_chain_ids and go by reference to record_slur_chain,
 * which closes a chain at a break, at a stop or at the end of the notes. The span functions return
 * pointers into the caller's spans, so that storage must outlive the results.
 */
#include "engine/score/slur_chains.h"

#include "base/unicode.h"
#include "base/white_space.h"

#include <algorithm>

namespace engine::score {

namespace {

bool has_marker(const language_protocol::AuthoredNote& note, std::string_view marker) {
    return std::any_of(note.slurs.begin(), note.slurs.end(),
                       [&](const std::string& slur) { return base::ascii_iequals(slur, marker); });
}

// A lyric that starts a syllable of its own: not blank and not a
// continuation mark.
bool has_own_lyric(const language_protocol::AuthoredNote& note) {
    if (!note.lyric) {
        return false;
    }
    const std::string_view text = base::trim_white_space(*note.lyric);
    return !text.empty() && text != "+" && text != "-";
}

} // namespace

void record_slur_chain(std::vector<const language_protocol::AuthoredNote*>& chain, SlurChainMap& chains,
                       std::size_t& next_index) {
    if (chain.size() >= 2) {
        for (const language_protocol::AuthoredNote* note : chain) {
            chains[note->id] = next_index;
        }
        // Only a kept chain uses up an index, so dropped one-note chains leave no gaps in the
        // numbering.
        ++next_index;
    }
    chain.clear();
}

SlurChainMap authored_slur_chain_ids(std::span<const language_protocol::AuthoredNote> notes) {
    std::vector<const language_protocol::AuthoredNote*> ordered;
    ordered.reserve(notes.size());
    for (const auto& note : notes) {
        ordered.push_back(&note);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) {
        return std::pair(a->startTick, a->endTick) < std::pair(b->startTick, b->endTick);
    });

    std::vector<const language_protocol::AuthoredNote*> chain;
    SlurChainMap chains;
    std::size_t next_index = 0;
    for (const language_protocol::AuthoredNote* note : ordered) {
        const bool has_start = has_marker(*note, "start");
        const bool has_stop = has_marker(*note, "stop");
        // The open chain is closed before this note is considered, so a note that breaks it can
        // still open the next one. A breaking note without a start marker then finds the chain
        // empty and is skipped.
        if (!chain.empty() &&
            (chain.back()->endTick != note->startTick || has_start || has_own_lyric(*note))) {
            record_slur_chain(chain, chains, next_index);
        }
        if (has_start || !chain.empty()) {
            chain.push_back(note);
            if (has_stop) {
                record_slur_chain(chain, chains, next_index);
            }
        }
    }
    record_slur_chain(chain, chains, next_index);
    return chains;
}

ChainSpans spans_by_chain(std::span<const AuthoredSpan> spans, const SlurChainMap& chains) {
    ChainSpans by_chain;
    for (const AuthoredSpan& span : spans) {
        if (const auto found = chains.find(span.note_id); found != chains.end()) {
            by_chain[found->second].push_back(&span);
        }
    }
    return by_chain;
}

std::vector<const AuthoredSpan*> slur_spans_for_phone(std::span<const AuthoredSpan* const> chain_spans,
                                                      std::span<const std::string> source_note_ids,
                                                      Ticks row_start, Ticks row_end) {
    std::vector<const AuthoredSpan*> kept;
    for (const AuthoredSpan* span : chain_spans) {
        // A listed note belongs whatever its time. The overlap test is strict on both sides: for a
        // row 100..200, a span 50..100 only touches it and is left out.
        const bool belongs = source_note_ids.empty()
                                 ? (span->start < row_end && span->end > row_start)
                                 : std::find(source_note_ids.begin(), source_note_ids.end(), span->note_id) !=
                                       source_note_ids.end();
        if (belongs) {
            kept.push_back(span);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](auto* a, auto* b) {
        return std::pair(a->start, a->end) < std::pair(b->start, b->end);
    });
    return kept;
}

} // namespace engine::score
