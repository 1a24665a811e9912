// A deferred CJK bake that ends without a face's glyphs, told in the window.
#include "editor/ui/application/missing_cjk_glyphs.h"
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/assets/embedded_assets.h"
#include "editor/ui/theme/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

namespace editor::ui {
namespace {

struct MissingCjkGlyphs : ::testing::Test, test::AppOnTestData {};

// The sans face's CJK part is unreadable: the bake ends with the other
// faces' glyphs, and the window's warnings and render log tell the missing
// ones once, however often the ended bake is asked.
TEST_F(MissingCjkGlyphs, AFailedBakeIsToldInTheWindowOnce) {
    ImGuiContext* context = ImGui::CreateContext();
    PreparedFonts prepared = prepare_fonts(embedded_assets());
    ASSERT_TRUE(prepared.error.empty()) << prepared.error;
    std::fill(prepared.parts[1].begin(), prepared.parts[1].end(), 0);
    auto installed = install_fonts_deferring_cjk(*ImGui::GetIO().Fonts, std::move(prepared), {});
    ASSERT_TRUE(installed.has_value()) << installed.error();
    app.cjk_glyphs = std::move(installed->cjk);
    const std::size_t logged = app.render_progress.log.size();

    EXPECT_EQ(app.cjk_glyphs.finish(), true);
    tell_missing_cjk_glyphs(app, app.cjk_glyphs.take_failure());
    EXPECT_EQ(app.cjk_glyphs.add(), false);
    tell_missing_cjk_glyphs(app, app.cjk_glyphs.take_failure());

    const std::string told =
        "Chinese, Japanese and Korean characters cannot be shown: no CJK glyphs in Quenlith Sans";
    EXPECT_EQ(app.notices, std::vector<std::string>{told});
    ASSERT_EQ(app.render_progress.log.size(), logged + 1);
    EXPECT_EQ(app.render_progress.log.back().text, told);
    EXPECT_EQ(app.render_progress.log.back().level, 2);
    app.cjk_glyphs = DeferredCjk();
    ImGui::DestroyContext(context);
}

} // namespace
} // namespace editor::ui
