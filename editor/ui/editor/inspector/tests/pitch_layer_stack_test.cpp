#include "editor/ui/editor/inspector/pitch_layer_stack.h"
#include "editor/ui/editor/inspector/tests/inspector_fixture.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/theme/phosphor_icons.h"

#include <fmt/format.h>

#include <algorithm>

namespace editor::ui::inspector_test {
namespace {

using plugin_protocol::PluginControlType;

// A post-pitch package's rows: its switch (hidden) or a visible control.
PluginAttributeRow layer_row(std::string package, bool enabled_by_default, std::string key = "_layer",
                             std::optional<std::string> group = std::nullopt, std::uint32_t index = 0) {
    PluginAttributeRow row;
    row.package_id = std::move(package);
    row.package_name = row.package_id + " name";
    row.post_pitch = true;
    row.package_flag = enabled_by_default;
    row.control.key = std::move(key);
    row.control.label = row.control.key + " label";
    row.control.control_type = PluginControlType::Boolean;
    row.control.stages = {"pitch"};
    row.control.group = std::move(group);
    row.control.group_index = index;
    return row;
}

std::vector<std::string> layer_order(const score::ScoreDocument& document) {
    std::vector<std::string> ids;
    for (const auto& layer : document.casts[document.active_channel.value].plugin_layers) {
        ids.push_back(layer.package_id + (layer.enabled ? "" : "(off)"));
    }
    return ids;
}

TEST(PitchLayers, DropPositionsFollowTheHalfOfTheRowUnderThePointer) {
    struct Case {
        std::size_t dragged, target; // target: i for the upper half of row i, i + 1 for its lower half
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {0, 3, {"B", "C", "A"}}, // A onto C's lower half
        {2, 0, {"C", "A", "B"}}, // C onto A's upper half
        {0, 1, {"A", "B", "C"}}, // A onto B's upper half: where it is
        {1, 1, {"A", "B", "C"}}, // B onto itself
        {1, 2, {"A", "B", "C"}}, // B onto its own lower half
        {0, 2, {"B", "A", "C"}}, // A onto C's upper half
        {2, 9, {"A", "B", "C"}}, // past the end: the last place
    };
    for (const Case& c : cases) {
        score::VocalCast voice;
        for (const char* id : {"A", "B", "C"}) {
            voice.ensure_plugin_layer(id, true);
        }
        const std::string dragged = voice.plugin_layers[c.dragged].package_id;
        if (const auto position = layer_drop_position(c.dragged, c.target, 3)) {
            EXPECT_TRUE(voice.reorder_plugin_layer(dragged, *position));
        }
        std::vector<std::string> order;
        for (const auto& layer : voice.plugin_layers) {
            order.push_back(layer.package_id);
        }
        EXPECT_EQ(order, c.order) << c.dragged << " -> " << c.target;
    }
}

TEST(PitchLayers, AnEmptyListIsFilledOnceFromThePostPitchPackages) {
    score::ScoreDocument document;
    PluginAttributeRow language;
    language.package_id = "lang";
    std::vector<PluginAttributeRow> rows = {language, layer_row("fx.a", true, "depth"),
                                            layer_row("fx.a", false), layer_row("fx.b", false)};
    InspectorDocument lent(document);
    EXPECT_TRUE(fill_automatic_layers(lent, rows));
    EXPECT_EQ(layer_order(document), (std::vector<std::string>{"fx.a", "fx.b(off)"}));
    EXPECT_TRUE(document.casts[0].plugin_layers_explicit);
    // A package installed later is not added.
    rows.push_back(layer_row("fx.c", true));
    EXPECT_FALSE(fill_automatic_layers(lent, rows));
    EXPECT_EQ(layer_order(document).size(), 2u);
    // An explicit empty list stays empty.
    score::ScoreDocument emptied;
    emptied.cast_mut(score::MidiChannel(0)).plugin_layers_explicit = true;
    InspectorDocument lent_emptied(emptied);
    EXPECT_FALSE(fill_automatic_layers(lent_emptied, rows));
    EXPECT_TRUE(emptied.casts[0].plugin_layers.empty());
}

TEST(PitchLayers, DisplayNames) {
    const PluginAttributeRow hidden_grouped = layer_row("fx", true, "_layer", "Hidden group");
    const PluginAttributeRow grouped = layer_row("fx", true, "depth", "Wobble");
    PluginAttributeRow nameless = layer_row("fx", true, "depth");
    nameless.package_name.clear();
    struct Case {
        std::vector<const PluginAttributeRow*> rows;
        std::string name;
    };
    const Case cases[] = {
        {{&hidden_grouped, &grouped}, "Wobble"},
        {{&hidden_grouped}, "fx name"},
        {{&nameless}, "fx"},
        {{}, "fx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layer_display_name(c.rows, "fx"), c.name);
    }
}

class LayerStack : public testing::Test {
protected:
    InspectorFixture f;
    void SetUp() override {
        f.mode = EditorMode::Pitch;
        f.rows = {layer_row("A", true), layer_row("B", true), layer_row("C", true)};
    }
    ImGuiID layer_seed(const std::string& package) {
        return label_id(label_id(f.panel_seed(), "insp_pitch_layer"), package);
    }
};

TEST_F(LayerStack, DraggingAOntoTheLowerHalfOfCPutsItLast) {
    f.frame();
    EXPECT_TRUE(f.any_change); // the automatic fill
    ASSERT_EQ(layer_order(f.document), (std::vector<std::string>{"A", "B", "C"}));
    const auto a = f.find(label_id(layer_seed("A"), "##drag_handle"));
    const auto c = f.find(label_id(layer_seed("C"), "##drag_handle"));
    ASSERT_TRUE(a && c);
    f.any_change = false;
    f.ui.move_to(a->x, a->y);
    f.frame();
    f.ui.press(PointerButton::Primary, a->x, a->y);
    f.frame();
    const float target_y = c->y + 12.0f;
    for (int step = 1; step <= 6; ++step) {
        f.ui.move_to(a->x, a->y + (target_y - a->y) * static_cast<float>(step) / 6.0f);
        f.frame();
    }
    f.ui.release(PointerButton::Primary, a->x, target_y);
    f.frame();
    EXPECT_TRUE(f.any_change);
    EXPECT_EQ(layer_order(f.document), (std::vector<std::string>{"B", "C", "A"}));
    f.frame();
    EXPECT_EQ(ImGui::GetDragDropPayload(), nullptr);
}

TEST_F(LayerStack, AMissingPackageIsListedAsUnavailableAndSwitchesWork) {
    auto& voice = f.document.cast_mut(score::MidiChannel(0));
    voice.ensure_plugin_layer("B", false);
    voice.ensure_plugin_layer("fx.gone", true);
    f.hooks["B"] = 2.0;
    f.hooks["fx.gone"] = 3.0;
    f.frame();
    EXPECT_FALSE(f.out.changed); // explicit: no automatic fill
    EXPECT_NE(f.transcript.find("fx.gone"), std::string::npos) << f.transcript;
    EXPECT_NE(f.transcript.find("Unavailable"), std::string::npos) << f.transcript;
    EXPECT_EQ(f.transcript.find("2.0ms"), std::string::npos) << f.transcript; // B is off
    ASSERT_TRUE(f.click(label_id(layer_seed("B"), "B name##enabled")));
    EXPECT_TRUE(f.any_change);
    EXPECT_EQ(layer_order(f.document), (std::vector<std::string>{"B", "fx.gone"}));
    f.frame();
    EXPECT_NE(f.transcript.find("2.0ms"), std::string::npos) << f.transcript;
}

TEST_F(LayerStack, TwoGroupsGetHeadersInIndexOrder) {
    f.rows = {layer_row("fx", true, "late", "Second", 2), layer_row("fx", true, "early", "First", 1)};
    f.frame();
    // The layer is named after its first visible row's group; then the two
    // headers, index 1 first.
    std::string missing;
    EXPECT_TRUE(
        appears_in_order(f.transcript, {"Second", "First", "early label", "Second", "late label"}, missing))
        << missing << "\n"
        << f.transcript;
    // One group: no header, the layer is named after it.
    f.rows = {layer_row("fx", true, "late", "Only", 0)};
    f.frame();
    EXPECT_NE(f.transcript.find("Only"), std::string::npos);
    EXPECT_NE(f.transcript.find("late label"), std::string::npos);
}

// A project's layer id of 100 MB, whose package is gone, and a package's
// name of 30 MB naming a layer and its two group headers: each drawn with its
// first bytes, frame after frame (a whole one ended the program).
TEST_F(LayerStack, NamesOfTensOfMegabytesAreDrawnBounded) {
    const std::string id(100'000'000, 'Q');
    f.rows = {layer_row("fx", true, "late", std::nullopt, 2),
              layer_row("fx", true, "early", std::nullopt, 1)};
    for (PluginAttributeRow& row : f.rows) {
        row.package_name = std::string(30'000'000, 'N');
    }
    score::VocalCast& voice = f.document.cast_mut(score::MidiChannel(0));
    voice.ensure_plugin_layer(id, true);
    voice.ensure_plugin_layer("fx", true);
    f.frames(2);
    const auto count = [&](char c) {
        return static_cast<std::size_t>(std::count(f.transcript.begin(), f.transcript.end(), c));
    };
    EXPECT_NE(f.transcript.find("QQQQQQQQ"), std::string::npos) << f.transcript.substr(0, 200);
    EXPECT_LE(count('Q'), foundation::kMaxDrawnTextBytes);
    EXPECT_NE(f.transcript.find("Unavailable"), std::string::npos);
    // The layer's switch and the two headers.
    EXPECT_GT(count('N'), 2 * foundation::kMaxDrawnTextBytes);
    EXPECT_LE(count('N'), 3 * foundation::kMaxDrawnTextBytes);
    EXPECT_NE(f.transcript.find("early label"), std::string::npos);
    EXPECT_EQ(layer_order(f.document), (std::vector<std::string>{id, "fx"}));
}

TEST_F(LayerStack, ThePresetMenuReportsItsAction) {
    f.frame();
    ASSERT_TRUE(f.click(f.in_panel(PhIcon::DotsThreeVertical.text() + "##preset_menu")));
    const ImGuiID popup = f.in_panel("preset_actions");
    const std::string name = fmt::format("##Popup_{:08x}", popup);
    ASSERT_TRUE(f.click(InspectorFixture::in_window(name.c_str(), "Save as")));
    // The action comes back in the frame of the click only.
    EXPECT_EQ(f.out.preset_action, PresetAction::SaveAs);
    f.frame();
    EXPECT_FALSE(f.out.preset_action.has_value());
}

} // namespace
} // namespace editor::ui::inspector_test
