/*
 * Drives the cast menu frame by frame with simulated mouse and text input and checks what it does
 * to a score document. CastMenuHost draws the menu in a popup; a test sets the host's fields, runs
 * a first frame to open the menu, then finds items by their toolkit ids and clicks them. Finding
 * an item hovers over the menu and so may itself open a sub-menu, which is why the direction of a
 * search matters. Edits are checked in the document, while requests to the caller are checked in
 * the gathered result.
 */
#include "editor/ui/editor/voice_rail/cast_menu.h"
#include "editor/ui/editor/voice_rail/channel_use.h"

#include "editor/ui/editor/voice_rail/tests/item_probe.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

namespace editor::ui::voice_rail {
namespace {

using voice_rail_test::click_at;
using voice_rail_test::find_item;
using voice_rail_test::id_under;

// Only the first model has a display name, so the localized mode can be tested with one and
// without. Its id is in mixed case, which shows where the menu lower-cases an id and where it
// keeps it.
models::ModelCatalog cast_menu_catalog() {
    models::ModelCatalog catalog;
    for (const auto& [id, name, display] : {std::tuple{"Miral", "Miral", "ミラル"},
                                            std::tuple{"ALTO", "Alto", ""}, std::tuple{"TONE", "Tone", ""}}) {
        models::ModelMetadata model;
        model.id = id;
        model.name = name;
        if (std::string_view(display).size() > 0) {
            model.display_name = display;
        }
        catalog.models.push_back(model);
    }
    return catalog;
}

// The menu drawn for one channel in a popup at (100, 100) of a window over
// the display; results are gathered over every frame.
struct CastMenuHost {
    test_support::ImGuiHarness ui;
    score::ScoreDocument document;
    models::ModelCatalog catalog = cast_menu_catalog();
    std::vector<plugin_protocol::PluginControlChoice> choices;
    settings::ModelNameMode mode = settings::ModelNameMode::Romanized;
    std::uint8_t channel = 2;
    bool open_request = true;
    bool open = false;
    CastMenuResult any;
    ImGuiID window_id = 0;

    void frame() {
        ui.frame([&](const FrameInput&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 800));
            ImGui::Begin("cast_menu_host", nullptr, ImGuiWindowFlags_NoDecoration);
            // The request is used up by one frame. Opening the popup in each frame would bring
            // back a menu that a click had closed, and `open` could no longer show the closing.
            if (open_request) {
                ImGui::OpenPopup("cast_menu_test");
                open_request = false;
            }
            ImGui::SetNextWindowPos(ImVec2(100, 100));
            open = ImGui::BeginPopup("cast_menu_test");
            if (open) {
                // Item ids are hashed from this window's id, so button() and model_entry() give
                // usable ids only after a frame in which the menu was open.
                window_id = ImGui::GetCurrentWindow()->ID;
                const CastMenuResult result =
                    show_cast_menu(document, channel, channel_use(document).free, catalog, "/data/models",
                                   choices, mode, settings::UiLanguage::English);
                // A request shows in the result of a single frame, and a click runs several, so
                // the flags are gathered and never reset.
                any.delete_requested = any.delete_requested || result.delete_requested;
                any.duplicated = any.duplicated || result.duplicated;
                ImGui::EndPopup();
            }
            ImGui::End();
        });
    }
    std::function<void()> runner() {
        return [this] { frame(); };
    }
    // Items below the language entry are looked for from the bottom up:
    // hovering that entry opens its sub-menu, which then holds the focus.
    std::optional<ImVec2> find(ImGuiID id, bool from_below = false) {
        return find_item(ui, runner(), id, 130, 100, 420, 5.0f, from_below);
    }
    ImGuiID button(std::string_view label) const { return id_under(window_id, label); }
    // The label is hashed under the entry's catalogue index, so a test has to give both, and index
    // 1 means the second model of the catalogue.
    ImGuiID model_entry(int index, std::string_view label) const {
        return id_under(id_under(window_id, index), label);
    }
    // Clicks the item; false when it is never hovered (absent or disabled).
    bool click(ImGuiID id, bool from_below = true) {
        const auto at = find(id, from_below);
        if (!at) {
            return false;
        }
        click_at(ui, runner(), *at);
        frame(); // a menu closed by the click is gone from the next frame on
        return true;
    }
};

TEST(CastMenu, ReferenceAudioVoiceOffersOnlyDeletion) {
    CastMenuHost host;
    host.document.cast_mut(score::MidiChannel(2)) = score::VocalCast::reference_audio("Reference");
    // The spaces around the id check that the menu still recognises a reference audio voice when
    // its id is stored untrimmed.
    host.document.casts[2].cast_id = "  velmora.reference_audio ";
    host.frame();
    ASSERT_TRUE(host.open);
    // The absence of both entries is checked before the deletion, because the click closes the
    // menu and nothing could be found afterwards.
    EXPECT_FALSE(host.find(host.model_entry(0, "Miral")).has_value());
    EXPECT_FALSE(host.find(host.button("Duplicate voice"), true).has_value());
    ASSERT_TRUE(host.click(host.button("Delete voice")));
    EXPECT_TRUE(host.any.delete_requested);
    EXPECT_FALSE(host.any.duplicated);
    host.frame();
    EXPECT_FALSE(host.open);
}

