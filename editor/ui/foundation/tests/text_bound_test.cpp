// Texts that reach the toolkit are held to what one draw command takes: a
// label of 10 MB wrapped in a narrow panel, and a text field that keeps its
// text to its bound, also against typing.
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>

namespace editor::ui {
namespace {

using foundation::bounded_multiline_field;
using foundation::bounded_text;
using foundation::kMaxDrawnTextBytes;

TEST(TextBound, TextsAreCutAtACharacterBoundaryAndNeverPastTheDrawBound) {
    const std::string long_ascii(kMaxDrawnTextBytes + 100, 'a');
    EXPECT_EQ(bounded_text(long_ascii), std::string(kMaxDrawnTextBytes, 'a'));
    EXPECT_EQ(bounded_text(long_ascii, 10), "aaaaaaaaaa");
    EXPECT_EQ(bounded_text(long_ascii, kMaxDrawnTextBytes * 2).size(), kMaxDrawnTextBytes)
        << "a larger bound asked for is held to the draw bound";
    EXPECT_EQ(bounded_text("s\u00E1ng", 2), "s") << "the two bytes of the a with acute stay together";
    EXPECT_EQ(bounded_text("s\u00E1ng", 3), "s\u00E1");
    EXPECT_EQ(bounded_text("short"), "short");
}

TEST(TextBound, AWrappedLabelOf10MbDrawsItsFirst16000Bytes) {
    // Wrapped whole at 300 points, the label would take more than 65,536
    // vertices in one draw command: the toolkit stops on its assertion.
    test_support::ImGuiHarness ui;
    std::string text;
    while (text.size() < 10'000'000) {
        text += "an error message ";
    }
    ui.frame([&](const FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 800));
        ImGui::Begin("warnings");
        ImGui::PushTextWrapPos(0.0f);
        warning_label(text);
        ImGui::PopTextWrapPos();
        ImGui::End();
    });
    // The window's title, then the label's lines.
    const std::string drawn = ui.drawn_text();
    ASSERT_NE(drawn.find("warnings\nanerrormessage"), std::string::npos) << drawn.substr(0, 100);
    const std::size_t glyphs =
        static_cast<std::size_t>(std::count_if(drawn.begin(), drawn.end(), [](char c) { return c != '\n'; }));
    EXPECT_GT(glyphs, 100u);
    EXPECT_LE(glyphs, std::string_view("warnings").size() + kMaxDrawnTextBytes);
}

TEST(TextBound, AMultilineFieldHoldsItsTextToItsBound) {
    test_support::ImGuiHarness ui;
    constexpr std::size_t kBound = 40;
    std::string text(1'000'000, 'x');
    foundation::FieldEdit edit;
    const auto body = [&](const FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 200));
        ImGui::Begin("field");
        edit = bounded_multiline_field("##text", text, kBound, ImVec2(500, 100));
        ImGui::End();
    };
    ui.frame(body);
    EXPECT_EQ(text, std::string(kBound, 'x')) << "a longer text is cut before it is shown";
    EXPECT_TRUE(edit.cut);
    EXPECT_FALSE(edit.changed);

    // Emptied by its owner, then typed into: what fits goes in, one character
    // at a time, and the rest is refused.
    text = std::string(kBound - 3, 'y');
    ui.click(250, 60);
    for (int i = 0; i < 3; ++i) {
        ui.frame(body);
    }
    EXPECT_FALSE(edit.cut);
    ui.push(TextEntered{"\u00E1z\u1EA7"});
    ui.frame(body);
    EXPECT_TRUE(edit.changed);
    EXPECT_TRUE(edit.refused);
    EXPECT_EQ(text, std::string(kBound - 3, 'y') + "\u00E1z") << "the three-byte letter did not fit";
    ui.frame(body);
    EXPECT_FALSE(edit.changed);
    EXPECT_FALSE(edit.refused);
    EXPECT_EQ(text, std::string(kBound - 3, 'y') + "\u00E1z") << "an unchanged frame keeps the text";
}

} // namespace
} // namespace editor::ui
