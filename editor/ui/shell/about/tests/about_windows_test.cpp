// The about and licences windows on the headless toolkit context, over a
// small catalogue made with the zstd program and over the real one.
#include "editor/ui/shell/about/about_windows.h"

#include "editor/ui/test_support/imgui_harness.h"
#include "test_support/process.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

namespace editor::ui {
namespace {

using settings::UiLanguage;

// Builds a catalogue through the real parser. alpha is named by three licences, listed out of
// order to show the sorting; Beta has the expression Zlib, but no entry names it, so its row has
// no texts. The zstd program must be available to run this.
LicenseCatalog small_catalog() {
    const std::string json = R"({"licenses": [
        {"id": "MIT", "text": "mit-text-body", "used_by": [{"package": {"name": "alpha"}}]},
        {"id": "Apache-2.0", "text": "apache-text-body", "used_by": [{"package": {"name": "alpha"}}]},
        {"id": "Zlib", "text": "zlib-text-body", "used_by": [{"package": {"name": "alpha"}}]}],
      "packages": [
        {"package": {"name": "alpha", "version": "1", "authors": []}, "license": "MIT"},
        {"package": {"name": "Beta", "version": "2", "authors": ["B"]}, "license": "Zlib"}]})";
    const test_support::RunResult done = test_support::run({"zstd", "-q", "-c"}, {.input = json});
    EXPECT_EQ(done.status, 0);
    auto catalog = parse_license_listing(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(done.out.data()), done.out.size()));
    // EXPECT, because ASSERT cannot be used in a function that returns a value; on failure the
    // tests go on with an empty catalogue. The error is read only when the check fails.
    EXPECT_TRUE(catalog) << catalog.error();
    return catalog ? *catalog : LicenseCatalog{};
}

struct LicencesWindow : ::testing::Test {
    test_support::ImGuiHarness ui;
    LicenseCatalog catalog = small_catalog();
    bool open = true;
    UiLanguage language = UiLanguage::English;

    std::function<void(const FrameInput&)> body() {
        // Draws only while the flag is set, as the main window does. It captures the fixture, so
        // changes to open, language or catalog take effect in the next frame.
        return [this](const FrameInput&) {
            if (open) {
                show_licenses_dialog(language, open, catalog);
            }
        };
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            ui.frame(body());
        }
    }
    // ImGui names a child window after its parent with a slash between. The slash test is needed
    // because the parent's own identity, ending in "_licenses_win", contains the scroll area's id
    // as well.
    ImGuiWindow* scroll_area() const {
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (std::string_view(window->Name).find(kLicensesScrollId) != std::string_view::npos &&
                std::string_view(window->Name).find('/') != std::string_view::npos) {
                return window;
            }
        }
        return nullptr;
    }
    // The middle of row `row`'s header, or of its arrow.
    std::pair<float, float> row_at(std::size_t row, bool arrow) {
        ImGuiWindow* area = scroll_area();
        EXPECT_NE(area, nullptr);
        // Repeats how ImGui makes an id from a pointer: the bytes of the value hashed with the id
        // of the window around it. The dialog passes the row index as that pointer.
        const ImGuiID id = ImHashData(&row, sizeof(void*), area->ID);
        auto at = ui.find_item(area->Name, id, body());
        EXPECT_TRUE(at);
        // Looked up again, since find_item has drawn frames in the meantime.
        const ImGuiWindow* window = scroll_area();
        const float left = window->Pos.x + window->WindowPadding.x;
        // Only the height comes from find_item. Half a font size from the left edge falls on the
        // arrow, and 80 falls on the label beyond it.
        return {arrow ? left + ImGui::GetFontSize() / 2 : left + 80, at ? at->second : 0};
    }
};