// Binding a model replaces the name, cast id and model path and drops the selected F0 artifact,
// which is set beforehand so that its clearing can be seen. The gain is set to 0.5 to show that
// the voice's mix setting survives.
TEST(CastMenu, ChoosingAModelBindsTheCastAndClosesTheMenu) {
    struct ModelCase {
        const char* label;
        settings::ModelNameMode mode;
        int index;
        const char* entry; // the entry's label
        const char* name;
        const char* cast_id;
    };
    const ModelCase cases[] = {
        {"romanized", settings::ModelNameMode::Romanized, 0, "Miral", "Miral", "zephyron.miral"},
        {"localized", settings::ModelNameMode::Localized, 0, "ミラル", "ミラル", "zephyron.miral"},
        {"localized without display name", settings::ModelNameMode::Localized, 1, "Alto", "Alto",
         "zephyron.alto"},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.label);
        CastMenuHost host;
        host.mode = c.mode;
        score::VocalCast& cast = host.document.cast_mut(score::MidiChannel(2));
        cast.gain = 0.5f;
        cast.selected_f0_artifact = "f0";
        host.frame();
        // Model entries are searched from the top down, which reaches them before the language
        // entry can open its sub-menu.
        ASSERT_TRUE(host.click(host.model_entry(c.index, c.entry), false));
        host.frame();
        const score::VocalCast& bound = host.document.casts[2];
        EXPECT_EQ(bound.name, c.name);
        EXPECT_EQ(bound.cast_id, c.cast_id);
        // The path keeps the catalogue's spelling of the id while the cast id is lower-cased:
        // "Miral" gives "/data/models/Miral" but "zephyron.miral".
        EXPECT_EQ(bound.model_path, std::string("/data/models/") + host.catalog.models[c.index].id);
        EXPECT_EQ(bound.gain, 0.5f);
        EXPECT_FALSE(bound.selected_f0_artifact.has_value());
        EXPECT_FALSE(host.open);
        EXPECT_FALSE(host.any.delete_requested || host.any.duplicated);
    }
}

TEST(CastMenu, LanguageEntrySetsThePackageAndClearsFallbacks) {
    CastMenuHost host;
    host.choices = {{"lang.vi", "Vietnamese"}, {"lang.ja", "Japanese"}};
    score::VocalCast& cast = host.document.cast_mut(score::MidiChannel(2));
    cast.language = LanguageId{"ja"};
    // This package is not among the choices, so the voice starts out bound to a missing one, and
    // the selection has to replace it.
    cast.language_plugin_id = "lang.gone";
    cast.language_fallbacks = {LanguageId{"en"}, LanguageId{"vi"}};
    host.frame();
    // Hovering the sub-menu entry opens the sub-menu to the right.
    ASSERT_TRUE(host.find(host.button("Language")).has_value());
    host.frame();
    // The toolkit names sub-menu windows by their nesting depth, so 00 is the first level.
    ImGuiWindow* submenu = voice_rail_test::window_named("##Menu_00");
    ASSERT_NE(submenu, nullptr);
    ASSERT_TRUE(submenu->Active);
    const float x = submenu->Pos.x + 20;
    // The index is the position in `choices`, where "lang.ja" comes second, and the label joins
    // the choice's name and its id.
    const ImGuiID entry = id_under(id_under(submenu->ID, 1), "Japanese (lang.ja)");
    // Moving right along the entry's row into the sub-menu keeps it open.
    const ImVec2 row = ImGui::GetIO().MousePos;
    host.ui.move_to(x, row.y);
    host.frame();
    // The search covers the first 120 points of the sub-menu, at an x inside it, so the mouse does
    // not leave it and close it.
    const auto at = find_item(host.ui, host.runner(), entry, x, submenu->Pos.y, submenu->Pos.y + 120);
    ASSERT_TRUE(at.has_value());
    click_at(host.ui, host.runner(), *at);
    host.frame();
    EXPECT_EQ(host.document.casts[2].language_plugin_id, "lang.ja");
    EXPECT_TRUE(host.document.casts[2].language_fallbacks.empty());
    EXPECT_EQ(host.document.casts[2].language, LanguageId{"ja"});
    EXPECT_FALSE(host.open);
}

