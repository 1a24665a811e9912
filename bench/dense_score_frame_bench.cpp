// The whole frame of the application object on dense and long scores, the
// pointer moving over the roll each frame. The CPU column is the GUI
// thread's time to build one frame (cpu_ms the same as a counter).
//
// BM_DenseScoreFrame: 2,000 notes of one voice and 20,000 tempo points (a
// tempo change every tenth of a beat, as a MIDI file with a Set Tempo event
// per tick group brings), with the second note selected, so that the
// inspector shows its phonemes. The rows differ in that note's phoneme
// override: none; one at the longest an override holds; and one of 10 MB,
// put through the cut a project's open makes. Goal: the frame goal, 4 ms.
//
// BM_OneVoiceFrame: one voice of 1 to 100,000 quarter notes with lyrics, the
// middle note selected, most notes far off screen. A frame's cost follows
// what is in sight, not the length of the score: each row's "ratio" is its
// frame over the frame of a one-note score measured beside it. Goal: at
// most 2.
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

// `count` quarter notes of voice 1, back to back, each with a lyric.
std::shared_ptr<const editor::score::ScoreDocument> one_voice_document(std::uint32_t count) {
    auto doc = std::make_shared<editor::score::ScoreDocument>();
    doc->name = "one voice";
    // Appended as a score import leaves them: in order, without overlaps.
    doc->notes.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        editor::score::Note note;
        note.id = editor::score::NoteId{doc->next_id++};
        note.start_tick = i * 480;
        note.end_tick = note.start_tick + 480;
        note.midi = static_cast<std::uint8_t>(55 + i * 7 % 17);
        note.channel = editor::score::MidiChannel(0);
        note.lyric = "la";
        doc->notes.push_back(std::move(note));
    }
    return doc;
}

// An application on its own toolkit context, settled, whose frames move the
// pointer over the roll.
struct OneVoiceRig {
    test_support::ImGuiHarness ui;
    VelmoraApp app;
    editor::ui::ViewportCommands commands;
    int moves = 0;

    explicit OneVoiceRig(std::uint32_t notes) {
        app.replace_document(one_voice_document(notes));
        // The middle note, far from both ends of the score: the inspector
        // shows it wherever it lies.
        app.selection.insert(app.document->notes[app.document->notes.size() / 2].id);
        app.settings.run_mode = editor::settings::RunMode::Reactive;
        app.settings_save.saved = app.settings; // nothing to save
        app.roll_fonts = editor::ui::PianoRollSurface{ui.fonts().sans, ui.fonts().phosphor};
        editor::ui::test::AppFlags::roll_sync(app) = editor::ui::test::AppFlags::voice_sync(app) = false;
        for (int i = 0; i < 3; ++i) {
            (void)frame(); // layout settles, caches fill
        }
    }
    // One frame; the thread's CPU seconds it took.
    double frame() {
        commands = {};
        ui.move_to(500.0f + static_cast<float>(moves++ % 40), 420.0f); // over the roll
        const double start = bench::thread_cpu_seconds();
        ui.frame([&](const editor::ui::FrameInput& input) { app.ui(input, commands); });
        return bench::thread_cpu_seconds() - start;
    }
};

void BM_OneVoiceFrame(benchmark::State& state) {
    OneVoiceRig score(static_cast<std::uint32_t>(state.range(0)));
    OneVoiceRig one(1);
    double cpu = 0;
    double one_cpu = 0;
    for (auto _ : state) {
        cpu += score.frame();
        state.PauseTiming();
        one_cpu += one.frame();
        state.ResumeTiming();
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / frames);
    state.counters["one_note_cpu_ms"] = benchmark::Counter(one_cpu * 1e3 / frames);
    state.counters["ratio"] = benchmark::Counter(one_cpu > 0 ? cpu / one_cpu : 0);
    state.counters["goal_max_ratio"] = 2;
    state.counters["notes"] = static_cast<double>(score.app.document->notes.size());
}

BENCHMARK(BM_OneVoiceFrame)
    ->ArgName("notes")
    ->Arg(1)
    ->Arg(2'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

} // namespace