TEST_F(LicencesWindow, RowsOpenOnTheArrowOnlyAndStayOpenAcrossReopening) {
    frames(3);
    std::string drawn = ui.drawn_text();
    // The drawn text is compared without spaces, so "2 packages" is looked for as "2packages".
    EXPECT_NE(drawn.find("2packages"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("alpha1MIT"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("Beta2Zlib-B"), std::string::npos) << drawn;
    // The three licence texts share this ending, so one search shows that no row starts open.
    EXPECT_EQ(drawn.find("text-body"), std::string::npos);

    // A click on the label does not open the row.
    auto [lx, ly] = row_at(0, false);
    ui.click(lx, ly);
    frames(4);
    EXPECT_EQ(ui.drawn_text().find("mit-text-body"), std::string::npos);

    auto [ax, ay] = row_at(0, true);
    ui.click(ax, ay);
    frames(20); // the opening settles
    drawn = ui.drawn_text();
    // Three licences in byte order with their texts, two separators.
    const std::size_t apache = drawn.find("Apache-2.0");
    ASSERT_NE(apache, std::string::npos) << drawn;
    EXPECT_LT(apache, drawn.find("apache-text-body"));
    EXPECT_LT(drawn.find("apache-text-body"), drawn.find("mit-text-body"));
    EXPECT_LT(drawn.find("mit-text-body"), drawn.find("zlib-text-body"));
    ImGuiWindow* area = scroll_area();
    ASSERT_NE(area, nullptr);

    // Closed and opened again, the row is still open.
    open = false;
    frames(2);
    EXPECT_EQ(ui.drawn_text().find("mit-text-body"), std::string::npos);
    open = true;
    frames(3);
    EXPECT_NE(ui.drawn_text().find("mit-text-body"), std::string::npos);

    // The second row names no licence entry.
    auto [bx, by] = row_at(1, true);
    ui.click(bx, by);
    frames(20);
    EXPECT_NE(ui.drawn_text().find("Nolicencetextislistedforthispackage."), std::string::npos)
        << ui.drawn_text();
}

TEST_F(LicencesWindow, IdentityIsFixedWhateverTheTitleLanguage) {
    for (const UiLanguage lang : {UiLanguage::English, UiLanguage::Vietnamese}) {
        language = lang;
        frames(2);
        // The words before "###" do not count towards the identity, so a made-up title finds the
        // window.
        const ImGuiWindow* window = ImGui::FindWindowByName("any title###velmora_third_party_licenses_win");
        ASSERT_NE(window, nullptr);
        // The title bar shows the language's title; the window stays the one.
        const std::string drawn = ui.drawn_text();
        EXPECT_NE(drawn.find(lang == UiLanguage::English ? "Third-partylicences" : "Giấyphépbênthứba"),
                  std::string::npos)
            << drawn;
        // The first-use size still holds after the change of language; a new window identity would
        // show up in the lookup above.
        EXPECT_FLOAT_EQ(window->Size.x, 720);
        EXPECT_FLOAT_EQ(window->Size.y, 560);
    }
    // An empty catalogue still draws the window, with a count of 0.
    catalog = LicenseCatalog{};
    language = UiLanguage::English;
    frames(2);
    EXPECT_NE(ui.drawn_text().find("0packages"), std::string::npos) << ui.drawn_text();
}

TEST(AboutWindow, NamesTheProgramAndOpensTheLicences) {
    test_support::ImGuiHarness ui;
    bool about = true;
    bool licenses = false;
    const auto body = [&](const FrameInput&) {
        if (about) {
            show_about_dialog(UiLanguage::English, about, licenses);
        }
    };
    for (int i = 0; i < 3; ++i) {
        ui.frame(body);
    }
    const std::string drawn = ui.drawn_text();
    EXPECT_NE(drawn.find("Velmora"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("v0.1.0-beta.3"), std::string::npos) << drawn;
    // This window has no "###" part, so it is found by its full English title.
    const ImGuiWindow* window = ImGui::FindWindowByName("About Velmora");
    ASSERT_NE(window, nullptr);
    EXPECT_FLOAT_EQ(window->Size.x, 400);
    // The id is a hash of the label, so this text must match the English message to the letter,
    // the single ellipsis character included.
    const ImGuiID button = ImHashStr("Third-party licences…", 0, window->ID);
    auto at = ui.find_item("About Velmora", button, body);
    ASSERT_TRUE(at);
    // The second click comes with the licences flag already set and must leave it set, so the
    // button opens and does not toggle. The about window stays open through both.
    for (int round = 0; round < 2; ++round) {
        ui.click(at->first, at->second);
        // A click is queued as separate input events, so frames are drawn until they have all been
        // handed over.
        while (ui.has_pending_input()) {
            ui.frame(body);
        }
        EXPECT_TRUE(licenses);
        EXPECT_TRUE(about);
    }
    // The click loaded the real catalogue: the listing the build embeds.
    EXPECT_FALSE(license_catalog().rows.empty());
}

} // namespace
} // namespace editor::ui