// Texts of a project and a package far longer than any the menu means to
// show: the toolkit reserves four vertices a byte of a line, and a text of
// 100 MB in a label, an entry or the name field ended the program. Each is
// drawn bounded; the name, too long to edit, stays as it is.
TEST(CastMenu, TextsOfHundredsOfMegabytesAreDrawnBounded) {
    CastMenuHost host;
    host.choices = {{"lang.vi", std::string(30'000'000, 'V')}};
    score::VocalCast& cast = host.document.cast_mut(score::MidiChannel(2));
    cast.language_plugin_id = std::string(100'000'000, 'L');
    cast.name = std::string(100'000'000, 'N');
    host.frame();
    host.frame(); // a popup shows from its second frame on
    ASSERT_TRUE(host.open);
    const auto count = [](const std::string& text, char c) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
    };
    const std::string menu = host.ui.drawn_text();
    // The lower bound proves that the text is drawn at all; an empty field would pass the upper
    // bound alone.
    EXPECT_GT(count(menu, 'N'), 10u) << "the name field shows the name's start";
    EXPECT_LE(count(menu, 'N'), foundation::kMaxDrawnTextBytes);
    // The sub-menu: the missing package's warning and the one choice.
    ASSERT_TRUE(host.find(host.button("Language")).has_value());
    host.frame();
    ImGuiWindow* submenu = voice_rail_test::window_named("##Menu_00");
    ASSERT_NE(submenu, nullptr);
    ASSERT_TRUE(submenu->Active);
    const std::string shown = host.ui.drawn_text();
    EXPECT_NE(shown.find("LLLLLLLL"), std::string::npos) << shown.substr(0, 300);
    EXPECT_LE(count(shown, 'L'), foundation::kMaxDrawnTextBytes);
    EXPECT_GT(count(shown, 'V'), 10u) << shown.substr(0, 300);
    EXPECT_LE(count(shown, 'V'), foundation::kMaxDrawnTextBytes);
    // The full sizes show that the bound applies to the drawing only and that nothing shortened is
    // written back to the document.
    EXPECT_EQ(host.document.casts[2].name.size(), 100'000'000u);
    EXPECT_EQ(host.document.casts[2].language_plugin_id.size(), 100'000'000u);
}

TEST(CastMenu, NameFieldEditsTheNameWithoutClosing) {
    CastMenuHost host;
    host.document.cast_mut(score::MidiChannel(2)).name = "Alto";
    host.frame();
    // The click gives the field the focus, so the text pushed next goes into it. The menu has to
    // stay open, unlike after choosing an entry.
    ASSERT_TRUE(host.click(host.button("##voice_display_name")));
    host.ui.push(TextEntered{" II"});
    host.frame();
    host.frame();
    EXPECT_EQ(host.document.casts[2].name, "Alto II");
    EXPECT_TRUE(host.open);
}

TEST(CastMenu, DuplicateCopiesIntoTheLowestFreeChannel) {
    CastMenuHost host;
    // Channels 0 and 2 are taken, which makes 1 the lowest free one. The leading spaces check that
    // the copy's name is built from the trimmed name: "Copy of Alto".
    host.document.cast_mut(score::MidiChannel(2)).name = "  Alto";
    host.document.cast_mut(score::MidiChannel(0)).name = "Soprano";
    ASSERT_TRUE(host.document.add_note_on_channel(0, 480, 60, score::MidiChannel(2)).has_value());
    // Set after the original note was added, so that the copied note is the one to receive id 50.
    host.document.next_id = 50;
    host.frame();
    ASSERT_TRUE(host.click(host.button("Duplicate voice")));
    EXPECT_TRUE(host.any.duplicated);
    EXPECT_FALSE(host.open);
    EXPECT_EQ(host.document.casts[1].name, "Copy of Alto");
    EXPECT_EQ(host.document.active_channel, score::MidiChannel(1));
    ASSERT_EQ(host.document.notes.size(), 2u);
    // The copied note is expected ahead of the original, although both start at the same position.
    EXPECT_EQ(host.document.notes[0].channel, score::MidiChannel(1));
    EXPECT_EQ(host.document.notes[0].id.value, 50u);
}

TEST(CastMenu, DuplicateIsDisabledWhenEveryChannelIsInUse) {
    CastMenuHost host;
    // Naming a voice is enough to put its channel in use, so after all 16 no channel is free for a
    // copy.
    for (std::uint8_t c = 0; c < 16; ++c) {
        host.document.cast_mut(score::MidiChannel(c)).name = "Voice";
    }
    const score::ScoreDocument before = host.document;
    host.frame();
    ASSERT_TRUE(host.find(host.button("Duplicate voice"), true).has_value());
    EXPECT_TRUE(voice_rail_test::hovered_item_disabled());
    // The disabled entry is still found and clicked. The click must neither change the document,
    // compared as a whole with the earlier copy, nor close the menu.
    ASSERT_TRUE(host.click(host.button("Duplicate voice")));
    EXPECT_FALSE(host.any.duplicated);
    EXPECT_EQ(host.document, before);
    EXPECT_TRUE(host.open);
}

TEST(CastMenu, DeleteIsReported) {
    CastMenuHost host;
    host.document.cast_mut(score::MidiChannel(2)).name = "Alto";
    host.frame();
    ASSERT_TRUE(host.click(host.button("Delete voice")));
    EXPECT_TRUE(host.any.delete_requested);
    EXPECT_FALSE(host.open);
    EXPECT_EQ(host.document.casts[2].name, "Alto"); // the caller deletes
}

} // namespace
} // namespace editor::ui::voice_rail
