// Which notes and phones an edit reaches.
#include "editor/phoneme/apply_scope.h"

#include <gtest/gtest.h>

#include <vector>

namespace editor::phoneme {
namespace {

using score::Note;
using score::NoteId;
using score::ScoreDocument;

Note note(std::uint64_t id, std::uint8_t channel, std::uint32_t start, std::uint32_t end,
          std::optional<std::string> lyric) {
    Note n;
    n.id = NoteId{id};
    n.channel = score::MidiChannel{channel};
    n.start_tick = start;
    n.end_tick = end;
    n.lyric = std::move(lyric);
    return n;
}

// Channel 0: la do la re la " la "(short) "  "(blank); channel 1: la.
ScoreDocument song() {
    ScoreDocument score;
    score.notes = {
        note(1, 0, 0, 480, "la"),     note(2, 0, 480, 960, "do"),   note(3, 0, 960, 1440, "la"),
        note(4, 0, 1440, 1920, "re"), note(5, 0, 1920, 2400, "la"), note(6, 0, 2400, 2640, " la "),
        note(7, 0, 2640, 3120, "  "), note(8, 1, 0, 480, "la"),     note(9, 0, 3120, 3600, std::nullopt),
    };
    return score;
}

std::vector<NoteId> ids(std::initializer_list<std::uint64_t> values) {
    std::vector<NoteId> out;
    for (std::uint64_t v : values) {
        out.push_back(NoteId{v});
    }
    return out;
}

TEST(ApplyScope, NoteTargets) {
    const ScoreDocument score = song();
    const ApplyOptions same{.scope = ApplyScope::Same};
    struct Case {
        const char* what;
        std::uint64_t focused;
        ApplyOptions options;
        std::vector<NoteId> targets;
    };
    const Case cases[] = {
        {"focused scope", 3, ApplyOptions{}, ids({3})},
        {"every la of the channel, trimmed", 3, same, ids({1, 3, 5, 6})},
        {"blank lyric", 7, same, ids({7})},
        {"absent lyric", 9, same, ids({9})},
        {"unknown id", 99, same, ids({99})},
        {"same length", 3, {.scope = ApplyScope::Same, .duration = true}, ids({1, 3, 5})},
        // Preceded by "re": not the la after "do", nor the one at the start.
        {"left phrase", 5, {.scope = ApplyScope::Same, .left_phrase = true}, ids({5})},
        // Both the first la and the one after "la" differ from "do".
        {"left phrase after do", 3, {.scope = ApplyScope::Same, .left_phrase = true}, ids({3})},
        // Followed by "re"; the short la is followed by a blank lyric.
        {"right phrase", 3, {.scope = ApplyScope::Same, .right_phrase = true}, ids({3})},
        // The short la's next lyric is blank, like that of no other la.
        {"right phrase blank", 6, {.scope = ApplyScope::Same, .right_phrase = true}, ids({6})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(note_apply_targets(score, NoteId{c.focused}, c.options), c.targets) << c.what;
    }
}

TEST(ApplyScope, PhraseMatchesComparePresentLyrics) {
    ScoreDocument score;
    // Two "la" notes both preceded by "do": the left-phrase check matches.
    score.notes = {note(1, 0, 0, 100, "do"), note(2, 0, 100, 200, "la"), note(3, 0, 200, 300, "do"),
                   note(4, 0, 300, 400, " la")};
    EXPECT_EQ(note_apply_targets(score, NoteId{4}, {.scope = ApplyScope::Same, .left_phrase = true}),
              ids({2, 4}));
    // The second la is followed by a blank lyric, the first by "do".
    score.notes.pop_back();
    score.notes.push_back(note(4, 0, 300, 400, "la"));
    score.notes.push_back(note(5, 0, 400, 500, ""));
    EXPECT_EQ(note_apply_targets(score, NoteId{4}, {.scope = ApplyScope::Same, .right_phrase = true}),
              ids({4}));
}

PhoneEvent phone(std::string label, std::uint64_t note, std::uint64_t index, PhoneRole role) {
    PhoneEvent e;
    e.label = std::move(label);
    e.note_ref = "n" + std::to_string(note);
    e.source_index = index;
    e.role = role;
    return e;
}

TEST(ApplyScope, PhoneTargetsKeepSegmentLabelAndRole) {
    const ScoreDocument score = song();
    const std::vector<PhoneEvent> events{
        phone("l", 1, 0, PhoneRole::Pre),    phone("e", 1, 1, PhoneRole::Anchor), // other label
        phone("l", 3, 0, PhoneRole::Pre),    phone("a", 3, 1, PhoneRole::Tail),   // other role
        phone("l", 5, 0, PhoneRole::Pre),    phone("a", 5, 1, PhoneRole::Anchor),
        phone("a", 5, 2, PhoneRole::Anchor),                                      // other segment
        phone("a", 6, 1, PhoneRole::Anchor), phone("a", 8, 1, PhoneRole::Anchor), // other channel
    };
    const ApplyOptions same{.scope = ApplyScope::Same};
    using Targets = std::vector<std::pair<NoteId, std::uint64_t>>;
    EXPECT_EQ(phone_apply_targets(score, events, NoteId{5}, 1, same),
              (Targets{{NoteId{5}, 1}, {NoteId{6}, 1}}));
    EXPECT_EQ(phone_apply_targets(score, events, NoteId{5}, 0, same),
              (Targets{{NoteId{1}, 0}, {NoteId{3}, 0}, {NoteId{5}, 0}}));
    EXPECT_EQ(phone_apply_targets(score, events, NoteId{5}, 1, ApplyOptions{}), (Targets{{NoteId{5}, 1}}));
    // No event is the focused phone: the focused pair alone.
    EXPECT_EQ(phone_apply_targets(score, events, NoteId{5}, 7, same), (Targets{{NoteId{5}, 7}}));
    EXPECT_EQ(phone_apply_targets(score, events, NoteId{7}, 0, same), (Targets{{NoteId{7}, 0}}));
}

} // namespace
} // namespace editor::phoneme
