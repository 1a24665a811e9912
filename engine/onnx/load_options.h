// What loading a voice-model bundle needs besides its directory: the runtime
// library, threads and providers of the sessions, and the post-pitch settings
// (engine/hooks/post_pitch_settings.h) that the loaded bundle carries to the
// render.
#pragma once

#include "engine/hooks/post_pitch_settings.h"

#include "project_store/plugin_layer.h"
#include "project_store/track_definition.h"
#include "studio_protocol/inference_provider.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine::onnx {

struct LoadOptions {
    std::optional<std::filesystem::path> ort_lib; // explicit runtime library
    std::uint32_t threads = 1;                    // intra-op threads of every session
    studio_protocol::InferenceProvider provider = studio_protocol::InferenceProvider::Cpu;
    // Per-stage overrides of `provider`.
    std::optional<studio_protocol::InferenceProvider> timing_provider;
    std::optional<studio_protocol::InferenceProvider> pitch_provider;
    std::optional<studio_protocol::InferenceProvider> melspec_provider;
    std::optional<studio_protocol::InferenceProvider> vocoder_provider;
    std::optional<std::filesystem::path> openvino_cache_dir;
    bool load_timing_model = true;
    std::optional<std::uint32_t> pitch_seed;
    hooks::PostPitchSettings post_pitch;

    // Copies with the layer list or the parameter map replaced; the options
    // they are called on stay as they were.
    LoadOptions with_plugin_layers(std::vector<project_store::PluginLayer> layers) const {
        LoadOptions copy = *this;
        copy.post_pitch.plugin_layers = std::move(layers);
        return copy;
    }
    LoadOptions with_plugin_parameters(project_store::PluginParameters parameters) const {
        LoadOptions copy = *this;
        copy.post_pitch.plugin_parameters = std::move(parameters);
        return copy;
    }
};

// The provider of the stage labelled `stage` ("timing", "pitch", "melspec",
// "vocoder", matched exactly): its per-stage provider when set, else the
// general one; any other label takes the general provider.
studio_protocol::InferenceProvider stage_provider(std::string_view stage, const LoadOptions& options);

} // namespace engine::onnx
