// The licence catalogue: its first load from the embedded listing
// (decompression, JSON, rows and their order; goal: at most 150 ms), and a
// frame of the licences window with the row of the longest licence text
// open (goal: at most 8 ms of the GUI thread).
#include "editor/ui/assets/embedded_assets.h"
#include "editor/ui/shell/about/about_windows.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace {

void BM_FirstLoadOfTheCatalogue(benchmark::State& state) {
    state.counters["goal_ms"] = 150;
    const auto block = editor::ui::embedded_assets().about_json_zst;
    for (auto _ : state) {
        auto catalog =
            editor::ui::parse_license_listing(std::span<const std::uint8_t>(block.data(), block.size()));
        if (!catalog) {
            state.SkipWithError(catalog.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(catalog->rows.data());
    }
}
BENCHMARK(BM_FirstLoadOfTheCatalogue)->Unit(benchmark::kMillisecond);

void BM_LicencesFrameWithTheLongestTextOpen(benchmark::State& state) {
    state.counters["goal_ms"] = 8;
    const editor::ui::LicenseCatalog& catalog = editor::ui::license_catalog();
    std::size_t longest = 0;
    std::size_t longest_size = 0;
    for (std::size_t i = 0; i < catalog.rows.size(); ++i) {
        for (const auto& [id, text] : catalog.rows[i].licenses) {
            if (text->size() > longest_size) {
                longest_size = text->size();
                longest = i;
            }
        }
    }
    test_support::ImGuiHarness ui;
    bool open = true;
    const auto body = [&](const editor::ui::FrameInput&) {
        editor::ui::show_licenses_dialog(editor::settings::UiLanguage::English, open, catalog);
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (std::string_view(window->Name).find(editor::ui::kLicensesScrollId) !=
                    std::string_view::npos &&
                std::string_view(window->Name).find('/') != std::string_view::npos) {
                window->StateStorage.SetInt(ImHashData(&longest, sizeof(void*), window->ID), 1);
            }
        }
    };
    for (int i = 0; i < 30; ++i) {
        ui.frame(body);
    }
    for (auto _ : state) {
        ui.frame(body);
    }
    state.counters["text_bytes"] = static_cast<double>(longest_size);
}
BENCHMARK(BM_LicencesFrameWithTheLongestTextOpen)->Unit(benchmark::kMillisecond);

} // namespace
