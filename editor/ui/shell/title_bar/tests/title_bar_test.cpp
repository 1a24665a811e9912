// The title bar on the headless toolkit context: window buttons, the drag
// region's gestures, the title text, and the project title and the mark's
// decoding as plain functions.
#include "editor/ui/shell/title_bar/title_bar.h"
#include "editor/ui/shell/title_bar/title_icon.h"

#include "editor/ui/test_support/imgui_harness.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

namespace editor::ui {
namespace {

using test_support::ImGuiHarness;

// Draws the bar through the harness and keeps what the last frame returned. Tests set title, width
// and maximized between frames, queue input on ui, then call frames() or run_input(). Nothing
// feeds a command back into maximized, so the bar sees the same state until the test changes it.
struct TitleBar : ::testing::Test {
    ImGuiHarness ui;
    ProjectTitle title{"song.vmp", std::filesystem::path("/home/u/song.vmp"), false};
    float width = 1280;
    bool maximized = false;
    bool menus_drawn = false;
    ViewportCommands commands;
    bool closed = false;

    // One frame; the commands and the close result of that frame.
    void frame() {
        // Starting empty means that a command found after the call was asked for in this very
        // frame, which the drag test needs for its count.
        commands = ViewportCommands{};
        ui.frame([&](const FrameInput& input) {
            // The harness hands its input over as const, so the maximized state goes into a copy.
            FrameInput state = input;
            state.maximized = maximized;
            closed = show_title_bar(
                state, {ImVec2(0, 0), ImVec2(width, 34)}, title,
                [&] {
                    menus_drawn = true;
                    // EndMenu may be called only when BeginMenu returned true, that is, while the
                    // menu is open.
                    if (ImGui::BeginMenu("File")) {
                        ImGui::EndMenu();
                    }
                },
                commands);
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            frame();
        }
    }
    // Frames until the queued input is used up, keeping what any of them asked.
    ViewportCommands run_input() {
        ViewportCommands all;
        bool any_close = false;
        // With nothing queued no frame runs, and the result is empty with closed false.
        while (ui.has_pending_input()) {
            frame();
            all.minimize |= commands.minimize;
            all.start_drag |= commands.start_drag;
            if (commands.maximized) {
                // maximized is an optional, so this checks that no earlier frame set it, to either
                // value. A plain merge would hide a second toggle.
                EXPECT_FALSE(all.maximized) << "the maximized state was set twice";
                all.maximized = commands.maximized;
            }
            any_close |= closed;
        }
        // frame() overwrites closed each time, so the merged value is put back for callers to read
        // as the answer for the whole run.
        closed = any_close;
        return all;
    }
};

TEST_F(TitleBar, ButtonsSendTheirCommands) {
    // Dear ImGui finds the hovered window among those already laid out, so the bar is drawn before
    // any input reaches it.
    frames(2);
    struct Case {
        float x;
        bool maximized;
        bool minimize;
        std::optional<bool> set_maximized;
        bool close;
    };
    // The x values are button centres at width 1280: minimize spans 1140 to 1186, so 1163;
    // maximize 1186 to 1232, so 1209; close 1232 to 1278, so 1255. The middle button appears twice
    // because it sends the opposite of the current state.
    const std::vector<Case> cases{
        {1163, false, true, std::nullopt, false}, // minimize
        {1209, false, false, true, false},        // maximize
        {1209, true, false, false, false},        // restore
        {1255, false, false, std::nullopt, true}, // close
    };
    for (const Case& c : cases) {
        maximized = c.maximized;
        ui.click(c.x, 17);
        const ViewportCommands got = run_input();
        EXPECT_EQ(got.minimize, c.minimize) << c.x;
        // Compares optionals: nullopt means no command at all, which differs from a command to set
        // false.
        EXPECT_EQ(got.maximized, c.set_maximized) << c.x;
        EXPECT_EQ(closed, c.close) << c.x;
        EXPECT_FALSE(got.start_drag) << c.x;
    }
    EXPECT_TRUE(menus_drawn);
}

// Clicks on the drag region (x 640) or the mark (x 18) with the system's
// click counts: only a release that completes a double click of the primary
// button toggles the maximized state.
TEST_F(TitleBar, DoubleClickOnTheDragRegionOrTheMarkToggles) {
    frames(2);
    struct Case {
        const char* name;
        float x;
        PointerButton button;
        std::vector<std::uint8_t> clicks;
        bool toggles;
    };
    const std::vector<Case> cases{
        {"single", 640, PointerButton::Primary, {1}, false},
        {"double", 640, PointerButton::Primary, {1, 2}, true},
        {"triple toggles once", 640, PointerButton::Primary, {1, 2, 3}, true},
        {"secondary double", 640, PointerButton::Secondary, {1, 2}, false},
        {"double on the mark", 18, PointerButton::Primary, {1, 2}, true},
    };
    // Both start states are run, so a toggle that always sent true would fail in the second round.
    for (const bool start_maximized : {false, true}) {
        for (const Case& c : cases) {
            maximized = start_maximized;
            ui.move_to(c.x, 17);
            // Press and release carry the same count, and the whole sequence is queued before a
            // frame runs: {1, 2} is two full clicks, the second marked as a double.
            for (const std::uint8_t count : c.clicks) {
                ui.press(c.button, c.x, 17, count);
                ui.release(c.button, c.x, 17, count);
            }
            const ViewportCommands got = run_input();
            // For {1, 2, 3} the release with count 2 toggles and the one with count 3 must not;
            // run_input fails if a second frame sets the state again.
            if (c.toggles) {
                EXPECT_EQ(got.maximized, !start_maximized) << c.name;
            } else {
                EXPECT_FALSE(got.maximized) << c.name;
            }
            EXPECT_FALSE(got.start_drag) << c.name;
            EXPECT_FALSE(closed) << c.name;
        }
    }
}

TEST_F(TitleBar, ADragStartsTheWindowMoveOnce) {
    for (const float x : {640.0f, 18.0f}) {
        frames(2);
        ui.move_to(x, 17);
        ui.press(PointerButton::Primary, x, 17);
        int sent = 0;
        // Frames are run one by one here because run_input merges start_drag into a single flag
        // and could not tell one request from six. The pointer ends 24 points to the right, where
        // the release follows.
        for (int step = 1; step <= 6; ++step) {
            ui.move_to(x + 4.0f * static_cast<float>(step), 20);
            frame();
            sent += commands.start_drag ? 1 : 0;
        }
        EXPECT_EQ(sent, 1) << x;
        ui.release(PointerButton::Primary, x + 24, 20);
        // Lets the bar see the release before the next click, so that the finished drag does not
        // run into it.
        frames(2);
        // A press without movement is no drag.
        ui.click(x, 17);
        EXPECT_FALSE(run_input().start_drag) << x;
    }
}

TEST_F(TitleBar, TitleTextFitsTheDragRegionOrIsLeftOut) {
    struct Case {
        const char* name;
        float width;
        std::string file;
        bool dirty;
        bool drawn;
    };
    // The minimize button starts 140 points from the right edge, at 110 for width 250. A drag
    // region wider than 24 with 14 points of margin on each side would need the menus to end
    // before 58.
    const std::vector<Case> cases{
        {"clean", 1280, "song.vmp", false, true},
        {"dirty", 1280, "song.vmp", true, true},
        {"long name", 600, "a-very-long-project-file-name-that-needs-a-smaller-size.vmp", false, true},
        {"no room", 250, "song.vmp", false, false},
    };
    for (const Case& c : cases) {
        width = c.width;
        title = ProjectTitle{c.file, std::nullopt, c.dirty};
        frames(2);
        const std::string drawn = ui.drawn_text();
        const std::string expected = c.file + (c.dirty ? "*" : "");
        EXPECT_EQ(drawn.find(expected) != std::string::npos, c.drawn) << c.name << ": " << drawn;
        // Finding the bare name also succeeds when a star follows it, so a clean title needs this
        // second check.
        if (!c.dirty && c.drawn) {
            EXPECT_EQ(drawn.find(c.file + "*"), std::string::npos) << c.name;
        }
    }
}

TEST_F(TitleBar, HoveringTheRegionShowsThePathAndTheMarkItsName) {
    frames(2);
    ui.move_to(640, 17);
    frames(60); // the tooltip comes after the toolkit's hover delay
    EXPECT_NE(ui.drawn_text().find("/home/u/song.vmp"), std::string::npos) << ui.drawn_text();
    // The pointer stays where it is, so this covers a path that goes away while its tooltip is
    // showing.
    title.path.reset();
    frames(3);
    // Looks for the folder alone, since the bar itself still draws song.vmp.
    EXPECT_EQ(ui.drawn_text().find("/home/u/"), std::string::npos);
    ui.move_to(18, 17);
    frames(60);
    EXPECT_NE(ui.drawn_text().find("Velmora"), std::string::npos) << ui.drawn_text();
}

TEST(ProjectTitle, NameAndPathFollowTheProjectPath) {
    // Passed in explicitly, so the expected paths do not depend on where the test process runs.
    const std::filesystem::path cwd = "/work/here";
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> project;
        std::string expected_name;
        std::optional<std::filesystem::path> expected_path;
    };
    // In the last case the byte e9 opens a three-byte UTF-8 sequence but a dot follows, so the
    // name falls back to the document's while the path keeps its raw bytes.
    const std::vector<Case> cases{
        {"untitled", std::nullopt, "untitled", std::nullopt},
        {"absolute", std::filesystem::path("/data/song.vmp"), "song.vmp",
         std::filesystem::path("/data/song.vmp")},
        {"relative", std::filesystem::path("songs/a.vmp"), "a.vmp",
         std::filesystem::path("/work/here/songs/a.vmp")},
        {"not UTF-8", std::filesystem::path("/data/caf\xe9.vmp"), "untitled",
         std::filesystem::path("/data/caf\xe9.vmp")},
    };
    for (const Case& c : cases) {
        const ProjectTitle title = project_title(c.project, "untitled", false, cwd);
        EXPECT_EQ(title.name, c.expected_name) << c.name;
        EXPECT_EQ(title.path, c.expected_path) << c.name;
    }
    // Without a working directory a relative path comes back unchanged.
    EXPECT_EQ(project_title(std::filesystem::path("x.vmp"), "d", false, std::nullopt).path,
              std::filesystem::path("x.vmp"));
    EXPECT_EQ(title_text(project_title(std::nullopt, "untitled", true, cwd)), "untitled *");
    EXPECT_EQ(title_text(project_title(std::nullopt, "untitled", false, cwd)), "untitled");
}

TEST(TitleIcon, EmbeddedMarksDecodeAtTheirSizes) {
    // These are the sizes title_icon_pixels can return in the layout tests.
    for (const int pixels : {32, 48, 64, 128}) {
        auto icon = decode_title_icon(embedded_title_icon(pixels));
        ASSERT_TRUE(icon) << icon.error();
        EXPECT_EQ(icon->width, pixels);
        EXPECT_EQ(icon->height, pixels);
        // Four bytes per pixel. This has to stop the test on a mismatch, because the checks below
        // index into the buffer.
        ASSERT_EQ(icon->rgba.size(), static_cast<std::size_t>(pixels * pixels * 4));
        // The rose square's middle, a corner left transparent.
        const std::size_t middle = (static_cast<std::size_t>(pixels / 2) * pixels + 4) * 4;
        // The index is the red byte of column 4 in the middle row: for 32 pixels, (16 * 32 + 4) *
        // 4 = 2064. Index 3 below is the alpha of the top left pixel.
        EXPECT_GT(icon->rgba[middle], 150);
        EXPECT_EQ(icon->rgba[3], 0);
    }
}

TEST(TitleIcon, DefectiveImagesNameTheFailedStep) {
    test_support::TempDir dir;
    // Pictures Python's imaging library writes: RGB without alpha, and one
    // too large for a mark.
    const auto made = test_support::run_python(
        "import sys\nfrom PIL import Image\n"
        "Image.new('RGB', (32, 32), (1, 2, 3)).save(sys.argv[1] + '/rgb.png')\n"
        "Image.new('RGBA', (4096, 8), (1, 2, 3, 4)).save(sys.argv[1] + '/wide.png')\n",
        {dir.path().string()});
    // Stops here with Python's error output when the pictures could not be made, as the reads
    // below need both files.
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string rgb = test_support::read_file(dir.path() / "rgb.png");
    const std::string wide = test_support::read_file(dir.path() / "wide.png");
    const std::span<const unsigned char> good = embedded_title_icon(32);
    // Half of a good image keeps its start, so it gets past the readable and size checks and fails
    // only at decoding.
    const std::vector<unsigned char> truncated(good.begin(), good.begin() + good.size() / 2);
    const std::string garbage = "not a picture at all";
    struct Case {
        const char* name;
        // A view that owns nothing: the strings and the vector above must outlive the cases.
        std::span<const unsigned char> bytes;
        const char* message;
    };
    // Returns a view into the argument, so it must be given a named string and not a temporary.
    const auto as_bytes = [](const std::string& s) {
        return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    };
    const std::vector<Case> cases{
        {"garbage", as_bytes(garbage), "embedded Velmora title-bar icon must be readable"},
        {"too large", as_bytes(wide), "embedded Velmora title-bar icon must have a bounded size"},
        {"truncated", truncated, "embedded Velmora title-bar icon must decode"},
        {"not RGBA", as_bytes(rgb), "embedded Velmora title-bar icon must decode"},
    };
    for (const Case& c : cases) {
        auto icon = decode_title_icon(c.bytes);
        // Stops before error() is read from a result that holds a picture instead.
        ASSERT_FALSE(icon) << c.name;
        EXPECT_EQ(icon.error(), c.message) << c.name;
    }
}

} // namespace
} // namespace editor::ui
