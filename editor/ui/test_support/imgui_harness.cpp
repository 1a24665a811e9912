#include "editor/ui/test_support/imgui_harness.h"

#include "editor/ui/platform/imgui_input.h"
#include "editor/ui/theme/palette.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace test_support {

namespace {

// A glyph's quad found by the texture corner of its first vertex: the
// bits of (U0, V0) -> (U1, code point, Y0).
struct GlyphKey {
    std::uint64_t bits;
    bool operator==(const GlyphKey&) const = default;
};
struct GlyphKeyHash {
    std::size_t operator()(GlyphKey key) const { return std::hash<std::uint64_t>{}(key.bits); }
};
struct GlyphEntry {
    float u1;
    unsigned code_point;
    float y0;
};
using GlyphTable = std::unordered_map<GlyphKey, GlyphEntry, GlyphKeyHash>;

GlyphKey glyph_key(float u, float v) {
    return {static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(u)) << 32 |
            std::bit_cast<std::uint32_t>(v)};
}

GlyphTable glyph_table(const ImFontAtlas& atlas) {
    GlyphTable glyphs;
    for (const ImFont* font : atlas.Fonts) {
        for (const ImFontGlyph& glyph : font->Glyphs) {
            if (glyph.Visible) {
                glyphs.emplace(glyph_key(glyph.U0, glyph.V0),
                               GlyphEntry{glyph.U1, glyph.Codepoint, glyph.Y0});
            }
        }
    }
    return glyphs;
}

// The fonts every harness of the process draws with. Decompressing and baking
// every family at every size is most of what a harness costs, so the atlas is
// built once, as a renderer would before its first frame, and shared by the
// contexts. It is freed when the program ends, before the leak check.
struct SharedFonts {
    ImFontAtlas atlas;
    editor::ui::FontSet fonts;
    std::string error;
    // The atlas's glyphs by texture corner, for reading drawn text back;
    // the atlas does not change once built, so neither does this.
    GlyphTable glyphs;

    SharedFonts() {
        auto installed = editor::ui::install_fonts(atlas);
        if (!installed) {
            error = installed.error();
            return;
        }
        fonts = *installed;
        // Built, as a renderer needs it; with no renderer there is no
        // texture to upload, only a name for it.
        atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
        glyphs = glyph_table(atlas);
    }
};

SharedFonts& shared_fonts() {
    static SharedFonts shared;
    return shared;
}

// The most a harness lets the toolkit allocate in one piece. The toolkit
// reserves four vertices (80 bytes) and six indices for every byte of a text
// it draws, before it clips: a text from outside drawn whole (a name of
// 100 MB) asks for gigabytes at once, which ends the editor under a memory
// limit and would take the test machine's memory. No honest frame comes near
// this; the font atlas, the largest piece, has tens of megabytes.
constexpr std::size_t kLargestToolkitAllocation = std::size_t{1} << 30;

void* guarded_alloc(std::size_t size, void*) {
    if (size > kLargestToolkitAllocation) {
        std::fprintf(stderr, "the toolkit asked for %zu bytes at once (a text from outside drawn whole?)\n",
                     size);
        std::abort();
    }
    return std::malloc(size);
}

void guarded_free(void* block, void*) {
    std::free(block);
}

} // namespace

ImGuiHarness::ImGuiHarness() {
    SharedFonts& shared = shared_fonts();
    // The same malloc and free as the toolkit's own, which the shared atlas
    // was built with, and a bound on one piece.
    ImGui::SetAllocatorFunctions(guarded_alloc, guarded_free);
    context_ = ImGui::CreateContext(&shared.atlas);
    ImGui::SetCurrentContext(context_);
    editor::ui::configure_imgui_io(ImGui::GetIO());
    if (!shared.error.empty()) {
        ADD_FAILURE() << "installing the fonts failed: " << shared.error;
    }
    fonts_ = shared.fonts;
    editor::ui::apply_light_theme(ImGui::GetStyle());
}

ImGuiHarness::~ImGuiHarness() {
    ImGui::DestroyContext(context_);
}

editor::ui::FrameInput ImGuiHarness::frame(const std::function<void(const editor::ui::FrameInput&)>& body) {
    ImGui::SetCurrentContext(context_);
    // A window of the same process may have installed fonts of its own since.
    editor::ui::use_installed_fonts(fonts_);
    editor::ui::FrameInput input = batch_.next_frame();
    time_ += 1.0 / 60.0;
    input.time = time_;
    input.delta_time = 1.0f / 60.0f;
    input.display_width = 1280;
    input.display_height = 800;
    editor::ui::feed_imgui(input, ImGui::GetIO());
    ImGui::NewFrame();
    if (body) {
        body(input);
    }
    ImGui::Render();
    return input;
}

