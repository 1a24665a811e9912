/*
 * Turns a stored track definition into a section's identity key, its load options and, at the end,
 * an open model. The load path starts at load_section_handle, which has load_options parse the
 * definition and then lets load_handle open the file, through PitchModel for pitch and through
 * load_plain_session for the rest. section_identity takes a separate path that opens nothing, so a
 * key can be compared with the resident ones before any load. No state is kept between calls, and
 * errors of the onnx layer become a StudioFailure only in load_section_handle.
 */
#include "engine/studio/section_loading.h"

#include "engine/hooks/post_pitch_settings.h"
#include "engine/onnx/contract.h"
#include "engine/onnx/model_set.h"
#include "engine/onnx/openvino_model.h"
#include "engine/onnx/session.h"
#include "engine/onnx/thread_count.h"
#include "engine/studio/stage_keys.h"

#include "base/version.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

namespace engine::studio {

using studio_protocol::InferenceProvider;
using studio_protocol::ModelSection;

namespace {

// The model file, session label and contract of each section.
struct SectionModel {
    std::string_view label;
    std::string_view file;
    const onnx::StageContract& (*contract)();
};

// The label is the onnx layer's name for the stage and differs from section_name for one section:
// Acoustic is "melspec" here but "acoustic" in keys and messages. The two must not be swapped,
// since the label is what the provider, file and contract calls receive.
SectionModel section_model(ModelSection section) {
    switch (section) {
    case ModelSection::Timing:
        return {"timing", "t.bin", onnx::timing_contract};
    case ModelSection::Pitch:
        return {"pitch", "p.bin", onnx::pitch_contract};
    case ModelSection::Acoustic:
        return {"melspec", "s.bin", onnx::melspec_contract};
    case ModelSection::Vocoder:
        return {"vocoder", "v.bin", onnx::vocoder_contract};
    }
    // Reached only by a value outside the enumerators, which is treated as Vocoder, as in
    // section_name and load_handle.
    return {"vocoder", "v.bin", onnx::vocoder_contract};
}

// The Timing, Acoustic and Vocoder sections: session of the section's
// provider, then its contract.
std::expected<onnx::Session, Error> load_plain_session(const std::filesystem::path& model_dir,
                                                       ModelSection section,
                                                       const onnx::LoadOptions& options) {
    const SectionModel model = section_model(section);
    const InferenceProvider provider = onnx::stage_provider(model.label, options);
    std::filesystem::path path = model_dir / model.file;
    // Timing opens t.bin from the bundle whatever its provider is; for the other sections
    // model_path chooses the file and may fail before a session is tried.
    if (section != ModelSection::Timing) {
        auto specialised = onnx::model_path(model_dir, model.label, model.file, provider);
        if (!specialised) {
            return std::unexpected(std::move(specialised.error()));
        }
        path = std::move(*specialised);
    }
    auto session =
        onnx::load_session_with_options(model.label, path, options.threads, provider, std::nullopt);
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    // Checked before the session leaves this function: on a mismatch the return destroys it, so no
    // handle is built around a model that breaks its contract.
    if (auto checked = onnx::validate_contract(model.label, session->get(), model.contract()); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return std::move(*session);
}

std::expected<SectionHandle, Error> load_handle(const std::filesystem::path& model_dir, ModelSection section,
                                                const onnx::LoadOptions& options) {
    // PitchModel does its own loading from the directory and options, so none of the steps below
    // run for pitch.
    if (section == ModelSection::Pitch) {
        auto model = onnx::PitchModel::load_with(model_dir, options);
        if (!model) {
            return std::unexpected(std::move(model.error()));
        }
        // Index 1 must stay equal to the value of ModelSection::Pitch, because with_section
        // compares the variant's index with the section cast to a number.
        return SectionHandle(std::in_place_index<1>, std::move(*model));
    }
    // Read for the vocoder too, although VocoderSection does not keep it: a bundle whose singer
    // range cannot be loaded fails here for all three sections, before the runtime is touched.
    auto range = onnx::load_singer_range(model_dir);
    if (!range) {
        return std::unexpected(std::move(range.error()));
    }
    if (auto loaded = onnx::load_runtime(model_dir, options); !loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    auto session = load_plain_session(model_dir, section, options);
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    // The alternative built here must match the section asked for; the default is the vocoder, as
    // pitch has returned above.
    switch (section) {
    case ModelSection::Timing:
        return SectionHandle(TimingSection{std::move(*session), *range});
    case ModelSection::Acoustic:
        return SectionHandle(AcousticSection{std::move(*session), *range});
    default:
        return SectionHandle(VocoderSection{std::move(*session)});
    }
}

} // namespace

// These names are hashed into section_identity, so changing one changes every key of that section.
std::string_view section_name(ModelSection section) {
    switch (section) {
    case ModelSection::Timing:
        return "timing";
    case ModelSection::Pitch:
        return "pitch";
    case ModelSection::Acoustic:
        return "acoustic";
    case ModelSection::Vocoder:
        return "vocoder";
    }
    return "vocoder";
}

// Returns a reference into the definition, valid only while that definition lives unchanged. With
// provider "cuda" and pitch_provider "cpu", Pitch gives "cpu" and a section without its own field
// gives "cuda". A field that is present wins even if its text is empty.
const std::string& section_provider_text(const project_store::VocalTrackDefinition& definition,
                                         ModelSection section) {
    const std::optional<std::string>* own = nullptr;
    switch (section) {
    case ModelSection::Timing:
        own = &definition.timing_provider;
        break;
    case ModelSection::Pitch:
        own = &definition.pitch_provider;
        break;
    case ModelSection::Acoustic:
        own = &definition.melspec_provider;
        break;
    case ModelSection::Vocoder:
        own = &definition.vocoder_provider;
        break;
    }
    return own && *own ? **own : definition.provider;
}

std::string section_identity(const project_store::VocalTrackDefinition& definition,
                             std::string_view fingerprint, ModelSection section) {
    const std::string threads = fmt::format("{}", definition.threads);
    // The seed is left out for the other sections, so a new seed changes the pitch key alone. Seed
    // 0 is hashed as "0", which differs from the empty part.
    const std::string seed = section == ModelSection::Pitch ? fmt::format("{}", definition.pitch_seed) : "";
    // The track id is not a part, which is what lets two tracks share a section. Adding, dropping
    // or reordering parts changes the keys.
    return hash_parts({"model_section", base::kVersion, section_name(section), definition.model_path,
                       fingerprint, threads, definition.runtime_id.value_or(""),
                       definition.runtime_version.value_or(""), section_provider_text(definition, section),
                       seed});
}

std::expected<InferenceProvider, StudioFailure> parse_provider(std::string_view text) {
    if (const auto provider = studio_protocol::find_provider(&studio_protocol::ProviderRow::name, text)) {
        return *provider;
    }
    return std::unexpected(StudioFailure::invalid_project(fmt::format("unknown provider `{}`", text)));
}

// All provider texts are parsed, not just the one about to be used: an unknown vocoder_provider
// also fails the load of the timing section.
std::expected<onnx::LoadOptions, StudioFailure>
load_options(const project_store::VocalTrackDefinition& definition) {
    onnx::LoadOptions options;
    // Held to the machine here only: the section and stage keys keep the
    // definition's own count.
    options.threads = onnx::held_thread_count(definition.threads);
    auto general = parse_provider(definition.provider);
    if (!general) {
        return std::unexpected(std::move(general.error()));
    }
    options.provider = *general;
    // Ties each definition field to the option it fills. A new stage needs a row here and a case
    // in section_provider_text, or key and load would disagree.
    const std::pair<const std::optional<std::string>*, std::optional<InferenceProvider>*> stages[] = {
        {&definition.timing_provider, &options.timing_provider},
        {&definition.pitch_provider, &options.pitch_provider},
        {&definition.melspec_provider, &options.melspec_provider},
        {&definition.vocoder_provider, &options.vocoder_provider},
    };
    for (const auto& [text, slot] : stages) {
        // An absent field takes the general provider, so every stage slot holds a value after the
        // loop.
        auto provider = parse_provider(*text ? **text : definition.provider);
        if (!provider) {
            return std::unexpected(std::move(provider.error()));
        }
        *slot = *provider;
    }
    options.post_pitch = hooks::post_pitch_settings(definition, hooks::PostPitchReading::Render);
    return options;
}

std::expected<SectionHandle, StudioFailure>
load_section_handle(const project_store::VocalTrackDefinition& definition, ModelSection section) {
    auto options = load_options(definition);
    if (!options) {
        return std::unexpected(std::move(options.error()));
    }
    if (section == ModelSection::Pitch) {
        options->pitch_seed = definition.pitch_seed; // always seeded, seed 0 included
    }
    auto handle = load_handle(definition.model_path, section, *options);
    if (!handle) {
        return std::unexpected(StudioFailure::from_engine(handle.error()));
    }
    return std::move(*handle);
}

} // namespace engine::studio
