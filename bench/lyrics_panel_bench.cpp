// One frame of the lyrics panel's text field holding a whole song's lyrics as
// an import leaves them: one line of syllables joined by spaces. The
// toolkit's multi-line field walks the whole line it draws each frame, and
// while it is being edited converts and measures its whole text too, so the
// cost grows with the text: this is what bounds the panel's text.
//
// BM_LyricsField/<syllables>/<editing>: the bare field holding 1,000, 10,000
// and 100,000 syllables, idle and being edited (the text cursor at its end).
// BM_LyricsPanelAtBound/<editing>: the whole panel with a text of
// score::kMaxLyricsTextBytes. Goal: at most 1.5 ms, which with the rest of a
// frame of 10,000 notes (app_frame_bench) leaves the frame well under its
// 4 ms.
// "cpu_ms" is the GUI thread's CPU time a frame; "allocs" the heap
// allocations of one steady frame.
//
// Headless: the tests' toolkit context with the real font atlas; draw lists
// split past 64k vertices as the renderers let them.
#include "editor/score/long_lyrics.h"
#include "editor/ui/editor/lyrics_panel/lyrics_panel.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "test_support/allocation_count.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <ctime>
#include <functional>
#include <string>

namespace {

using namespace editor;

double lyrics_thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Vietnamese syllables, as the demo song's, joined by single spaces: about
// five bytes and a space each.
std::string syllables_line(std::size_t syllables, std::size_t max_bytes) {
    constexpr std::array<std::string_view, 8> kSyllables = {"Một", "ông", "sao",  "sáng",
                                                            "hai", "ông", "sáng", "sao"};
    std::string line;
    for (std::size_t i = 0; i < syllables; ++i) {
        const std::string_view syllable = kSyllables[i % kSyllables.size()];
        if (line.size() + 1 + syllable.size() > max_bytes) {
            break;
        }
        if (i > 0) {
            line += ' ';
        }
        line += syllable;
    }
    return line;
}

// Frames of `body` in a panel as wide as the editor's, with the field taken
// for editing (a click at height `field_y`, then Ctrl+End) when `editing`.
void run_field_frames(benchmark::State& state, bool editing, float field_y,
                      const std::function<void()>& body) {
    test_support::ImGuiHarness ui;
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    const auto frame = [&] {
        ui.frame([&](const ui::FrameInput&) {
            ImGui::SetNextWindowPos(ImVec2(0, 600));
            ImGui::SetNextWindowSize(ImVec2(1280, 120));
            ImGui::Begin("lyrics", nullptr, ImGuiWindowFlags_NoDecoration);
            body();
            ImGui::End();
        });
    };
    frame();
    if (editing) {
        ui.click(600, field_y);
        const keybinds::KeyModifiers ctrl{.ctrl = true, .command = true};
        ui.push(ui::KeyStroke{std::nullopt, SDLK_END, SDL_SCANCODE_END, true, false, ctrl});
        ui.push(ui::KeyStroke{std::nullopt, SDLK_END, SDL_SCANCODE_END, false, false, ctrl});
    }
    for (int i = 0; i < 10; ++i) {
        frame(); // the input, then the buffers grow
    }
    if (editing && ImGui::GetIO().WantTextInput == false) {
        state.SkipWithError("the field did not take the keyboard");
        return;
    }
    double cpu = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = test_support::allocation_count::news();
        const double start = lyrics_thread_cpu_seconds();
        frame();
        cpu += lyrics_thread_cpu_seconds() - start;
        allocations += test_support::allocation_count::news() - before;
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / frames);
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations) / frames);
}

void BM_LyricsField(benchmark::State& state) {
    std::string text = syllables_line(static_cast<std::size_t>(state.range(0)), SIZE_MAX);
    const std::size_t bound = text.size() + 1;
    state.counters["bytes"] = static_cast<double>(text.size());
    run_field_frames(state, state.range(1) != 0, 625, [&] {
        (void)ui::foundation::bounded_multiline_field("##lyrics_text", text, bound, ImVec2(-FLT_MIN, 40));
    });
}
BENCHMARK(BM_LyricsField)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"syllables", "editing"})
    ->Unit(benchmark::kMicrosecond);

void BM_LyricsPanelAtBound(benchmark::State& state) {
    state.counters["goal_ms"] = 1.5;
    score::ScoreDocument document;
    std::string text = syllables_line(SIZE_MAX, score::kMaxLyricsTextBytes);
    state.counters["bytes"] = static_cast<double>(text.size());
    ui::LyricsPanelFlags flags;
    // The field lies below the panel's title row.
    run_field_frames(state, state.range(0) != 0, 650, [&] {
        benchmark::DoNotOptimize(ui::show_lyrics_panel(document, ui::lyric_slot_counts(document), text, flags,
                                                       settings::UiLanguage::English));
    });
}
BENCHMARK(BM_LyricsPanelAtBound)->Arg(0)->Arg(1)->ArgName("editing")->Unit(benchmark::kMicrosecond);

} // namespace