std::optional<std::pair<float, float>>
ImGuiHarness::find_item(const char* window, unsigned id,
                        const std::function<void(const editor::ui::FrameInput&)>& body) {
    ImGui::SetCurrentContext(context_);
    ImGuiContext& g = *context_;
    ImGuiWindow* found = ImGui::FindWindowByName(window);
    if (found == nullptr) {
        return std::nullopt;
    }
    // One frame with the navigation focus on `id`: the toolkit records the
    // item's rectangle, relative to where the window's content starts, even
    // when the item lies outside the visible part of the window. The
    // navigation state is put back afterwards, so that the pointer keeps
    // working as before.
    const auto locate = [&]() -> std::optional<ImRect> {
        ImGuiWindow* const nav_window = g.NavWindow;
        const ImGuiID nav_id = g.NavId;
        const ImGuiNavLayer nav_layer = g.NavLayer;
        const bool disable_highlight = g.NavDisableHighlight;
        const bool disable_hover = g.NavDisableMouseHover;
        g.NavWindow = found;
        g.NavId = id;
        g.NavIdIsAlive = false;
        found->NavRectRel[0] = found->NavRectRel[1] = ImRect();
        frame(body);
        std::optional<ImRect> rect;
        if (g.NavIdIsAlive && g.NavId == id) {
            rect = found->NavRectRel[g.NavLayer];
            rect->Translate(found->DC.CursorStartPos);
        }
        g.NavWindow = nav_window;
        g.NavId = nav_id;
        g.NavLayer = nav_layer;
        g.NavDisableHighlight = disable_highlight;
        g.NavDisableMouseHover = disable_hover;
        return rect;
    };
    // A window that has just appeared takes the focus in its first frames,
    // which clears the record; a later frame keeps it.
    std::optional<ImRect> rect;
    for (int attempt = 0; attempt < 3 && !rect; ++attempt) {
        rect = locate();
    }
    // An item scrolled out of sight is scrolled into the middle of the
    // window first; the scroll takes effect in the next frame.
    if (rect && !found->InnerClipRect.Contains(rect->GetCenter())) {
        ImGui::ScrollToRect(found, *rect,
                            ImGuiScrollFlags_KeepVisibleCenterX | ImGuiScrollFlags_KeepVisibleCenterY);
        frame(body);
        rect = locate();
    }
    // The point must hover the item; else the pointer walks down the
    // visible part of the window in columns 32 points apart, one frame a
    // step.
    if (rect) {
        const ImVec2 at = rect->GetCenter();
        move_to(at.x, at.y);
        frame(body);
        if (g.HoveredId == id) {
            return std::pair{at.x, at.y};
        }
    }
    const ImVec2 pos = found->Pos;
    const ImVec2 size = found->Size;
    for (float y = pos.y + 2; y < pos.y + size.y; y += 4) {
        for (float x = pos.x + 14; x < pos.x + size.x; x += 32) {
            move_to(x, y);
            frame(body);
            if (g.HoveredId == id) {
                return std::pair{x, y};
            }
        }
    }
    return std::nullopt;
}

namespace {

// The glyph table of `atlas`: the harnesses' shared one, built once, or for
// another atlas (a window's) the one last built, kept until that atlas has
// other glyphs or another texture size (the editor adds glyphs between
// frames). Building one for the editor's atlas, its CJK glyphs included,
// costs as much as many frames.
const GlyphTable& glyphs_of(const ImFontAtlas& atlas) {
    const SharedFonts& shared = shared_fonts();
    if (&atlas == &shared.atlas) {
        return shared.glyphs;
    }
    struct Kept {
        const ImFontAtlas* atlas = nullptr;
        std::size_t glyphs = 0;
        int width = 0;
        int height = 0;
        GlyphTable table;
    };
    thread_local Kept kept;
    std::size_t glyphs = 0;
    for (const ImFont* font : atlas.Fonts) {
        glyphs += static_cast<std::size_t>(font->Glyphs.Size);
    }
    if (kept.atlas != &atlas || kept.glyphs != glyphs || kept.width != atlas.TexWidth ||
        kept.height != atlas.TexHeight) {
        kept = Kept{&atlas, glyphs, atlas.TexWidth, atlas.TexHeight, glyph_table(atlas)};
    }
    return kept.table;
}

} // namespace

std::vector<DrawnGlyph> drawn_glyphs(const ImDrawList& list, const ImFontAtlas& atlas) {
    // Each glyph is drawn as a quad whose first two corners carry the
    // glyph's texture corners (U0, V0) and (U1, V0).
    const GlyphTable& glyphs = glyphs_of(atlas);
    std::vector<DrawnGlyph> drawn;
    for (int v = 0; v + 2 < list.VtxBuffer.Size; ++v) {
        const ImDrawVert& a = list.VtxBuffer[v];
        const ImDrawVert& b = list.VtxBuffer[v + 1];
        const ImDrawVert& c = list.VtxBuffer[v + 2];
        const auto glyph = glyphs.find(glyph_key(a.uv.x, a.uv.y));
        if (glyph == glyphs.end() || b.uv.x != glyph->second.u1 || b.uv.y != a.uv.y) {
            continue;
        }
        // The top of the glyph's line: the same for every glyph of it.
        drawn.push_back(DrawnGlyph{glyph->second.code_point, a.pos.x, a.pos.y, c.pos.x, c.pos.y,
                                   a.pos.y - glyph->second.y0, a.col});
        v += 3;
    }
    return drawn;
}

std::string drawn_text(const ImDrawList& list, const ImFontAtlas& atlas) {
    std::string text;
    float line_y = -1e9f;
    for (const DrawnGlyph& glyph : drawn_glyphs(list, atlas)) {
        if (glyph.line_top > line_y + 2) {
            text += '\n';
        }
        line_y = glyph.line_top;
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, glyph.code_point);
        text += utf8;
    }
    text += '\n';
    return text;
}

std::string ImGuiHarness::drawn_text() const {
    std::string text;
    const ImDrawData& data = context_->Viewports[0]->DrawDataP;
    if (!data.Valid) {
        return text;
    }
    for (int l = 0; l < data.CmdListsCount; ++l) {
        text += test_support::drawn_text(*data.CmdLists[l], *context_->IO.Fonts);
    }
    return text;
}

} // namespace test_support
