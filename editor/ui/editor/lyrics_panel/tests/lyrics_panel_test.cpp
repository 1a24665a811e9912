// The lyrics panel's slot list, start index and word count, and its widgets
// on the headless toolkit.
#include "editor/ui/editor/lyrics_panel/lyrics_panel.h"

#include "editor/score/long_lyrics.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

namespace editor::ui {
namespace {

struct LyricsDocument {
    score::ScoreDocument document;
    std::vector<score::NoteId> ids; // in start order on channel 0

    explicit LyricsDocument(int notes) {
        for (int i = 0; i < notes; ++i) {
            const auto start = static_cast<std::uint32_t>(480 * i);
            ids.push_back(*document.add_note_on_channel(start, start + 480, 60, score::MidiChannel(0)));
        }
        document.add_note_on_channel(0, 480, 50, score::MidiChannel(1)); // another voice
    }
    std::string lyric(std::size_t i) const { return document.find_note(ids[i])->lyric.value_or("∅"); }
};

TEST(LyricsPanel, WordsSplitAtAnyUnicodeWhiteSpace) {
    const struct {
        const char* text;
        std::size_t words;
    } cases[] = {
        {"", 0},
        {" \t\n", 0},
        {"Một ông sao sáng", 4},
        {"a\u00A0b\u2003c\u3000d", 4}, // no-break, em and ideographic spaces
        {"  leading and trailing  ", 3},
        {"+ - hai", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count_lyric_words(c.text), c.words) << c.text;
    }
}

TEST(LyricsPanel, TheStartIsTheEarliestSlotOfAnySelectedNote) {
    LyricsDocument d(7);
    const std::vector<score::NoteId> slots = lyric_fill_slots(d.document, false);
    ASSERT_EQ(slots.size(), 7u);
    EXPECT_EQ(fill_start_index(slots, {d.ids[5], d.ids[2]}), 2u);
    EXPECT_EQ(fill_start_index(slots, {}), 0u);
    // A continuation note of a slur is no lyric slot: the fill starts at 0.
    const std::vector<score::NoteId> pair{d.ids[3], d.ids[4]};
    d.document.slur_selection(pair);
    const std::vector<score::NoteId> after_slur = lyric_fill_slots(d.document, false);
    EXPECT_EQ(after_slur.size(), 6u);
    EXPECT_EQ(fill_start_index(after_slur, {d.ids[4]}), 0u);
    // Filling every note counts it again.
    const std::vector<score::NoteId> every = lyric_fill_slots(d.document, true);
    EXPECT_EQ(every.size(), 7u);
    EXPECT_EQ(fill_start_index(every, {d.ids[4]}), 4u);
}

TEST(LyricsPanel, AutoSlurMarkersCountOnlyWhenEveryNoteIsFilled) {
    LyricsDocument d(3);
    const LyricsPanelFlags plain{.fill_every_note = false, .auto_slur_markers = true};
    apply_lyrics_fill(d.document, "la + li", 0, plain);
    // Without fill-every-note the marker is an ordinary word and no slur is set.
    EXPECT_EQ(d.lyric(0), "la");
    EXPECT_EQ(d.lyric(1), "+");
    EXPECT_EQ(d.lyric(2), "li");
    for (const score::NoteId id : d.ids) {
        EXPECT_FALSE(d.document.find_note(id)->slur) << id.value;
    }
    LyricsDocument e(3);
    apply_lyrics_fill(e.document, "la + li", 0,
                      LyricsPanelFlags{.fill_every_note = true, .auto_slur_markers = true});
    EXPECT_TRUE(e.document.find_note(e.ids[0])->slur);
    EXPECT_TRUE(e.document.find_note(e.ids[1])->slur);
}

TEST(LyricsPanel, TheAutoSlurBoxIsGreyedWhileFillEveryNoteIsOff) {
    test_support::ImGuiHarness ui;
    LyricsDocument d(2);
    std::string text;
    LyricsPanelFlags flags{.fill_every_note = false, .auto_slur_markers = true};
    unsigned box = 0;
    LyricsFill fill = LyricsFill::None;
    const auto body = [&](const FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 140));
        ImGui::Begin("lyrics");
        ImGui::PushID("lyrics_panel");
        box = ImGui::GetID("Auto slur markers");
        ImGui::PopID();
        const LyricsFill f = show_lyrics_panel(d.document, text, flags, settings::UiLanguage::English);
        if (f != LyricsFill::None) {
            fill = f;
        }
        ImGui::End();
    };
    ui.frame(body);
    const auto at = ui.find_item("lyrics", box, body);
    ASSERT_TRUE(at);
    ui.click(at->first, at->second);
    for (int i = 0; i < 3; ++i) {
        ui.frame(body);
    }
    EXPECT_TRUE(flags.auto_slur_markers) << "a disabled box keeps its value";
    flags.fill_every_note = true;
    ui.click(at->first, at->second);
    for (int i = 0; i < 3; ++i) {
        ui.frame(body);
    }
    EXPECT_FALSE(flags.auto_slur_markers);
    EXPECT_EQ(fill, LyricsFill::None);
    // The hint stands in the empty field, and the counts below it.
    const std::string drawn = ui.drawn_text();
    EXPECT_NE(drawn.find("Mộtôngsaosáng..."), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("0wordsfor2notes"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("Voice1"), std::string::npos) << drawn;
}

TEST(LyricsPanel, ATextOf400MbIsCutToTheBoundBeforeTheFieldDrawsIt) {
    // Two imported lyrics of 200 MB, joined: drawn whole, one line of the
    // field would make the toolkit reserve 32 GB of vertices.
    test_support::ImGuiHarness ui;
    LyricsDocument d(2);
    std::string text = std::string(200'000'000, 'a') + " " + std::string(200'000'000, 'b');
    LyricsPanelFlags flags;
    const auto body = [&](const FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 140));
        ImGui::Begin("lyrics");
        (void)show_lyrics_panel(d.document, text, flags, settings::UiLanguage::English);
        ImGui::End();
    };
    for (int i = 0; i < 3; ++i) {
        ui.frame(body);
    }
    EXPECT_EQ(text, std::string(score::kMaxLyricsTextBytes, 'a'));
    EXPECT_LT(text.capacity(), 2 * score::kMaxLyricsTextBytes) << "the long text's memory is given back";
    const std::string drawn = ui.drawn_text();
    EXPECT_NE(drawn.find("1wordsfor2notes"), std::string::npos) << drawn.substr(0, 200);
}

} // namespace
} // namespace editor::ui
