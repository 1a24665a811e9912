// The link drawn in a headless toolkit context and clicked, with a recording
// "xdg-open" first on PATH: its colours, its underline and pointer while
// hovered, and which addresses reach the browser.
#include "editor/ui/foundation/desktop_opener.h"
#include "editor/ui/foundation/link.h"

#include "editor/ui/test_support/imgui_harness.h"
#include "editor/ui/theme/palette.h"
#include "test_support/recording_program.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace editor::ui::foundation {
namespace {

TEST(WebAddress, OnlyHttpAndHttpsWithoutControlCharacters) {
    const struct {
        const char* address;
        bool web;
    } cases[] = {
        {"https://example.org/licence", true},
        {"http://127.0.0.1:8080/x", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"https://", false}, // nothing after the scheme
        {"", false},
        {"example.org", false},
        {"file:///etc/passwd", false},
        {"/usr/share/applications/evil.desktop", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {" https://example.org", false},
        {"https://example.org/\nsecond", false},
        {"ftp://example.org", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_web_address(c.address), c.web) << c.address;
    }
}

TEST(DesktopOpener, HandsOneArgumentToTheOpenerAndRefusesOptionsAndOtherSchemes) {
    test_support::RecordingProgram opener("xdg-open");
    const auto pid = open_web_address("https://example.org/a b?c=1&d='2'");
    ASSERT_TRUE(pid.has_value());
    EXPECT_GT(*pid, 0);
    EXPECT_EQ(opener.wait_for_record(), "1\nhttps://example.org/a b?c=1&d='2'\n") << "one argument, no shell";
    opener.clear();
    EXPECT_FALSE(open_web_address("file:///etc/passwd").has_value());
    EXPECT_FALSE(open_with_desktop("--manual").has_value());
    EXPECT_FALSE(open_with_desktop("").has_value());
    // Nothing was started for those: a later run records only its own.
    ASSERT_TRUE(open_with_desktop("/tmp").has_value());
    EXPECT_EQ(opener.wait_for_record(), "1\n/tmp\n");
}

TEST(DesktopOpener, NoOpenerOnPathIsNoProcess) {
    test_support::TempDir empty{"velmora-no-opener"};
    test_support::ScopedEnv path("PATH", empty.path().string());
    EXPECT_FALSE(open_web_address("https://example.org").has_value());
}

TEST(DesktopOpener, EndingTheOpenersKillsOneStillRunningAndWaitsForItsReaper) {
    // An opener that would run a minute.
    test_support::TempDir bin{"velmora-slow-opener"};
    test_support::write_file(bin / "xdg-open", "#!/bin/sh\nexec /bin/sleep 60\n");
    ASSERT_EQ(::chmod((bin / "xdg-open").c_str(), 0755), 0);
    test_support::ScopedEnv path("PATH", bin.path().string());
    const auto pid = open_with_desktop("/tmp");
    ASSERT_TRUE(pid.has_value());
    const auto started = std::chrono::steady_clock::now();
    end_desktop_openers();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(*pid))) << "killed and reaped";
}

// One frame of a window holding a link at a fixed place.
struct LinkFrame {
    bool clicked = false;
    bool hovered_after = false; // what the toolkit says of the last item after the call
    ImVec2 min, max;
    std::vector<ImDrawVert> vertices; // what the link added to the window
};

LinkFrame link_frame(test_support::ImGuiHarness& ui, const std::string& label, const std::string& address) {
    LinkFrame result;
    ui.frame([&](const FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(50, 50));
        ImGui::SetNextWindowSize(ImVec2(400, 200));
        ImGui::Begin("links", nullptr, ImGuiWindowFlags_NoDecoration);
        ImDrawList& list = *ImGui::GetWindowDrawList();
        const int first = list.VtxBuffer.Size;
        result.clicked = link(label, address);
        result.hovered_after = ImGui::IsItemHovered();
        result.min = ImGui::GetItemRectMin();
        result.max = ImGui::GetItemRectMax();
        for (int k = first; k < list.VtxBuffer.Size; ++k) {
            result.vertices.push_back(list.VtxBuffer[k]);
        }
        ImGui::End();
    });
    return result;
}

