// How a track definition names, configures and loads one model section.
//
// Two tracks share a loaded section exactly when their section identity keys
// agree: the same bundle (path and fingerprint), thread count as stored,
// runtime, the section's provider text and, for the pitch section, the seed.
#pragma once

#include "engine/onnx/load_options.h"
#include "engine/studio/section_handle.h"
#include "engine/studio/studio_failure.h"

#include "project_store/track_definition.h"
#include "studio_protocol/inference_provider.h"
#include "studio_protocol/records.h"

#include <expected>
#include <string>
#include <string_view>

namespace engine::studio {

// "timing", "pitch", "acoustic", "vocoder".
std::string_view section_name(studio_protocol::ModelSection section);

// The provider text the definition stores for the section's stage (its own
// field when present, else `provider`), as written.
const std::string& section_provider_text(const project_store::VocalTrackDefinition& definition,
                                         studio_protocol::ModelSection section);

// hash_parts of "model_section", the engine version, the section's name, the
// model path, the fingerprint, the threads as stored, runtime id and version
// ("" when absent), the section's provider text and, for Pitch only, the
// seed ("" for the others).
std::string section_identity(const project_store::VocalTrackDefinition& definition,
                             std::string_view fingerprint, studio_protocol::ModelSection section);

// The provider of a definition text, matched byte for byte: "cpu", "cuda",
// "rocm", "migraphx", "openvino_cpu", "openvino_gpu", "openvino_npu",
// "openvino_auto". Anything else is "unknown provider `{}`" (InvalidProject).
std::expected<studio_protocol::InferenceProvider, StudioFailure> parse_provider(std::string_view text);

// The load options a definition stands for: threads (0 counts as 1), every
// stage's provider, either the pitch-influence hook (when a policy is set)
// or the Vietnamese tone bends, the pitch expression and the plug-in
// settings. No runtime library, OpenVINO cache or seed: the runtime is found
// from QUILLSTONE_ORT_LIB or beside the executable.
std::expected<onnx::LoadOptions, StudioFailure>
load_options(const project_store::VocalTrackDefinition& definition);

// Opens the one model of `section` from the definition's bundle, reading
// "info.toml" and no other model; the pitch section is always seeded.
std::expected<SectionHandle, StudioFailure>
load_section_handle(const project_store::VocalTrackDefinition& definition,
                    studio_protocol::ModelSection section);

} // namespace engine::studio
