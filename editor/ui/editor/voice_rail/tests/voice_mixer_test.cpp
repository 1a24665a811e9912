/*
 * Drives the voice mixer panel through a headless ImGui and checks the cards it draws, the edits
 * it makes to the document and the events it reports. A host struct owns the document and
 * settings, draws the panel once per frame and gathers the outputs. Tests find a widget by
 * computing its ImGui id and moving the pointer until that id is hovered, then click there. The
 * ids start from windows seen while drawing, so a host must have drawn a frame before anything can
 * be searched for. Some actions change the document directly, while deleting a voice and toggling
 * the drawer are only reported.
 */
#include "editor/ui/editor/voice_rail/voice_mixer.h"

#include "editor/ui/editor/voice_rail/rail_colors.h"
#include "editor/ui/editor/voice_rail/tests/item_probe.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <string>
#include <vector>

namespace editor::ui::voice_rail {
namespace {

using voice_rail_test::click_at;
using voice_rail_test::find_item;
using voice_rail_test::id_under;

models::ModelCatalog mixer_test_catalog() {
    models::ModelCatalog catalog;
    for (const char* id : {"TONE", "ALTO"}) {
        models::ModelMetadata model;
        model.id = id;
        model.name = std::string(id) + " voice";
        catalog.models.push_back(model);
    }
    // Only ALTO has a display name, so TONE shows what the localized mode falls back to.
    catalog.models[1].display_name = "Alto (localized)";
    return catalog;
}

// The mixer drawn in a 1280 x 220 panel at the bottom of the display, as
// the frame draws it; outputs are gathered over every frame.
struct MixerHost {
    test_support::ImGuiHarness ui;
    score::ScoreDocument document;
    models::ModelCatalog catalog = mixer_test_catalog();
    std::array<float, 16> levels{};
    bool expanded = true;
    settings::ModelNameMode mode = settings::ModelNameMode::Romanized;
    PortraitTextures textures;
    std::vector<std::string> portrait_calls; // cast ids, one per card drawn
    // Gathers the outputs of every frame, because a click takes several frames and the one that
    // reports it need not be the last. It is not reset, so each test or case uses a new host.
    VoiceMixerOutput any;
    VoiceMixerOutput last;
    // Zero until the first frame is drawn; widget ids worked out before that would match nothing.
    ImGuiID panel_id = 0;

    void frame() {
        // Cleared at the start, so the list describes the latest frame only and not the sum of all
        // frames.
        portrait_calls.clear();
        ui.frame([&](const FrameInput&) {
            ImGui::SetNextWindowPos(ImVec2(0, 580));
            ImGui::SetNextWindowSize(ImVec2(1280, 220));
            ImGui::Begin("voice_mixer_expanded", nullptr, ImGuiWindowFlags_NoDecoration);
            panel_id = ImGui::GetCurrentWindow()->ID;
            const VoiceMixerArgs args{.document = document,
                                      .language = settings::UiLanguage::English,
                                      .name_mode = mode,
                                      .models_directory = "/data/models",
                                      .language_choices = {},
                                      .meter_levels = levels,
                                      .expanded = expanded,
                                      .catalog = catalog,
                                      .textures = textures,
                                      .portraits = [&](std::string_view cast_id, std::string_view) {
                                          // The mixer asks for one portrait per card, so this list
                                          // gives both the number of cards and their order from
                                          // left to right.
                                          portrait_calls.emplace_back(cast_id);
                                          return PortraitAsset{"NA", nullptr, kDefaultAccent};
                                      }};
            last = show_voice_mixer(args);
            any.drawer_toggled = any.drawer_toggled || last.drawer_toggled;
            any.casts_changed = any.casts_changed || last.casts_changed;
            // A channel, once reported, is kept: later frames without a report leave it alone, and
            // a new report replaces it.
            if (last.added_channel) {
                any.added_channel = last.added_channel;
            }
            if (last.delete_channel) {
                any.delete_channel = last.delete_channel;
            }
            ImGui::End();
        });
    }
    std::function<void()> runner() {
        // Captures this, so the host must not be moved or destroyed while the runner is in use.
        return [this] { frame(); };
    }

    ImGuiWindow* scroll_area() const { return voice_rail_test::window_named("voice_mixer_scroll"); }

