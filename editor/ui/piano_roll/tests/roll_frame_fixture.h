// Running the piano roll for one frame in a headless toolkit context, and
// reading back what it drew: the quads (rectangles, vertical and horizontal
// lines, glyphs) and the extent of everything drawn in one colour. Lines and
// fills are drawn without anti-aliasing here, so that every line and plain
// rectangle is one quad of four vertices.
#pragma once

#include "editor/ui/piano_roll/piano_roll_frame.h"
#include "editor/ui/piano_roll/roll_colors.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <imgui.h>

#include <optional>
#include <vector>

namespace editor::ui::roll_test {

struct Quad {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    ImU32 col = 0;
    bool textured = false; // a glyph
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
};

struct Bounds {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
};

// What one frame drew in the roll's window.
struct Drawn {
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    ImVec2 white_uv;

    std::vector<Quad> quads() const {
        std::vector<Quad> out;
        for (std::size_t i = 0; i + 6 <= indices.size(); i += 6) {
            const ImDrawIdx a = indices[i];
            if (indices[i + 1] != a + 1 || indices[i + 2] != a + 2 || indices[i + 3] != a ||
                indices[i + 4] != a + 2 || indices[i + 5] != a + 3) {
                continue;
            }
            Quad q{1e9f, 1e9f, -1e9f, -1e9f, vertices[a].col, false};
            for (int k = 0; k < 4; ++k) {
                const ImDrawVert& v = vertices[a + k];
                q.x0 = std::min(q.x0, v.pos.x);
                q.y0 = std::min(q.y0, v.pos.y);
                q.x1 = std::max(q.x1, v.pos.x);
                q.y1 = std::max(q.y1, v.pos.y);
                q.textured = q.textured || v.uv.x != white_uv.x || v.uv.y != white_uv.y;
            }
            out.push_back(q);
        }
        return out;
    }

    std::vector<Quad> quads_of(Rgba8 color, bool textured = false) const {
        std::vector<Quad> out;
        for (const Quad& q : quads()) {
            if (q.col == packed(color) && q.textured == textured) {
                out.push_back(q);
            }
        }
        return out;
    }

    // The extent of every vertex in `color`.
    std::optional<Bounds> bounds_of(Rgba8 color) const {
        std::optional<Bounds> b;
        for (const ImDrawVert& v : vertices) {
            if (v.col != packed(color)) {
                continue;
            }
            if (!b) {
                b = Bounds{v.pos.x, v.pos.y, v.pos.x, v.pos.y};
            }
            b->x0 = std::min(b->x0, v.pos.x);
            b->y0 = std::min(b->y0, v.pos.y);
            b->x1 = std::max(b->x1, v.pos.x);
            b->y1 = std::max(b->y1, v.pos.y);
        }
        return b;
    }
};

// The frame's arguments with everything the host owns.
struct RollFixture {
    test_support::ImGuiHarness ui;
    editor::score::ScoreDocument document;
    PianoRollState state;
    std::set<editor::score::NoteId> selection;
    std::optional<editor::score::NoteId> lyric_target;
    std::string lyric_text;
    std::vector<editor::phoneme::PhoneEvent> events;
    std::optional<PreviewTarget> progress;

    RollFixture() {
        ImGuiStyle& style = ImGui::GetStyle();
        style.AntiAliasedLines = false;
        style.AntiAliasedLinesUseTex = false;
        style.AntiAliasedFill = false;
        style.WindowPadding = ImVec2(0, 0);
        style.WindowBorderSize = 0;
        state.scroll_y = 0;
        state.layout_initialized = true;
        state.zoom = 1.0f;
    }

    PianoRollArgs args() {
        return PianoRollArgs{.phone_events = events,
                             .preview_progress = progress ? &*progress : nullptr,
                             .document = document,
                             .state = state,
                             .selection = selection,
                             .lyric_target = lyric_target,
                             .lyric_text = lyric_text};
    }

    // One frame of the roll in a window over the whole 1280x800 display;
    // `adjust` changes the arguments first.
    template <class Adjust> PianoRollOutput run(Adjust adjust, Drawn* drawn = nullptr) {
        PianoRollOutput output;
        ui.frame([&](const FrameInput& input) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 800));
            ImGui::Begin("roll_test", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollWithMouse);
            PianoRollArgs a = args();
            adjust(a);
            const PianoRollSurface surface{ui.fonts().sans, ui.fonts().phosphor, input.events,
                                           ui.fonts().mono};
            output = show_piano_roll(surface, a);
            if (drawn != nullptr) {
                const ImDrawList& list = *ImGui::GetWindowDrawList();
                drawn->vertices.assign(list.VtxBuffer.Data, list.VtxBuffer.Data + list.VtxBuffer.Size);
                drawn->indices.assign(list.IdxBuffer.Data, list.IdxBuffer.Data + list.IdxBuffer.Size);
                drawn->white_uv = ImGui::GetIO().Fonts->TexUvWhitePixel;
            }
            ImGui::End();
        });
        return output;
    }
    PianoRollOutput run(Drawn* drawn = nullptr) {
        return run([](PianoRollArgs&) {}, drawn);
    }

    editor::score::NoteId add(std::uint32_t start, std::uint32_t end, std::uint8_t midi,
                              std::uint8_t channel = 0) {
        auto id = document.add_note_on_channel(start, end, midi, editor::score::MidiChannel(channel));
        EXPECT_TRUE(id.has_value());
        state.note_order_dirty = true;
        return id.value_or(editor::score::NoteId{});
    }
};

// Layout of the fixture's canvas in Plan mode without the band.
inline constexpr float kGridLeft = 56;
inline constexpr float kGridTop = 32;
inline constexpr float kGridBottom = 728;

} // namespace editor::ui::roll_test
