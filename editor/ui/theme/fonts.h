// The editor's fonts: three text faces, "Quenlith Sans", "Quenlith Serif" and
// "Quenlith Mono" (Noto Sans, Noto Serif and Noto Sans Mono, each with a part
// of Noto CJK holding kana, the common kanji and Hangul), carried as zstd
// frames, and the "Phosphor" icon font, carried as it is. The toolkit's own
// default font is not used.
//
// Every family is baked at every size in kFontSizes with Latin (Vietnamese
// included), Greek and the editor's icons; the CJK glyphs are baked once, at
// the body size, and drawn scaled at the other sizes. The glyphs are
// rasterised on several threads (glyph_raster.h) and placed in the toolkit's
// atlas. The window bakes the CJK glyphs after its first frames, on a worker
// of lower priority, and adds them between two frames.
#pragma once

#include "editor/ui/theme/glyph_raster.h"

#include <array>
#include <cstdint>

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace editor::ui {

struct EmbeddedAssets;

enum class FontFamily : std::uint8_t {
    Proportional, // "Quenlith Sans": the toolkit's default text family
    Monospace,    // "Quenlith Mono"
    Serif,        // the named family "Quenlith Serif"
    Phosphor,     // the named family "Phosphor": icons, then the sans face
};
inline constexpr std::size_t kFontFamilyCount = 4;

// The body text size, in points.
inline constexpr float kFontSize = 13.0f;
// Every size the editor draws text or icons at.
inline constexpr std::array<float, 6> kFontSizes = {11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f};

// The fonts of one atlas: every family at every size.
struct FontSet {
    ImFont* sans = nullptr;     // the proportional family at the body size, the toolkit's default
    ImFont* serif = nullptr;    // "Quenlith Serif" at the body size
    ImFont* mono = nullptr;     // the monospace family at the body size
    ImFont* phosphor = nullptr; // "Phosphor" at the body size
    std::array<std::array<ImFont*, kFontSizes.size()>, kFontFamilyCount> sized{};

    // `family` at the baked size nearest to `size` (the larger one on a tie).
    ImFont* font(FontFamily family, float size) const;
};

// Frees font bytes the toolkit's allocator gave.
struct ImGuiFree {
    void operator()(unsigned char* bytes) const;
};

// A font file's bytes: owned (decompressed) or borrowed from the program's
// read-only data.
struct FontBytes {
    std::unique_ptr<unsigned char, ImGuiFree> owned;
    std::span<const unsigned char> view;

    static FontBytes borrowed(std::span<const unsigned char> bytes) { return {nullptr, bytes}; }
};

// One face: its main file and, for the text faces, the CJK part merged into
// it.
struct FontFace {
    std::string name;
    FontBytes main;
    FontBytes cjk;
};

// Everything handed to the toolkit: the faces by name and each family's faces
// in fallback order. A family names a face that may be missing (then skipped).
struct FontDefinitions {
    std::vector<FontFace> faces;
    std::vector<std::string> proportional;
    std::vector<std::string> monospace;
    std::vector<std::pair<std::string, std::vector<std::string>>> named;

    const FontFace* face(std::string_view name) const;
};

// Registers `main` (and `cjk`) as the face `name`, replacing and releasing a
// face of that name.
void insert_font(FontDefinitions& definitions, std::string name, FontBytes main, FontBytes cjk = {});

// The TrueType bytes of a zstd frame; an error naming the face when the
// frame is not one of known size or does not decompress.
std::expected<FontBytes, std::string> decompress_font(std::string_view name,
                                                      std::span<const unsigned char> frame);

// The editor's definitions from the files carried in the program: the three
// text faces decompressed, the families set, the icon font used in place. A
// frame that fails to decompress ends it with a message naming the face.
std::expected<FontDefinitions, std::string> editor_font_definitions(const EmbeddedAssets& assets);

// Clears `atlas`, bakes `definitions` into it and builds it; the fonts of
// every family and size. Fails when the toolkit's allocator has no memory
// for the atlas's texture.
std::expected<FontSet, std::string> build_fonts(ImFontAtlas& atlas, FontDefinitions definitions);

// editor_font_definitions, then build_fonts; the set is also kept as the
// installed one. When the definitions fail, the atlas is left as it was.
std::expected<FontSet, std::string> install_fonts(ImFontAtlas& atlas);

// The editor's faces decompressed and the glyphs of every font but the CJK
// ones rasterised: made on any thread, without the toolkit (whose
// allocations count on the GUI thread's context), ahead of the atlas, on
// the calling thread and `threads` - 1 more.
struct PreparedFonts {
    // Each text face's main part, then its CJK part, in the order sans,
    // serif, mono.
    std::vector<std::vector<unsigned char>> parts;
    std::vector<RasterFont> glyphs; // per font of the atlas, in its order
    std::string error;              // as editor_font_definitions tells it, or out of memory
};
PreparedFonts prepare_fonts(const EmbeddedAssets& assets, unsigned threads = font_bake_threads());

// prepare_fonts(embedded_assets()) on threads of its own, started with
// the object (a core left to the GUI thread, which opens the window
// meanwhile), or when taken if no thread can start.
class FontsAhead {
public:
    FontsAhead();
    FontsAhead(const FontsAhead&) = delete;
    FontsAhead& operator=(const FontsAhead&) = delete;

    // Waits for the fonts; once.
    PreparedFonts take();

private:
    PreparedFonts result_;
    bool deferred_ = false;
    std::jthread thread_; // last: ends before the result goes
};

// The CJK glyphs of one atlas, baked by a worker after the first frames
// and added to the atlas between two frames. What owns the atlas owns its
// bake, and drops it before the atlas and the window the worker wakes go:
// dropping it stops the worker and waits for it. GUI thread only.
class DeferredCjk {
public:
    DeferredCjk(); // nothing to come
    ~DeferredCjk();
    DeferredCjk(DeferredCjk&&) noexcept;
    DeferredCjk& operator=(DeferredCjk&&) noexcept;

    // Whether glyphs are still to come: the worker has not ended, or its
    // glyphs were not added yet.
    bool pending() const;

    // Between frames (the atlas unlocked): when the worker has ended, adds
    // its CJK glyphs, rebuilding the atlas (its texture id is cleared, so
    // that the renderer uploads it again), and ends the bake; true when the
    // atlas changed. A bake that failed ends without glyphs, and so does one
    // for whose texture the toolkit's allocator has no memory, which is the
    // error (the atlas then stays as it was).
    std::expected<bool, std::string> add();

    // When the worker has not ended, bakes the glyphs on the calling thread
    // and stops the worker; then add().
    std::expected<bool, std::string> finish();

    // Why glyphs of the ended bake never come: the rasteriser failed, or a
    // CJK part gives no glyph (the others' glyphs are added). Given once;
    // "" while the bake is pending, when all came, or once taken.
    std::string take_failure();

    // The bake itself, made by install_fonts_deferring_cjk.
    struct Bake;
    explicit DeferredCjk(std::unique_ptr<Bake> bake);

private:
    std::unique_ptr<Bake> bake_;
    std::string failure_;
};

// The fonts installed with their CJK glyphs still to come.
struct FontsDeferringCjk {
    FontSet fonts;
    DeferredCjk cjk;
};

// As install_fonts from fonts prepared ahead, but the CJK glyphs are baked
// by a worker: the atlas has every other glyph when this returns, and the
// bake adds the CJK ones once `cjk_ready` was called (from the worker's
// thread). The fonts' addresses stay. A bake of an earlier install into the
// same atlas must be dropped first. Fails with the preparation's error (the
// atlas left as it was), or when the toolkit's allocator has no memory for
// the faces or the texture.
std::expected<FontsDeferringCjk, std::string>
install_fonts_deferring_cjk(ImFontAtlas& atlas, PreparedFonts prepared, std::function<void()> cjk_ready);

// Whether `utf8` holds a character drawn with a CJK glyph (one from U+3000
// up but the replacement character): text a deferred bake has no glyph for
// until it ends.
bool draws_cjk_glyphs(std::string_view utf8);

// The set the last install_fonts built (GUI thread only).
const FontSet& installed_fonts();

// Makes `fonts`, built earlier into an atlas that is still alive, the set
// installed_fonts returns: for drawing into a context whose atlas was built
// before another context's (GUI thread only).
void use_installed_fonts(const FontSet& fonts);

} // namespace editor::ui
