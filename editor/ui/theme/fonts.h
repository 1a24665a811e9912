// The editor's fonts: Noto Sans, Noto Serif and Noto Sans Mono (carried as
// zstd frames) and the Phosphor icon font, baked into the toolkit's atlas
// with the Latin letters the editor's languages need (Vietnamese included)
// and the icons' private-use code points. The toolkit's own default font is
// not kept.
#pragma once

#include <expected>
#include <string>

struct ImFont;
struct ImFontAtlas;

namespace editor::ui {

struct FontSet {
    ImFont* sans = nullptr;     // the proportional font, the toolkit's default
    ImFont* serif = nullptr;    // named after the face: "Noto Serif"
    ImFont* mono = nullptr;     // the monospace font
    ImFont* phosphor = nullptr; // "Phosphor": the icons, then the sans letters
};

// Text size of every font, in points: the toolkit's default.
inline constexpr float kFontSize = 13.0f;

// Clears `atlas` and adds the four fonts in order (sans, serif, mono,
// Phosphor). A font that fails to decompress ends it with a message naming
// the font; the atlas is then left empty.
std::expected<FontSet, std::string> install_fonts(ImFontAtlas& atlas);

} // namespace editor::ui