TEST(Link, BlueTextUnderlinedWithTheHandWhileHoveredAndOpenedOnClick) {
    test_support::RecordingProgram opener("xdg-open");
    test_support::ImGuiHarness ui;
    const ImU32 blue = IM_COL32(kHyperlink.r, kHyperlink.g, kHyperlink.b, kHyperlink.a);
    // "##" in a label is text, not an id separator.
    const std::string label = "CC BY-NC 4.0 ##1";
    const std::string address = "https://example.org/licences/by-nc-4.0";

    ui.move_to(5, 5);
    const LinkFrame idle = link_frame(ui, label, address);
    ASSERT_FALSE(idle.vertices.empty());
    for (const ImDrawVert& v : idle.vertices) {
        EXPECT_EQ(v.col, blue) << "every glyph in the link colour";
    }
    // As wide as its text, with the selectable's share of the item spacing.
    const float text_width = ImGui::CalcTextSize(label.c_str(), nullptr, false).x;
    EXPECT_GE(idle.max.x - idle.min.x, text_width);
    EXPECT_LE(idle.max.x - idle.min.x, text_width + ImGui::GetStyle().ItemSpacing.x + 0.5f);
    EXPECT_NE(ui.drawn_text().find("CCBY-NC4.0##1"), std::string::npos) << ui.drawn_text();

    const float x = (idle.min.x + idle.max.x) * 0.5f;
    const float y = (idle.min.y + idle.max.y) * 0.5f;
    ui.move_to(x, y);
    (void)link_frame(ui, label, address);
    const LinkFrame hovered = link_frame(ui, label, address);
    EXPECT_TRUE(hovered.hovered_after) << "the last item is still the link, not its hover text";
    // The underline: one stroke more than the glyphs, in the same colour.
    EXPECT_GT(hovered.vertices.size(), idle.vertices.size()) << "underlined";
    for (const ImDrawVert& v : hovered.vertices) {
        EXPECT_EQ(v.col, blue);
    }
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    EXPECT_FALSE(opener.ran());

    ui.press(PointerButton::Primary, x, y);
    ui.release(PointerButton::Primary, x, y);
    int clicks = 0;
    for (int frame = 0; frame < 4; ++frame) {
        clicks += link_frame(ui, label, address).clicked ? 1 : 0;
    }
    EXPECT_EQ(clicks, 1) << "true in the click's frame only";
    EXPECT_EQ(opener.wait_for_record(), "1\n" + address + "\n");
}

TEST(Link, AnAddressThatIsNoWebAddressIsClickedButNotOpened) {
    test_support::RecordingProgram opener("xdg-open");
    test_support::ImGuiHarness ui;
    const std::string address = "file:///etc/passwd";
    const LinkFrame idle = link_frame(ui, "Licence", address);
    const float x = (idle.min.x + idle.max.x) * 0.5f;
    const float y = (idle.min.y + idle.max.y) * 0.5f;
    ui.click(x, y);
    int clicks = 0;
    for (int frame = 0; frame < 4; ++frame) {
        clicks += link_frame(ui, "Licence", address).clicked ? 1 : 0;
    }
    EXPECT_EQ(clicks, 1);
    // A web address clicked afterwards is the first run the opener records.
    const std::string web = "https://example.org/";
    (void)link_frame(ui, "Licence", web);
    ui.click(x, y);
    for (int frame = 0; frame < 4; ++frame) {
        (void)link_frame(ui, "Licence", web);
    }
    EXPECT_EQ(opener.wait_for_record(), "1\n" + web + "\n");
}

} // namespace
} // namespace editor::ui::foundation
