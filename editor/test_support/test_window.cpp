/*
 * Gives test windows the editor's fonts and light theme, and saves a screenshot that arrives among
 * a frame's input events.
 */
#include "editor/test_support/test_window.h"

#include "editor/ui/platform/png_file.h"
#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/palette.h"

#include <imgui.h>

#include <variant>

namespace test_support {

// Needs a current ImGui context, and leaves the style alone when the fonts fail.
std::expected<void, std::string> set_up_editor_look() {
    auto fonts = editor::ui::install_fonts(*ImGui::GetIO().Fonts);
    if (!fonts) {
        return std::unexpected(fonts.error());
    }
    editor::ui::apply_light_theme(ImGui::GetStyle());
    return {};
}

bool save_screenshot(const editor::ui::FrameInput& input, const std::filesystem::path& png) {
    for (const editor::ui::InputEvent& event : input.events) {
        const auto* shot = std::get_if<editor::ui::ScreenshotTaken>(&event);
        // Events without an image are passed over; the first with one ends the search.
        if (shot != nullptr && shot->image) {
            (void)editor::ui::write_png_file(png, *shot->image);
            return true;
        }
    }
    return false;
}

} // namespace test_support
