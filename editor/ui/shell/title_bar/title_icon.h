// The application mark of the title bar: four embedded PNG images (32, 48,
// 64 and 128 pixels square), decoded with libpng and uploaded as textures at
// most once per size and window context.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace editor::ui {

struct DecodedIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // rows from the top
};

// Decodes an 8-bit RGBA PNG. The error is the internal-error message of the
// step that failed: "embedded Velmora title-bar icon must be readable",
// "... must have a bounded size" or "... must decode" (also for pixels that
// are not 8-bit RGBA).
std::expected<DecodedIcon, std::string> decode_title_icon(std::span<const unsigned char> png);

// The embedded image of `pixels` (32, 48, 64 or 128; others choose 128).
std::span<const unsigned char> embedded_title_icon(int pixels);

// The texture of the mark at `pixels`, kept in the toolkit's storage of the
// current window under "velmora_owned_titlebar_icon_{pixels}": decoded and
// uploaded on the first call of a window context, reused afterwards. None
// when the window's renderer takes no textures. A defective image ends the
// program.
void* title_icon_texture(int pixels);

} // namespace editor::ui
