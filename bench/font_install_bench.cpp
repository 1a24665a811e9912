// Installing the editor's fonts into a fresh atlas: decompressing the three
// text faces and their CJK parts, then baking every family at every size (goal for
// the whole install: at most 1 s).
#include "editor/ui/assets/embedded_assets.h"
#include "editor/ui/theme/fonts.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

namespace {

void BM_InstallFonts(benchmark::State& state) {
    state.counters["goal_ms"] = 1000;
    ImGuiContext* context = ImGui::CreateContext();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    for (auto _ : state) {
        auto fonts = editor::ui::install_fonts(atlas);
        if (!fonts) {
            state.SkipWithError(fonts.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(atlas.TexPixelsAlpha8);
    }
    state.counters["atlas_width"] = atlas.TexWidth;
    state.counters["atlas_height"] = atlas.TexHeight;
    ImGui::DestroyContext(context);
}
BENCHMARK(BM_InstallFonts)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DecompressFaces(benchmark::State& state) {
    ImGuiContext* context = ImGui::CreateContext();
    for (auto _ : state) {
        auto definitions = editor::ui::editor_font_definitions(editor::ui::embedded_assets());
        benchmark::DoNotOptimize(definitions);
    }
    ImGui::DestroyContext(context);
}
BENCHMARK(BM_DecompressFaces)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// The same without the CJK parts: what the kana, kanji and Hangul cost.
void BM_InstallFontsWithoutCjk(benchmark::State& state) {
    ImGuiContext* context = ImGui::CreateContext();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    for (auto _ : state) {
        auto definitions = editor::ui::editor_font_definitions(editor::ui::embedded_assets());
        for (editor::ui::FontFace& face : definitions->faces) {
            face.cjk = {};
        }
        editor::ui::build_fonts(atlas, std::move(*definitions));
    }
    state.counters["atlas_height"] = atlas.TexHeight;
    ImGui::DestroyContext(context);
}
BENCHMARK(BM_InstallFontsWithoutCjk)->Unit(benchmark::kMillisecond)->Iterations(5);
