// One frame of the piano roll on a score of 10,000 notes with their phone
// plan: the GUI thread's work to build it (the toolkit's new frame, the
// roll, and rendering to draw data), for one voice at the default zoom and
// for 16 voices shown together at zoom 0.04, in each mode. Goal: at most
// 4 ms of CPU time per frame, and no heap allocation in a steady frame apart
// from the per-note phone plans of the visible notes (counted and reported
// as allocs_per_frame; plan_notes is the number of notes that asked for one).
//
// Headless: a toolkit context with the real font atlas and no renderer. In
// a window (when a display is reachable, e.g. under xvfb-run): the same
// frames shown by the OpenGL renderer; frame_ms is the wall time between
// frames, so frame_ms - build_ms is the GL submission and buffer swap
// (llvmpipe's rasterising, not the roll's own work).
#include "bench/thread_cpu_time.h"
#include "editor/ui/piano_roll/piano_roll_frame.h"
#include "editor/ui/platform/imgui_input.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/palette.h"
#include "test_support/allocation_count.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

namespace {

using namespace editor;

// The toolkit's own allocations (it calls malloc, not operator new).
std::atomic<std::uint64_t> g_imgui_allocations{0};

// Every allocation so far: operator new on any thread and the toolkit's.
std::uint64_t allocations() {
    return test_support::allocation_count::news() + g_imgui_allocations.load(std::memory_order_relaxed);
}

void* counted_alloc(std::size_t size, void*) {
    g_imgui_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}
void counted_free(void* p, void*) {
    std::free(p);
}

// 10,000 notes of a beat each with lyrics, on `voices` channels in turn
// (each voice sings its own consecutive notes), and the phone plan of the
// active voice: a Pre and an Anchor phone per note and a trailing pause.
struct Workload {
    score::ScoreDocument document;
    std::vector<phoneme::PhoneEvent> events;
};

Workload make_workload(int voices) {
    Workload w;
    w.document.ppq = 480;
    const int per_voice = 10'000 / voices;
    for (int v = 0; v < voices; ++v) {
        for (int i = 0; i < per_voice; ++i) {
            score::Note note;
            note.id = score::NoteId{w.document.next_id++};
            note.start_tick = static_cast<std::uint32_t>(i * 480);
            note.end_tick = note.start_tick + 480;
            note.midi = static_cast<std::uint8_t>(55 + (i * 7 + v) % 17);
            note.channel = score::MidiChannel(static_cast<std::uint8_t>(v));
            note.lyric = "la";
            w.document.notes.push_back(std::move(note));
        }
    }
    // Phone times of channel 0: 0.5 s per beat at 120 bpm.
    for (int i = 0; i < per_voice; ++i) {
        const std::int64_t start = static_cast<std::int64_t>(i) * 5'000'000;
        const std::string ref = "n" + std::to_string(w.document.notes[static_cast<std::size_t>(i)].id.value);
        phoneme::PhoneEvent pre;
        pre.label = "l";
        pre.note_ref = ref;
        pre.start = start;
        pre.end = start + 800'000;
        pre.role = phoneme::PhoneRole::Pre;
        pre.note_start = start;
        pre.note_end = start + 5'000'000;
        pre.source_count = 2;
        phoneme::PhoneEvent anchor = pre;
        anchor.label = "a";
        anchor.start = pre.end;
        anchor.end = start + 5'000'000;
        anchor.role = phoneme::PhoneRole::Anchor;
        anchor.source_index = 1;
        w.events.push_back(std::move(pre));
        w.events.push_back(std::move(anchor));
    }
    phoneme::PhoneEvent pause;
    pause.label = "pau";
    pause.start = w.events.back().end;
    pause.end = pause.start + 10'000'000;
    pause.role = phoneme::PhoneRole::Breath;
    pause.owner_kind = phoneme::kOwnerGap;
    w.events.push_back(std::move(pause));
    return w;
}

struct RollScene {
    Workload work;
    ui::PianoRollState state;
    std::set<score::NoteId> selection;
    std::optional<score::NoteId> lyric_target;
    std::string lyric_text;
    ui::EditorMode mode;
    bool all_voices;

    RollScene(int voices, ui::EditorMode m) : work(make_workload(voices)), mode(m), all_voices(voices > 1) {
        state.zoom = voices > 1 ? 0.04f : 0.35f;
        state.scroll_x = 2000; // in the middle of the score
        selection.insert(work.document.notes[3].id);
    }

