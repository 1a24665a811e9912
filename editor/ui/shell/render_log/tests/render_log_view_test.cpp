/*
 * Checks the render log's view model without drawing anything. The tests fill a RenderProgress,
 * set its filters and compare what render_log_view, render_log_row and the copy functions return.
 * Clicks are simulated by passing actions to apply_render_log_actions and reading the model
 * afterwards. Where elapsed times matter, a clock moved by hand makes them exact.
 */
#include "editor/ui/shell/render_log/render_log_view.h"

#include <gtest/gtest.h>

#include <cmath>

namespace editor::ui::render_log {
namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand.
struct ManualClock {
    base::MonotonicInstant now = base::MonotonicInstant(500s);
    // The function refers to this object, so the clock has to be declared before the model that
    // uses it and must not be moved.
    base::MonotonicNow get() {
        return [this] { return now; };
    }
};

// Resolves the view's positions back to stored texts, which lets the filter tests compare readable
// lists.
std::vector<std::string> shown_texts(const shell::RenderProgress& progress) {
    std::vector<std::string> texts;
    // The loop binds to a member of the returned temporary, and that keeps the whole view alive
    // until the loop ends.
    for (const std::uint32_t k : render_log_view(progress).rows) {
        texts.push_back(progress.log[k].text);
    }
    return texts;
}

TEST(RenderLogView, LevelFilterShowsTheLevelsOfItsRow) {
    shell::RenderProgress progress;
    for (std::uint8_t level = 0; level < 4; ++level) {
        // The level's label serves as the text, so the expected lists below read as level names.
        progress.push_target(level, std::nullopt, level_look(level).label);
    }
    // Choices 0 and 1 expect the same list, because debug is the lowest level.
    const std::pair<std::uint8_t, std::vector<std::string>> cases[] = {
        {0, {"dbg", "info", "warn", "err"}},
        {1, {"dbg", "info", "warn", "err"}},
        {2, {"info", "warn", "err"}},
        {3, {"warn", "err"}},
        {4, {"err"}},
    };
    for (const auto& [filter, shown] : cases) {
        progress.level_filter = filter;
        EXPECT_EQ(shown_texts(progress), shown) << int(filter);
    }
    EXPECT_EQ(level_filter_id(0), "log-filter-all");
    EXPECT_EQ(level_filter_id(4), "log-filter-error");
}

TEST(RenderLogView, TextFilterMatchesStoredTextOrDetailWithoutAsciiCase) {
    shell::RenderProgress progress;
    // Lets all levels through, so the text filter alone decides.
    progress.level_filter = 0;
    progress.push_target(1, "quillstone::studio::server", "stage mel ready");
    progress.push_target(2, std::nullopt, "Wrote /home/ana/Music/a/b/Take.WAV");
    progress.push_target(3, "onnxruntime", "session failed");
    // Trimming turns the blank filter into an empty needle, which passes everything. " TAKE.wav "
    // is trimmed and lowered to "take.wav" and then found in "Take.WAV". "home/ana/music" matches
    // although the row would show "~" there, and "...::studio" fails because it exists just in
    // display forms.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"   ", {"stage mel ready", "Wrote /home/ana/Music/a/b/Take.WAV", "session failed"}},
        {"", {"stage mel ready", "Wrote /home/ana/Music/a/b/Take.WAV", "session failed"}},
        {" TAKE.wav ", {"Wrote /home/ana/Music/a/b/Take.WAV"}},
        {"STUDIO", {"stage mel ready"}},                            // only the detail matches
        {"home/ana/music", {"Wrote /home/ana/Music/a/b/Take.WAV"}}, // the stored text, not the shown one
        {"...::studio", {}},                                        // the shown detail is not matched
        {"nothing", {}},
    };
    for (const auto& [filter, shown] : cases) {
        progress.log_filter = filter;
        EXPECT_EQ(shown_texts(progress), shown) << "'" << filter << "'";
    }
    EXPECT_EQ(filter_needle("  MeL\t"), "mel");
    // Only ASCII letters are lowered on either side.
    progress.push_target(1, std::nullopt, "Ở ĐÂY");
    // The stored text has the capital letter and the filter the small one; their bytes differ and
    // neither is lowered, so nothing matches.
    progress.log_filter = "ở";
    EXPECT_TRUE(shown_texts(progress).empty());
    // The first letter now agrees, but the small "đ" still differs from the stored "Đ".
    progress.log_filter = "Ở đ";
    EXPECT_TRUE(shown_texts(progress).empty());
    progress.log_filter = "Ở Đ";
    EXPECT_EQ(shown_texts(progress), std::vector<std::string>{"Ở ĐÂY"});
}