    // The portrait of the index-th card drawn (cards are 72 points wide,
    // side by side, from the scroll area's left edge).
    ImVec2 portrait_point(std::size_t index) const {
        // The scroll area must have been drawn already, as its window is used without a null
        // check.
        const ImGuiWindow* scroll = scroll_area();
        // The middle of a 72-point card is 36 points in: card 1 is hit at 72 + 36 = 108 points
        // from the left edge.
        return ImVec2(scroll->Pos.x + 72.0f * static_cast<float>(index) + 36, scroll->Pos.y + 36);
    }
};

// Finds the add-voice button along the header row, wherever the title ends.
std::optional<ImVec2> find_add_voice(MixerHost& host) {
    const ImGuiID id = id_under(host.panel_id, "Add voice");
    // The button sits in the header at a height of 588, just below the panel's top at 580. Steps
    // of 6 points along that row find it whatever the width of the title.
    for (float x = 20; x < 400; x += 6) {
        if (const auto at = find_item(host.ui, host.runner(), id, x, 588, 588)) {
            return at;
        }
    }
    return std::nullopt;
}

// Opens the add menu and clicks one entry. A true result means that the entry was found and
// clicked, not that it did anything; the test with all channels in use depends on this. The index
// is the model's place in the catalogue and forms part of the entry's id.
bool choose_added_model(MixerHost& host, int index, std::string_view label) {
    const auto add = find_add_voice(host);
    if (!add) {
        return false;
    }
    click_at(host.ui, host.runner(), *add);
    ImGuiWindow* menu = voice_rail_test::popup_window(id_under(host.panel_id, "voice_add_menu"));
    // ImGui keeps the window of a closed popup, so finding it is not enough; Active tells that it
    // was drawn in the latest frame.
    if (menu == nullptr || !menu->Active) {
        return false;
    }
    const auto entry = find_item(host.ui, host.runner(), id_under(id_under(menu->ID, index), label),
                                 menu->Pos.x + 20, menu->Pos.y, menu->Pos.y + 120);
    if (!entry) {
        return false;
    }
    click_at(host.ui, host.runner(), *entry);
    return true;
}

TEST(VoiceMixer, CardsOnlyForChannelsInUseInChannelOrder) {
    MixerHost host;
    host.frame();
    EXPECT_TRUE(host.portrait_calls.empty());
    // Channels are set out of order, to show that cards follow the channel number. Channels 3 and
    // 5 get a name and no cast id, and just one of the two may have a card: the expected list has
    // a single empty id before channels 9 and 12.
    host.document.cast_mut(score::MidiChannel(9)).cast_id = "zephyron.tone";
    host.document.cast_mut(score::MidiChannel(3)).name = "Cast";
    host.document.cast_mut(score::MidiChannel(5)).name = "Cast 3 alt";
    ASSERT_TRUE(host.document.add_note_on_channel(0, 480, 60, score::MidiChannel(12)).has_value());
    host.document.casts[12].cast_id = "custom.twelve";
    host.document.active_channel = score::MidiChannel(12);
    host.frame();
    EXPECT_EQ(host.portrait_calls, (std::vector<std::string>{"", "zephyron.tone", "custom.twelve"}));
    // Drawing alone must not mark the casts as changed.
    EXPECT_FALSE(host.last.casts_changed);
    // Collapsed, no card is drawn.
    host.expanded = false;
    host.frame();
    EXPECT_TRUE(host.portrait_calls.empty());
}

TEST(VoiceMixer, AddVoiceBindsTheLowestFreeChannelAndMakesItActive) {
    struct AddCase {
        const char* label;
        settings::ModelNameMode mode;
        int index;
        const char* button;
        const char* name;
    };
    const AddCase cases[] = {
        {"romanized", settings::ModelNameMode::Romanized, 1, "ALTO voice", "ALTO voice"},
        {"localized", settings::ModelNameMode::Localized, 1, "Alto (localized)", "Alto (localized)"},
        {"localized without display name", settings::ModelNameMode::Localized, 0, "TONE voice", "TONE voice"},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.label);
        MixerHost host;
        host.mode = c.mode;
        // Starting on channel 7, which has no voice, shows that the new voice goes to the lowest
        // free channel and that the active channel moves along with it.
        host.document.active_channel = score::MidiChannel(7);
        host.frame();
        ASSERT_TRUE(choose_added_model(host, c.index, c.button));
        EXPECT_EQ(host.any.added_channel, std::optional<std::uint8_t>(0));
        EXPECT_TRUE(host.any.casts_changed);
        EXPECT_EQ(host.document.active_channel, score::MidiChannel(0));
        EXPECT_EQ(host.document.casts[0].name, c.name);
        // The path ends in the catalogue id, whatever name the entry and the cast show.
        EXPECT_EQ(host.document.casts[0].model_path, "/data/models/" + host.catalog.models[c.index].id);
        // The new card shows from the next frame on.
        host.frame();
        EXPECT_EQ(host.portrait_calls.size(), 1u);
    }
}

TEST(VoiceMixer, AddVoiceEntriesAreDisabledWhenAllChannelsAreInUse) {
    MixerHost host;
    for (std::uint8_t c = 0; c < 16; ++c) {
        host.document.cast_mut(score::MidiChannel(c)).name = "Voice";
    }
    // A full copy, so the later comparison catches any change to the document and not only a new
    // cast.
    const score::ScoreDocument before = host.document;
    host.frame();
    EXPECT_EQ(host.portrait_calls.size(), 16u);
    // The menu opens; its entries are inert.
    ASSERT_TRUE(choose_added_model(host, 0, "TONE voice"));
    // The pointer still rests on the entry that was just clicked, so ImGui's hovered item is that
    // entry.
    EXPECT_TRUE(voice_rail_test::hovered_item_disabled());
    EXPECT_EQ(host.document, before);
    EXPECT_FALSE(host.any.casts_changed);
    EXPECT_FALSE(host.any.added_channel.has_value());
}

TEST(VoiceMixer, PortraitClickSelectsWithoutMarkingTheCastsChanged) {
    MixerHost host;
    host.document.cast_mut(score::MidiChannel(2)).name = "Alto";
    host.document.cast_mut(score::MidiChannel(6)).name = "Bass";
    host.document.active_channel = score::MidiChannel(2);
    host.frame();
    host.frame();
    // Card 1 is the second card drawn, which belongs to channel 6; cards are counted without the
    // unused channels.
    click_at(host.ui, host.runner(), host.portrait_point(1));
    EXPECT_EQ(host.document.active_channel, score::MidiChannel(6));
    EXPECT_FALSE(host.any.casts_changed);
}

// Opens the card menu of the index-th card with a secondary click.
ImGuiWindow* open_card_menu(MixerHost& host, std::size_t index, std::uint8_t channel) {
    // The index says where to click and the channel which id to expect. They differ when channels
    // are skipped: in the delete test, card 1 is channel 4.
    click_at(host.ui, host.runner(), host.portrait_point(index), PointerButton::Secondary);
    host.frame();
    const ImGuiID popup = id_under(id_under(host.scroll_area()->ID, channel), "cast_menu");
    ImGuiWindow* menu = voice_rail_test::popup_window(popup);
    // Null also when the popup exists but is closed, so callers need a single check.
    return menu != nullptr && menu->Active ? menu : nullptr;
}

TEST(VoiceMixer, RenameInTheCardMenuMarksTheCastsChanged) {
    MixerHost host;
    host.document.cast_mut(score::MidiChannel(4)).name = "Alto";
    host.frame();
    host.frame();
    ImGuiWindow* menu = open_card_menu(host, 0, 4);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(host.any.casts_changed);
    // From the bottom up: hovering the language entry opens its sub-menu,
    // which then holds the focus.
    const auto field = find_item(host.ui, host.runner(), id_under(menu->ID, "##voice_display_name"),
                                 menu->Pos.x + 30, menu->Pos.y, menu->Pos.y + menu->Size.y, 5.0f, true);
    ASSERT_TRUE(field.has_value());
    click_at(host.ui, host.runner(), *field);
    host.ui.push(TextEntered{"s"});
    host.frame();
    // The letter is added to the end of the name, so the click placed the cursor there and did not
    // select the text.
    EXPECT_EQ(host.document.casts[4].name, "Altos");
    EXPECT_TRUE(host.any.casts_changed);
    EXPECT_FALSE(host.any.delete_channel.has_value());
}

TEST(VoiceMixer, DeleteFromTheCardMenuIsReported) {
    MixerHost host;
    host.document.cast_mut(score::MidiChannel(1)).name = "Alto";
    host.document.cast_mut(score::MidiChannel(4)).name = "Bass";
    host.frame();
    host.frame();
    ImGuiWindow* menu = open_card_menu(host, 1, 4);
    ASSERT_NE(menu, nullptr);
    // Searched from the bottom as well, so the pointer does not cross the language entry on its
    // way.
    const auto remove = find_item(host.ui, host.runner(), id_under(menu->ID, "Delete voice"),
                                  menu->Pos.x + 30, menu->Pos.y, menu->Pos.y + menu->Size.y, 5.0f, true);
    ASSERT_TRUE(remove.has_value());
    click_at(host.ui, host.runner(), *remove);
    EXPECT_EQ(host.any.delete_channel, std::optional<std::uint8_t>(4));
    EXPECT_FALSE(host.any.casts_changed);
    // The mixer only reports it: the frame deletes the voice.
    EXPECT_EQ(host.document.casts[4].name, "Bass");
}

TEST(VoiceMixer, StripEditsAndSoloOnTwoVoices) {
    MixerHost host;
    host.document.cast_mut(score::MidiChannel(0)).name = "Alto";
    host.document.cast_mut(score::MidiChannel(1)).name = "Bass";
    host.frame();
    host.frame();
    // The S button of each card, at the lower right of the card's column.
    for (std::uint8_t channel = 0; channel < 2; ++channel) {
        const ImGuiWindow* scroll = host.scroll_area();
        const ImGuiID solo = id_under(id_under(scroll->ID, channel), "S");
        // 17 points right of the card's middle is 53 points into its 72. The height is not fixed,
        // so the column is searched over 200 points.
        const auto at = find_item(host.ui, host.runner(), solo, host.portrait_point(channel).x + 17,
                                  scroll->Pos.y, scroll->Pos.y + 200);
        ASSERT_TRUE(at.has_value());
        click_at(host.ui, host.runner(), *at);
    }
    EXPECT_TRUE(host.document.casts[0].solo);
    EXPECT_TRUE(host.document.casts[1].solo);
    EXPECT_FALSE(host.document.casts[0].mute);
    EXPECT_TRUE(host.any.casts_changed);
}

TEST(VoiceMixer, DrawerToggleInBothStates) {
    // The toggle has to work when collapsed too, as it is the way to open the drawer again.
    for (const bool expanded : {true, false}) {
        SCOPED_TRACE(expanded);
        MixerHost host;
        host.expanded = expanded;
        host.frame();
        // The toggle is the row's first widget.
        const ImGuiID toggle = id_under(host.panel_id, "##voice_drawer_toggle");
        std::optional<ImVec2> at;
        // Tries columns 3 points apart near the left edge and stops at the first hit.
        for (float x = 4; x < 30 && !at; x += 3) {
            at = find_item(host.ui, host.runner(), toggle, x, 582, 600);
        }
        ASSERT_TRUE(at.has_value());
        click_at(host.ui, host.runner(), *at);
        EXPECT_TRUE(host.any.drawer_toggled);
        EXPECT_FALSE(host.any.casts_changed);
    }
}

TEST(VoiceMixer, CardColoursFollowTheAccent) {
    const Rgba8 accent{100, 200, 50, 255};
    const CardColors active = card_colors(accent, true);
    EXPECT_EQ(active.strip, accent);
    // The active card's fill is the accent at 0.14 in all four channels: 100, 200, 50 and 255
    // become 14, 28, 7 and 35.7, rounded to 36.
    EXPECT_EQ(active.fill, (Rgba8{14, 28, 7, 36}));
    EXPECT_EQ(active.outline, accent);
    EXPECT_FLOAT_EQ(active.outline_width, 1.25f);
    const CardColors inactive = card_colors(accent, false);
    // The strip of an inactive card is the accent at 0.8, so 255 becomes 204. Its fill and outline
    // do not depend on the accent.
    EXPECT_EQ(inactive.strip, (Rgba8{80, 160, 40, 204}));
    EXPECT_EQ(inactive.fill, kRailWhite);
    EXPECT_EQ(inactive.outline, kRailPaleSlate);
    EXPECT_FLOAT_EQ(inactive.outline_width, 1.0f);
}

} // namespace
} // namespace editor::ui::voice_rail