    // The roll in a window filling the display.
    void draw(const ui::FontSet& fonts, float width, float height) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, height));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("roll", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoScrollWithMouse);
        ui::PianoRollArgs args{.phone_events = work.events,
                               .playhead_tick = 2400,
                               .document = work.document,
                               .state = state,
                               .selection = selection,
                               .lyric_target = lyric_target,
                               .lyric_text = lyric_text,
                               .mode = mode,
                               .show_all_voices = all_voices};
        ui::show_piano_roll(ui::PianoRollSurface{fonts.sans, fonts.phosphor}, args);
        ImGui::End();
        ImGui::PopStyleVar();
    }

    // Notes on the active channel that the painting asks a phone plan for.
    long plan_notes() const {
        const auto [first, end] =
            state.visible_note_range(work.document, 56, 1280, 0, state.scroll_x, state.zoom);
        long n = 0;
        for (std::size_t k = first; k < end; ++k) {
            n += work.document.notes[state.note_order[k]].channel.value == 0 ? 1 : 0;
        }
        return n;
    }
};

ui::EditorMode mode_of(int index) {
    return static_cast<ui::EditorMode>(index);
}

void BM_RollFrameHeadless(benchmark::State& state) {
    // The toolkit's own functions come back afterwards: memory it allocated
    // outside this context (its static buffers) is freed with them at exit.
    ImGuiMemAllocFunc previous_alloc = nullptr;
    ImGuiMemFreeFunc previous_free = nullptr;
    void* previous_user = nullptr;
    ImGui::GetAllocatorFunctions(&previous_alloc, &previous_free, &previous_user);
    ImGui::SetAllocatorFunctions(counted_alloc, counted_free);
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    ui::configure_imgui_io(io);
    const ui::FontSet fonts = ui::install_fonts(*io.Fonts).value();
    ui::apply_light_theme(ImGui::GetStyle());
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.DisplaySize = ImVec2(1280, 800);
    // As the renderers do: draw lists beyond 64k vertices are split.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.DeltaTime = 1.0f / 60;

    state.counters["goal_ms"] = 4;
    RollScene scene(static_cast<int>(state.range(0)), mode_of(static_cast<int>(state.range(1))));
    auto frame = [&] {
        ImGui::NewFrame();
        scene.draw(fonts, 1280, 800);
        ImGui::Render();
    };
    for (int i = 0; i < 5; ++i) {
        frame(); // the first frames build the note order and grow the buffers
    }
    const std::uint64_t before = allocations();
    long frames = 0;
    for (auto _ : state) {
        frame();
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations() - before) / static_cast<double>(frames));
    state.counters["plan_notes"] = benchmark::Counter(static_cast<double>(scene.plan_notes()));
    ImGui::DestroyContext(context);
    ImGui::SetAllocatorFunctions(previous_alloc, previous_free, previous_user);
}

// The window runs its frames itself: this measures 240 frames after 30
// warm-up frames and reports their means as counters.
void BM_RollFrameWindow(benchmark::State& state) {
    RollScene scene(static_cast<int>(state.range(0)), mode_of(static_cast<int>(state.range(1))));
    constexpr int kWarmUp = 30;
    constexpr int kMeasured = 240;
    double build_ms = 0;
    double first_frame_at = 0;
    double last_frame_at = 0;
    int frame = 0;
    ui::WindowOptions options;
    options.title = "roll_frame_bench";
    options.vsync = false;
    for (auto _ : state) {
        auto ran =
            ui::run_window(options, [&](ui::RepaintHandle) -> std::expected<ui::FrameFunction, std::string> {
                auto fonts = ui::install_fonts(*ImGui::GetIO().Fonts);
                if (!fonts) {
                    return std::unexpected(fonts.error());
                }
                ui::apply_light_theme(ImGui::GetStyle());
                return [&, fonts = *fonts](const ui::FrameInput& input, ui::ViewportCommands& commands) {
                    // The toolkit's new frame ran before this call; its cost is
                    // small beside the roll's and the render's.
                    const double start = 1e3 * bench::thread_cpu_seconds();
                    const double now = std::chrono::duration<double, std::milli>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count();
                    scene.draw(fonts, input.display_width, input.display_height);
                    if (frame >= kWarmUp) {
                        build_ms += 1e3 * bench::thread_cpu_seconds() - start;
                    }
                    if (frame == kWarmUp) {
                        first_frame_at = now;
                    }
                    last_frame_at = now;
                    ++frame;
                    commands.repaint_after = std::chrono::milliseconds(0);
                    commands.close = frame >= kWarmUp + kMeasured + 1;
                };
            });
        if (!ran) {
            state.SkipWithError(ran.error().c_str());
            return;
        }
    }
    state.counters["build_ms"] = benchmark::Counter(build_ms / (kMeasured + 1));
    state.counters["frame_ms"] = benchmark::Counter((last_frame_at - first_frame_at) / kMeasured);
}

void modes(benchmark::internal::Benchmark* b) {
    for (const int voices : {1, 16}) {
        for (int mode = 0; mode < 3; ++mode) {
            b->Args({voices, mode});
        }
    }
    b->ArgNames({"voices", "mode"});
}

BENCHMARK(BM_RollFrameHeadless)->Apply(modes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RollFrameWindow)->Apply(modes)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
