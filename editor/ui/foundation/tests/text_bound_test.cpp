// Texts that reach the toolkit are held to what one draw command takes: a
// label of 10 MB wrapped in a narrow panel, widget labels that keep their ids
// whole, and text fields that keep their texts to their bounds, also against
// typing, and leave a text too long to edit as it is.
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <SDL_scancode.h>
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

TEST(TextBound, AWidgetLabelKeepsItsIdWhole) {
    using foundation::bounded_string;
    const std::string name(kMaxDrawnTextBytes + 10, 'n');
    EXPECT_EQ(bounded_string(name, "##enabled"), std::string(kMaxDrawnTextBytes, 'n') + "##enabled");
    EXPECT_EQ(bounded_string(name, "###group"), std::string(kMaxDrawnTextBytes, 'n') + "###group");
    EXPECT_EQ(bounded_string("s\u00E1ng", "##x", 2), "s##x");
    EXPECT_EQ(bounded_string("Mute"), "Mute");
    // A suffix the toolkit would show is bounded with the text.
    EXPECT_EQ(bounded_string(name, " (lang.vi)"), std::string(kMaxDrawnTextBytes, 'n'));
    EXPECT_EQ(bounded_string("Ctrl", "+S"), "Ctrl+S");
}

// One field in a window; each frame's answer and the text after it.
struct FieldHost {
    test_support::ImGuiHarness ui;
    std::string text;
    std::size_t bound = 8;
    ImGuiInputTextFlags flags = 0;
    bool answered = false;
    ImVec2 middle; // of the field, as the last frame laid it out

    void frame() {
        ui.frame([&](const FrameInput&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 200));
            ImGui::Begin("field");
            answered = foundation::bounded_field("##name", text, bound, flags, "hint");
            const ImVec2 min = ImGui::GetItemRectMin();
            const ImVec2 max = ImGui::GetItemRectMax();
            middle = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
            ImGui::End();
        });
    }
    void focus() {
        frame();
        ui.click(middle.x, middle.y);
        for (int i = 0; i < 3; ++i) {
            frame();
        }
    }
};

TEST(TextBound, AFieldHoldsTypingToItsBound) {
    FieldHost host;
    host.text = "Alto";
    host.focus();
    host.ui.push(TextEntered{" II \u1EA7"});
    host.frame();
    EXPECT_TRUE(host.answered);
    EXPECT_EQ(host.text, "Alto II ") << "the three-byte letter did not fit";
    host.frame();
    EXPECT_FALSE(host.answered);
    EXPECT_EQ(host.text, "Alto II ");
}

TEST(TextBound, AFieldAnsweringEnterOnlyStillKeepsEveryEdit) {
    FieldHost host;
    host.flags = ImGuiInputTextFlags_EnterReturnsTrue;
    host.focus();
    host.ui.push(TextEntered{"ab"});
    host.frame();
    EXPECT_FALSE(host.answered);
    EXPECT_EQ(host.text, "ab");
    host.ui.push(KeyStroke{std::nullopt, 0, SDL_SCANCODE_RETURN, true, false, {}});
    host.frame();
    EXPECT_TRUE(host.answered);
    EXPECT_EQ(host.text, "ab");
}

TEST(TextBound, AFieldOverItsBoundShowsItsStartAndLeavesItAlone) {
    FieldHost host;
    host.bound = 1024;
    host.text = std::string(100'000'000, 'v');
    host.frame();
    const std::string drawn = host.ui.drawn_text();
    EXPECT_NE(drawn.find("vvvvvvvv"), std::string::npos) << drawn.substr(0, 100);
    host.focus();
    host.ui.push(TextEntered{"x"});
    host.frame();
    host.frame();
    EXPECT_FALSE(host.answered);
    EXPECT_EQ(host.text, std::string(100'000'000, 'v')) << "read-only: nothing typed goes in, nothing is cut";
}

} // namespace
} // namespace editor::ui
