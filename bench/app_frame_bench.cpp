// The whole frame of the application object with a 10,000-note document, on
// a headless toolkit context with the editor's fonts: new frame, the frame
// update (tasks, deadlines, keys, title, panels, the piano roll), render to
// draw data. The CPU column is the GUI thread's time to build one frame; the
// "allocs" counter is the heap allocations of one steady idle frame.
#include "editor/ui/application/tests/app_flags.h"
#include "editor/ui/application/velmora_app.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "test_support/allocation_count.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

namespace {

using editor::ui::VelmoraApp;

// 10,000 notes: 625 a voice on 16 voices, quarter notes with lyrics.
std::shared_ptr<const editor::score::ScoreDocument> big_document() {
    auto doc = std::make_shared<editor::score::ScoreDocument>();
    doc->name = "ten thousand";
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        for (std::uint32_t i = 0; i < 625; ++i) {
            const std::uint32_t start = i * 480;
            auto id = doc->add_note_on_channel(start, start + 480,
                                               static_cast<std::uint8_t>(48 + (i * 7 + channel) % 36),
                                               editor::score::MidiChannel(channel));
            doc->find_note(*id)->lyric = "la";
        }
    }
    doc->sort_notes();
    return doc;
}

void run_frames(benchmark::State& state, bool all_voices) {
    test_support::ImGuiHarness ui;
    VelmoraApp app;
    app.replace_document(big_document());
    app.settings.run_mode = editor::settings::RunMode::Reactive;
    app.settings_save.saved = app.settings; // nothing to save
    app.roll_fonts = editor::ui::PianoRollSurface{ui.fonts().sans, ui.fonts().phosphor};
    app.show_all_voices = all_voices;
    editor::ui::test::AppFlags::roll_sync(app) = editor::ui::test::AppFlags::voice_sync(app) = false;
    editor::ui::ViewportCommands commands;
    const auto frame = [&] {
        commands = {};
        ui.frame([&](const editor::ui::FrameInput& input) { app.ui(input, commands); });
    };
    for (int i = 0; i < 30; ++i) {
        frame(); // layout settles, caches and the title fill
    }
    std::uint64_t allocations = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        const std::uint64_t before = test_support::allocation_count::news();
        frame();
        allocations += test_support::allocation_count::news() - before;
        ++frames;
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(frames));
    state.counters["notes"] = static_cast<double>(app.document->notes.size());
    state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
}

void BM_AppFrameIdle(benchmark::State& state) {
    run_frames(state, false);
}
void BM_AppFrameIdleAllVoices(benchmark::State& state) {
    run_frames(state, true);
}

BENCHMARK(BM_AppFrameIdle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppFrameIdleAllVoices)->Unit(benchmark::kMillisecond);

} // namespace
