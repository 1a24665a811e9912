/*
 * Gives the rest of the program typed views of files linked into it. Each file is known by a pair
 * of linker symbols, which are turned into a span once and kept in a single table handed out by
 * reference. No bytes are copied or decompressed here, so a zstd asset is still compressed when a
 * caller gets it.
 */
#include "editor/ui/assets/embedded_assets.h"

// Start and end symbols of each file, defined in the assembled object that
// the build assembles from the files (editor/CMakeLists.txt).
extern "C" {
// Declared as arrays of unknown size, so that the name itself yields the address of the symbol;
// declared as a pointer, the file's first bytes would be read as an address. C linkage keeps the
// names unmangled, as the assembled object spells them.
extern const unsigned char velmora_asset_icon_png_start[];
extern const unsigned char velmora_asset_icon_png_end[];
extern const unsigned char velmora_asset_sans_zst_start[];
extern const unsigned char velmora_asset_sans_zst_end[];
extern const unsigned char velmora_asset_serif_zst_start[];
extern const unsigned char velmora_asset_serif_zst_end[];
extern const unsigned char velmora_asset_mono_zst_start[];
extern const unsigned char velmora_asset_mono_zst_end[];
extern const unsigned char velmora_asset_sans_cjk_zst_start[];
extern const unsigned char velmora_asset_sans_cjk_zst_end[];
extern const unsigned char velmora_asset_serif_cjk_zst_start[];
extern const unsigned char velmora_asset_serif_cjk_zst_end[];
extern const unsigned char velmora_asset_mono_cjk_zst_start[];
extern const unsigned char velmora_asset_mono_cjk_zst_end[];
extern const unsigned char velmora_asset_phosphor_ttf_start[];
extern const unsigned char velmora_asset_phosphor_ttf_end[];
extern const unsigned char velmora_asset_titlebar_icon_32_png_start[];
extern const unsigned char velmora_asset_titlebar_icon_32_png_end[];
extern const unsigned char velmora_asset_titlebar_icon_48_png_start[];
extern const unsigned char velmora_asset_titlebar_icon_48_png_end[];
extern const unsigned char velmora_asset_titlebar_icon_64_png_start[];
extern const unsigned char velmora_asset_titlebar_icon_64_png_end[];
extern const unsigned char velmora_asset_titlebar_icon_128_png_start[];
extern const unsigned char velmora_asset_titlebar_icon_128_png_end[];
extern const unsigned char velmora_asset_about_json_zst_start[];
extern const unsigned char velmora_asset_about_json_zst_end[];
}

namespace editor::ui {

namespace {

// The end symbol is one past the last byte, so the size is end minus start: symbols 16 bytes apart
// give a span of 16, and equal ones an empty span.
std::span<const unsigned char> between(const unsigned char* start, const unsigned char* end) {
    return {start, end};
}

} // namespace

const EmbeddedAssets& embedded_assets() {
    // Built on the first call, and the language makes that safe when several threads arrive at
    // once. The entries are matched to the fields of EmbeddedAssets by position, and all have the
    // same type, so two swapped lines would still compile and hand out the wrong file. A new asset
    // needs its symbol pair above, a field, and an entry at the same place.
    static const EmbeddedAssets assets{
        between(velmora_asset_icon_png_start, velmora_asset_icon_png_end),
        between(velmora_asset_sans_zst_start, velmora_asset_sans_zst_end),
        between(velmora_asset_serif_zst_start, velmora_asset_serif_zst_end),
        between(velmora_asset_mono_zst_start, velmora_asset_mono_zst_end),
        between(velmora_asset_sans_cjk_zst_start, velmora_asset_sans_cjk_zst_end),
        between(velmora_asset_serif_cjk_zst_start, velmora_asset_serif_cjk_zst_end),
        between(velmora_asset_mono_cjk_zst_start, velmora_asset_mono_cjk_zst_end),
        between(velmora_asset_phosphor_ttf_start, velmora_asset_phosphor_ttf_end),
        between(velmora_asset_titlebar_icon_32_png_start, velmora_asset_titlebar_icon_32_png_end),
        between(velmora_asset_titlebar_icon_48_png_start, velmora_asset_titlebar_icon_48_png_end),
        between(velmora_asset_titlebar_icon_64_png_start, velmora_asset_titlebar_icon_64_png_end),
        between(velmora_asset_titlebar_icon_128_png_start, velmora_asset_titlebar_icon_128_png_end),
        between(velmora_asset_about_json_zst_start, velmora_asset_about_json_zst_end),
    };
    return assets;
}

} // namespace editor::ui
