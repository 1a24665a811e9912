// The whole frame of the application object on a dense score: 2,000 notes of
// one voice and 20,000 tempo points (a tempo change every tenth of a beat, as
// a MIDI file with a Set Tempo event per tick group brings), with the second
// note selected, so that the inspector shows its phonemes, and the pointer
// moving over the roll each frame. The rows differ in that note's phoneme
// override: none; one at the longest an override holds; and one of 10 MB,
// put through the cut a project's open makes. The CPU column is the GUI
// thread's time to build one frame (cpu_ms the same as a counter). Goal: the
// frame goal, 4 ms.
#include "bench/thread_cpu_time.h"
#include "editor/score/long_lyrics.h"
#include "editor/ui/application/tests/app_flags.h"
#include "editor/ui/application/velmora_app.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

namespace {

using editor::ui::VelmoraApp;

constexpr std::uint32_t kDenseNotes = 2'000;
constexpr std::uint32_t kDenseTempoPoints = 20'000;

// Phones of `bytes` bytes at least: "k a " again and again.
std::string dense_phonemes(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 4);
    while (text.size() < bytes) {
        text += "k a ";
    }
    return text;
}

std::shared_ptr<const editor::score::ScoreDocument> dense_document(std::size_t override_bytes) {
    auto doc = std::make_shared<editor::score::ScoreDocument>();
    doc->name = "dense";
    for (std::uint32_t i = 0; i < kDenseNotes; ++i) {
        const std::uint32_t start = i * 480;
        auto id = doc->add_note_on_channel(start, start + 480, static_cast<std::uint8_t>(55 + i * 7 % 17),
                                           editor::score::MidiChannel(0));
        doc->find_note(*id)->lyric = "la";
    }
    std::vector<editor::score::TempoPoint> map;
    for (std::uint32_t i = 0; i < kDenseTempoPoints; ++i) {
        map.push_back({i * 48, 90.0 + static_cast<double>(i * 37 % 61)});
    }
    doc->replace_tempo_map(std::move(map));
    if (override_bytes > 0) {
        doc->notes[1].phoneme_override = dense_phonemes(override_bytes);
    }
    // What opening the project does to the texts of its notes.
    (void)editor::score::cut_long_lyrics(*doc);
    return doc;
}

void BM_DenseScoreFrame(benchmark::State& state) {
    constexpr std::size_t kOverrideBytes[] = {0, 1024, 10'000'000};
    test_support::ImGuiHarness ui;
    VelmoraApp app;
    app.replace_document(dense_document(kOverrideBytes[state.range(0)]));
    app.selection.insert(app.document->notes[1].id);
    app.settings.run_mode = editor::settings::RunMode::Reactive;
    app.settings_save.saved = app.settings; // nothing to save
    app.roll_fonts = editor::ui::PianoRollSurface{ui.fonts().sans, ui.fonts().phosphor};
    editor::ui::test::AppFlags::roll_sync(app) = editor::ui::test::AppFlags::voice_sync(app) = false;
    editor::ui::ViewportCommands commands;
    int moves = 0;
    const auto frame = [&] {
        commands = {};
        ui.move_to(500.0f + static_cast<float>(moves++ % 40), 420.0f); // over the roll
        ui.frame([&](const editor::ui::FrameInput& input) { app.ui(input, commands); });
    };
    for (int i = 0; i < 3; ++i) {
        frame(); // layout settles, caches fill
    }
    double cpu = 0;
    for (auto _ : state) {
        const double start = bench::thread_cpu_seconds();
        frame();
        cpu += bench::thread_cpu_seconds() - start;
    }
    state.counters["goal_ms"] = 4;
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
    state.counters["tempo_points"] = static_cast<double>(app.document->tempo_map.size());
    state.counters["notes"] = static_cast<double>(app.document->notes.size());
    state.counters["override_bytes"] =
        static_cast<double>(app.document->notes[1].phoneme_override.value_or("").size());
}

BENCHMARK(BM_DenseScoreFrame)->ArgName("override")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