TEST(RenderLogView, HeaderDroppedLineAndEmptyLog) {
    ManualClock clock;
    shell::RenderProgress progress(clock.get());
    // A model nobody has reported to yet: status "Idle", no engine text and an empty log.
    RenderLogView view = render_log_view(progress);
    EXPECT_EQ(view.header.status, "Idle");
    EXPECT_EQ(view.header.percent, "0%");
    EXPECT_FALSE(view.header.engine);
    EXPECT_TRUE(view.empty);
    EXPECT_EQ(view.dropped, 0u);

    progress.set_progress("rendering", 0.456f);
    progress.set_engine_info("0.1.0-beta.3", {});
    // The log keeps 400 entries, so 405 pushes leave 400 rows and a dropped count of 5.
    for (int k = 0; k < 405; ++k) {
        progress.push_target(1, std::nullopt, std::to_string(k));
    }
    view = render_log_view(progress);
    EXPECT_EQ(view.header.status, "rendering");
    EXPECT_EQ(view.header.percent, "46%");
    EXPECT_EQ(view.header.engine, "engine 0.1.0-beta.3");
    EXPECT_EQ(view.dropped, 5u);
    EXPECT_FALSE(view.empty);
    EXPECT_EQ(view.rows.size(), 400u);

    progress.debug_override = 0.3f;
    EXPECT_EQ(render_log_view(progress).header.percent, "30%");
    // An override is not limited when it is set directly, so the view has to clamp it: 1.7 reads
    // "100%", not "170%".
    progress.debug_override = 1.7f;
    EXPECT_EQ(render_log_view(progress).header.percent, "100%");

    // A filter that hides everything leaves no empty-log line.
    progress.log_filter = "no such entry";
    view = render_log_view(progress);
    // No rows but not empty: the two values are separate so that a filter without matches is not
    // reported as an empty log.
    EXPECT_TRUE(view.rows.empty());
    EXPECT_FALSE(view.empty);

    // Clearing removes every entry and the dropped line.
    EXPECT_FALSE(apply_render_log_actions(progress, {.clear = true}));
    view = render_log_view(progress);
    EXPECT_TRUE(view.empty);
    EXPECT_EQ(view.dropped, 0u);
    EXPECT_TRUE(progress.log.empty());
}

TEST(RenderLogView, CopyAllIgnoresFiltersAndKeepsStoredTexts) {
    ManualClock clock;
    shell::RenderProgress progress(clock.get());
    // 1234600 microseconds are 1234.6 ms, which rounds to 1235 and is padded to seven places.
    clock.now += std::chrono::microseconds(1234600);
    progress.push_target(2, "x", "y");
    EXPECT_EQ(copy_line(progress.log.back()), "   1235ms warn [x] y");

    clock.now += 2s;
    progress.push_target(0, std::nullopt, "saved /home/ana/a/b/c/d.wav");
    // The total is now 40003234.6 ms. Its eight digits exceed the seven places and must come out
    // whole.
    clock.now += 40000s;
    progress.push_target(3, "a::b::c::d", "boom");
    // These filters would show just the last entry, yet all three are expected in the copy, with
    // the path and the detail unshortened.
    progress.level_filter = 4;
    progress.log_filter = "boom";
    const std::optional<std::string> copied = apply_render_log_actions(progress, {.copy_all = true});
    EXPECT_EQ(copied, "   1235ms warn [x] y\n"
                      "   3235ms  dbg saved /home/ana/a/b/c/d.wav\n"
                      "40003235ms  err [a::b::c::d] boom");
    EXPECT_EQ(progress.log.size(), 3u) << "copying leaves the log";

    shell::RenderProgress empty;
    // No entries give no text and no stray line feed.
    EXPECT_EQ(copy_all_text(empty), "");
}

TEST(RenderLogView, RowsShortenForDisplayAndSayWhenTheyDid) {
    const HomeLookup home = [] { return std::optional<std::string>("/home/ana"); };
    // 12.4 rounds to 12 and is padded to five places. Both texts get shorter here, so both flags
    // must be set.
    shell::RenderLogEntry entry{
        .level = 2, .elapsed_ms = 12.4, .detail = "a::b::c::d", .text = "in /home/ana/x"};
    RenderLogRow row = render_log_row(entry, home);
    EXPECT_EQ(row.elapsed, "   12ms");
    EXPECT_EQ(row.level, 2);
    EXPECT_EQ(row.detail, "...::c::d");
    EXPECT_TRUE(row.detail_shortened);
    EXPECT_EQ(row.text, "in ~/x");
    EXPECT_TRUE(row.text_shortened);

    // Nothing can be shortened now: two parts of detail and a two-part path outside the home. The
    // flags must be false, or the window would show a tooltip that repeats the row. The six digits
    // of the time overrun the five places without being cut.
    entry = shell::RenderLogEntry{.level = 0, .elapsed_ms = 123456.7, .detail = "a::b", .text = "/tmp/x"};
    row = render_log_row(entry, home);
    EXPECT_EQ(row.elapsed, "123457ms");
    EXPECT_EQ(row.detail, "a::b");
    EXPECT_FALSE(row.detail_shortened);
    EXPECT_EQ(row.text, "/tmp/x");
    EXPECT_FALSE(row.text_shortened);

    entry.detail.reset();
    // A missing detail stays missing instead of becoming an empty string, which would draw an
    // empty cell.
    EXPECT_FALSE(render_log_row(entry, home).detail);
}

TEST(RenderLogView, LevelLooksAndChoices) {
    // The numbers are written out again instead of read from the table, so an accidental change of
    // a label or colour fails here.
    const std::tuple<std::uint8_t, std::string_view, int, int, int> cases[] = {
        {0, "dbg", 148, 163, 184},
        {1, "info", 100, 116, 139},
        {2, "warn", 217, 119, 6},
        {3, "err", 239, 68, 68},
    };
    for (const auto& [level, label, red, green, blue] : cases) {
        const LevelLook& look = level_look(level);
        EXPECT_EQ(look.label, label);
        EXPECT_EQ(look.red, red);
        EXPECT_EQ(look.green, green);
        EXPECT_EQ(look.blue, blue);
    }
    shell::RenderProgress progress;
    apply_render_log_actions(progress, {.level_filter = 4});
    EXPECT_EQ(progress.level_filter, 4);
    // Going back to 0 shows that it is applied as a real choice and not taken for "no change".
    apply_render_log_actions(progress, {.level_filter = 0});
    EXPECT_EQ(progress.level_filter, 0);
}

} // namespace
} // namespace editor::ui::render_log
