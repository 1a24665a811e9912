// One frame of the inspector on a score of 10,000 notes with one note
// selected, in each mode (Plan: lyric box, phoneme editor and articulation;
// Pitch: pitch expression and a stack of three layers), with a language
// package's parameter rows: the toolkit's new frame, the panel and rendering
// to draw data, headless (a toolkit context with the real font atlas and no
// renderer). Goal: at most 0.5 ms per frame.
#include "editor/ui/editor/inspector/show_inspector.h"
#include "editor/ui/platform/imgui_input.h"
#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/palette.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

namespace {

using namespace editor;

struct InspectorScene {
    score::ScoreDocument document;
    std::set<score::NoteId> selection;
    ui::InspectorState state;
    std::vector<ui::PluginAttributeRow> rows;
    std::vector<phoneme::PhoneEvent> events;
    ui::HookTimings hooks;
    bool splits = false;

    InspectorScene() {
        for (int i = 0; i < 10'000; ++i) {
            score::Note note;
            note.id = score::NoteId{document.next_id++};
            note.start_tick = static_cast<std::uint32_t>(i * 480);
            note.end_tick = note.start_tick + 480;
            note.midi = static_cast<std::uint8_t>(55 + i % 17);
            note.lyric = "la";
            document.notes.push_back(std::move(note));
        }
        // The selected note in the middle of the score.
        selection = {score::NoteId{5'000}};
        ui::PluginAttributeRow language;
        language.package_id = "lang.test";
        language.package_name = "Test language";
        language.control.key = "showPhoneSplits";
        language.control.label = "Show phone splits";
        language.control.control_type = plugin_protocol::PluginControlType::Boolean;
        rows.push_back(language);
        for (const char* package : {"fx.alpha", "fx.beta", "fx.gamma"}) {
            ui::PluginAttributeRow row;
            row.package_id = package;
            row.package_name = package;
            row.post_pitch = true;
            row.package_flag = true;
            row.control.key = "amount";
            row.control.label = "Amount";
            row.control.stages = {"post_pitch"};
            rows.push_back(row);
        }
        hooks = {{"pitch_expression", 0.8}, {"fx.alpha", 1.2}};
    }

    void draw(ui::EditorMode mode) {
        ImGui::SetNextWindowPos(ImVec2(900, 0));
        ImGui::SetNextWindowSize(ImVec2(360, 800));
        ImGui::Begin("inspector", nullptr, ImGuiWindowFlags_NoDecoration);
        ui::InspectorDocument lent(document);
        ui::InspectorArgs args{rows,  events, &splits, lent, selection,
                               state, {},     hooks,   mode, settings::UiLanguage::English};
        benchmark::DoNotOptimize(ui::show_inspector(args));
        ImGui::End();
    }
};

void BM_InspectorFrame(benchmark::State& state) {
    state.counters["goal_ms"] = 0.5;
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    ui::configure_imgui_io(io);
    (void)ui::install_fonts(*io.Fonts).value();
    ui::apply_light_theme(ImGui::GetStyle());
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = 1.0f / 60;

    InspectorScene scene;
    const auto mode = static_cast<ui::EditorMode>(state.range(0));
    auto frame = [&] {
        ImGui::NewFrame();
        scene.draw(mode);
        ImGui::Render();
    };
    for (int i = 0; i < 5; ++i) {
        frame(); // the first frames fill the layers and grow the buffers
    }
    for (auto _ : state) {
        frame();
    }
    ImGui::DestroyContext(context);
}
// Plan (0) and Pitch (2).
BENCHMARK(BM_InspectorFrame)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
