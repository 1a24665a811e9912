// The lyrics panel's slot list, start index and word count, and its widgets
// on the headless toolkit.
#include "editor/ui/editor/lyrics_panel/lyrics_panel.h"

#include "editor/score/long_lyrics.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>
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
        const LyricsFill f = show_lyrics_panel(d.document, lyric_slot_counts(d.document), text, flags,
                                               settings::UiLanguage::English);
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

// The panel in a window of its own, its text field found and taken for
// typing, and the keys that paste into it.
struct PanelWithText {
    test_support::ImGuiHarness ui;
    LyricsDocument d{2};
    std::string text;
    LyricsPanelFlags flags;
    unsigned field = 0;

    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 140));
        ImGui::Begin("lyrics");
        ImGui::PushID("lyrics_panel");
        field = ImGui::GetID("##lyrics_text");
        ImGui::PopID();
        (void)show_lyrics_panel(d.document, lyric_slot_counts(d.document), text, flags,
                                settings::UiLanguage::English);
        ImGui::End();
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            ui.frame([&](const FrameInput&) { body(); });
        }
    }
    // A click into the field, the cursor to the end of its text.
    void take_field() {
        const auto at = ui.find_item("lyrics", field, [&](const FrameInput&) { body(); });
        ASSERT_TRUE(at);
        ui.click(at->first, at->second);
        chord(SDLK_END, SDL_SCANCODE_END);
        frames(6);
        ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the field has the keyboard";
    }
    // The key down with Ctrl held, then up with Ctrl let go.
    void chord(std::int32_t keycode, std::int32_t scancode) {
        const keybinds::KeyModifiers ctrl{.ctrl = true, .command = true};
        ui.push(KeyStroke{std::nullopt, keycode, scancode, true, false, ctrl});
        ui.push(KeyStroke{std::nullopt, keycode, scancode, false, false, {}});
    }
    void paste(const std::string& clipboard) {
        ImGui::SetClipboardText(clipboard.c_str());
        chord(SDLK_v, SDL_SCANCODE_V);
        frames(4);
    }
};

constexpr std::size_t kBound = score::kMaxLyricsTextBytes;
// The notes as drawn (without their spaces).
const std::string kRefused = "Notinserted:thelyricstextwouldbelongerthan" + std::to_string(kBound) + "bytes";
const std::string kCut = "Thelyricstextwaslongerthan" + std::to_string(kBound) + "bytesandwascut";

TEST(LyricsPanel, APasteThatWouldPassTheBoundInsertsNothingAndSaysSo) {
    struct Case {
        const char* name;
        std::size_t before; // bytes in the field, the cursor after them
        bool select_all;    // the paste replaces the whole text
        std::string clipboard;
        bool inserted;
    };
    const Case cases[] = {
        {"up to the bound", kBound - 10, false, "0123456789", true},
        {"a byte past it", kBound - 10, false, "0123456789!", false},
        {"3000 bytes near it", kBound - 2000, false, std::string(3000, 'p'), false},
        {"a letter of two bytes past it", kBound - 1, false, "\u00E1", false},
        {"a whole text over a whole one", kBound, true, std::string(kBound, 'w'), true},
        // Refused whole: the selection stays too.
        {"over a selection, past the bound", kBound, true, std::string(kBound + 1, 'w'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelWithText panel;
        panel.text = std::string(c.before, 'a');
        panel.frames(1);
        panel.take_field();
        if (c.select_all) {
            panel.chord(SDLK_a, SDL_SCANCODE_A);
            panel.frames(4);
        }
        panel.paste(c.clipboard);
        const std::string expected = !c.inserted    ? std::string(c.before, 'a')
                                     : c.select_all ? c.clipboard
                                                    : std::string(c.before, 'a') + c.clipboard;
        EXPECT_EQ(panel.text.size(), expected.size());
        EXPECT_TRUE(panel.text == expected);
        EXPECT_EQ(panel.flags.note, c.inserted ? LyricsTextNote::None : LyricsTextNote::Refused);
        const std::string drawn = panel.ui.drawn_text();
        EXPECT_EQ(drawn.find(kRefused) != std::string::npos, !c.inserted) << drawn.substr(0, 300);
    }
}

TEST(LyricsPanel, TypingStopsAtTheBoundAndSaysSoUntilTheTextChanges) {
    PanelWithText panel;
    panel.text = std::string(kBound - 1, 'a');
    panel.frames(1);
    panel.take_field();
    // "b" fills the field; the "c" after it is refused.
    panel.ui.push(TextEntered{"bc"});
    panel.frames(2);
    EXPECT_TRUE(panel.text == std::string(kBound - 1, 'a') + "b");
    EXPECT_EQ(panel.flags.note, LyricsTextNote::Refused);
    EXPECT_NE(panel.ui.drawn_text().find(kRefused), std::string::npos);

    // Backspace takes the "b" away: the note goes with the change.
    panel.ui.push(KeyStroke{std::nullopt, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, true, false, {}});
    panel.ui.push(KeyStroke{std::nullopt, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, false, false, {}});
    panel.frames(3);
    EXPECT_EQ(panel.text.size(), kBound - 1);
    EXPECT_EQ(panel.flags.note, LyricsTextNote::None);
    EXPECT_EQ(panel.ui.drawn_text().find(kRefused), std::string::npos);
}

TEST(LyricsPanel, ATextOf400MbIsCutToTheBoundBeforeTheFieldDrawsItAndSaysSo) {
    // Two imported lyrics of 200 MB, joined: drawn whole, one line of the
    // field would make the toolkit reserve 32 GB of vertices.
    PanelWithText panel;
    panel.text = std::string(200'000'000, 'a') + " " + std::string(200'000'000, 'b');
    panel.frames(3);
    EXPECT_TRUE(panel.text == std::string(kBound, 'a'));
    EXPECT_LT(panel.text.capacity(), 2 * kBound) << "the long text's memory is given back";
    EXPECT_EQ(panel.flags.note, LyricsTextNote::Cut);
    const std::string drawn = panel.ui.drawn_text();
    EXPECT_NE(drawn.find("1wordsfor2notes"), std::string::npos) << drawn.substr(0, 200);
    EXPECT_NE(drawn.find(kCut), std::string::npos) << drawn.substr(0, 200);
}

} // namespace
} // namespace editor::ui
