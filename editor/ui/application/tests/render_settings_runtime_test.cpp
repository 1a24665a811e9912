// The runtime named in the render settings and the library handed to the
// engine, over a temporary runtime folder.
#include "editor/runtime/installed_runtimes.h"
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/application/velmora_app.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

namespace editor::ui {
namespace {

namespace fs = std::filesystem;

TEST(RenderSettingsRuntime, InstalledCpuBuildAndItsRemoval) {
    test_support::TempDir root{"velmora-runtimes"};
    test::PortableData data; // where the application writes its settings when it ends
    VelmoraApp app;
    app.settings.runtime_directory = (root / "runtimes").string();
    const auto catalog = *runtime::parse_runtime_catalog(runtime::builtin_runtime_catalog_text());
    const fs::path library = root / "runtimes" / "onnxruntime" / "libonnxruntime.so";
    fs::create_directories(library.parent_path());
    test_support::write_file(library, "ELF");
    test_support::write_file(library.parent_path() / "velmora-runtime.toml",
                             runtime::format_metadata(catalog.runtimes[0], library));

    project::VocalRenderSettings got = app.vocal_render_settings();
    EXPECT_EQ(got.runtime_id, "onnxruntime");
    EXPECT_EQ(got.runtime_version, "1.24.1");
    EXPECT_EQ(app.active_runtime_library(), library);

    fs::remove_all(library.parent_path());
    got = app.vocal_render_settings();
    EXPECT_EQ(got.runtime_id, "onnxruntime");
    EXPECT_FALSE(got.runtime_version);
    EXPECT_FALSE(app.active_runtime_library());
}

TEST(RenderSettingsRuntime, ProvidersChooseTheRuntime) {
    test_support::TempDir root{"velmora-runtimes"};
    test::PortableData data; // where the application writes its settings when it ends
    VelmoraApp app;
    app.settings.runtime_directory = root.path().string();
    // A library by hand in the folder of the CUDA build, without a record.
    fs::create_directories(root / "onnxruntime-gpu");
    test_support::write_file(root / "onnxruntime-gpu" / "libonnxruntime.so", "ELF");

    app.settings.pitch_provider = studio_protocol::InferenceProvider::Cuda;
    EXPECT_EQ(app.vocal_render_settings().runtime_id, "onnxruntime-gpu");
    EXPECT_FALSE(app.vocal_render_settings().runtime_version); // not installed by the editor
    EXPECT_EQ(app.active_runtime_library(), root / "onnxruntime-gpu" / "libonnxruntime.so");

    app.settings.vocoder_provider = studio_protocol::InferenceProvider::OpenVinoCpu;
    EXPECT_FALSE(app.vocal_render_settings().runtime_id);
    EXPECT_FALSE(app.active_runtime_library());
}

} // namespace
} // namespace editor::ui
