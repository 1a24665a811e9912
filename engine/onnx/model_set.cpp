/*
 * Turns a model directory into a ModelSet whose sessions have passed their contract checks.
 * ModelSet::load goes from cheap to costly: the key range from info.toml, the runtime library, the
 * model paths, the sessions, the contracts, and last the pitch-expression plan. The first step
 * that fails ends the load with its error, and the sessions already held by the half-built set are
 * released with it. The key range read at the start stays in the set, where infer_timing uses it
 * to build the inputs of each timing run.
 */
#include "engine/onnx/model_set.h"
#include "engine/onnx/log_target.h"

#include "engine/onnx/contract.h"
#include "engine/onnx/openvino_model.h"
#include "engine/onnx/runtime.h"
#include "engine/onnx/seeded_pitch.h"
#include "engine/onnx/session.h"
#include "logging/process_logging.h"

#include "base/read_file.h"
#include "base/toml_text.h"
#include "project_store/voice_description.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <array>
#include <cstdlib>

namespace engine::onnx {

namespace {

Error singer_metadata(std::string message) {
    return Error{Error::SingerMetadata{std::move(message)}};
}

// Words for the "found ..." part of integer_key's complaint. Integers have no case because
// integer_key has already returned for them; the date, time and date-time types share the default.
std::string_view kind_name(toml::node_type type) {
    switch (type) {
    case toml::node_type::string:
        return "a string";
    case toml::node_type::floating_point:
        return "a float";
    case toml::node_type::boolean:
        return "a boolean";
    case toml::node_type::array:
        return "an array";
    case toml::node_type::table:
        return "a table";
    default:
        return "a date or time";
    }
}

// The integer `key` of `root`, or the reader's complaint.
std::expected<std::int64_t, std::string> integer_key(const toml::table& root, std::string_view key) {
    // Only the top level of the document is searched, so a key placed inside a [section] counts as
    // missing.
    const toml::node* node = root.get(key);
    if (node == nullptr) {
        return std::unexpected(fmt::format("missing field `{}`", key));
    }
    // The exact form accepts integer nodes alone. `bottom_key = 36.0` is not converted to 36 but
    // ends in the message below with "found a float".
    if (const auto value = node->value_exact<std::int64_t>()) {
        return *value;
    }
    const toml::source_position at = node->source().begin;
    return std::unexpected(
        fmt::format("TOML parse error at line {}, column {}: `{}` must be an integer, found {}", at.line,
                    at.column, key, kind_name(node->type())));
}

// The provider whose build of the runtime is loaded: the first OpenVINO
// stage, else the general provider.
studio_protocol::InferenceProvider runtime_provider(const LoadOptions& options) {
    // One runtime library serves all stages, so a single OpenVINO stage decides the build. With a
    // CPU general provider and only vocoder_provider set to an OpenVINO one, the first three
    // stages are passed over and the vocoder's provider is returned. Timing is looked at even when
    // load_timing_model is false.
    for (const std::string_view stage : {"timing", "pitch", "melspec", "vocoder"}) {
        const studio_protocol::InferenceProvider provider = stage_provider(stage, options);
        if (studio_protocol::provider_row(provider).runtime == studio_protocol::RuntimeProvider::OpenVino) {
            return provider;
        }
    }
    // An override to some other non-OpenVINO provider for a single stage does not influence the
    // choice of library.
    return options.provider;
}

// The library a failed resolution names: the explicit path, else the one
// QUILLSTONE_ORT_LIB names, else (nothing named: the search beside the
// executable failed, or the variable is empty) the model folder.
std::filesystem::path named_library(const std::filesystem::path& model_dir, const LoadOptions& options) {
    if (options.ort_lib) {
        return *options.ort_lib;
    }
    if (const char* value = std::getenv(kOrtLibraryVariable); value != nullptr && value[0] != '\0') {
        return value;
    }
    return model_dir;
}

} // namespace

std::expected<void, Error> load_runtime(const std::filesystem::path& model_dir, const LoadOptions& options) {
    // A failed resolution yields no path, so named_library works out which one to show. Of the
    // error chain only the first message is kept.
    auto resolved = resolve_runtime(options.ort_lib, runtime_provider(options));
    if (!resolved) {
        return std::unexpected(Error{Error::NativeRuntimeLoad{named_library(model_dir, options),
                                                              resolved.error().messages().front()}});
    }
    // From here the path is known, and the error names the very file that was tried.
    if (auto initialized = initialize_runtime(resolved->path); !initialized) {
        return std::unexpected(
            Error{Error::NativeRuntimeLoad{resolved->path, initialized.error().messages().front()}});
    }
    return {};
}

std::expected<SingerRange, Error> load_singer_range(const std::filesystem::path& model_dir) {
    const std::filesystem::path path = model_dir / "info.toml";
    auto text = base::read_text_file(path, project_store::kVoiceDescriptionLimit);
    if (!text) {
        return std::unexpected(
            singer_metadata(fmt::format("read `{}`: {}", path_text(path), text.error().message)));
    }
    // Held in 64 bits until the checks are done, so that a value such as 300 or -1 appears
    // unchanged in the message instead of wrapped to 8 bits.
    std::int64_t keys[2] = {0, 0};
    const auto root = base::parse_toml(*text);
    if (!root) {
        const base::TomlParseError& e = root.error();
        return std::unexpected(singer_metadata(
            fmt::format("parse `{}`: TOML parse error at line {}, column {}: {}", path_text(path),
                        e.source.begin.line, e.source.begin.column, e.description)));
    }
    // Looked up in this order: when both keys are missing, the error names bottom_key.
    const std::array<std::string_view, 2> names{"bottom_key", "top_key"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto value = integer_key(*root, names[i]);
        if (!value) {
            return std::unexpected(
                singer_metadata(fmt::format("parse `{}`: {}", path_text(path), value.error())));
        }
        keys[i] = *value;
    }
    const auto [bottom, top] = keys;
    // The texts say 0..=127; the test is the 8-bit range, and values of 128
    // to 255 meet the order test below.
    if (bottom < 0 || bottom > 255) {
        return std::unexpected(singer_metadata(fmt::format("bottom_key must be in 0..=127, got {}", bottom)));
    }
    if (top < 0 || top > 255) {
        return std::unexpected(singer_metadata(fmt::format("top_key must be in 0..=127, got {}", top)));
    }
    if (bottom > top || top > 127) {
        return std::unexpected(singer_metadata(
            fmt::format("expected 0 <= bottom_key <= top_key <= 127, got {}..={}", bottom, top)));
    }
    return SingerRange{static_cast<std::uint8_t>(bottom), static_cast<std::uint8_t>(top)};
}

std::expected<ModelSet, Error> ModelSet::load(const std::filesystem::path& model_dir,
                                              const LoadOptions& options) {
    const auto provider_field = [&](std::string_view stage) {
        return logging::Debugged{
            std::string(studio_protocol::provider_row(stage_provider(stage, options)).debug_name)};
    };
    // Logged before the first step that can fail, so a failed load still leaves its settings in
    // the log. The providers shown are the resolved ones, with per-stage overrides applied.
    logging::emit(logging::Level::Info, kLogTarget, "load singer model bundle",
                  {{"model_dir", logging::Shown{path_text(model_dir)}},
                   {"load_timing_model", options.load_timing_model},
                   {"intra_threads", options.threads},
                   {"timing_provider", provider_field("timing")},
                   {"pitch_provider", provider_field("pitch")},
                   {"melspec_provider", provider_field("melspec")},
                   {"vocoder_provider", provider_field("vocoder")}});
    auto range = load_singer_range(model_dir);
    if (!range) {
        return std::unexpected(std::move(range.error()));
    }
    // Has to succeed before any load_session call, since the sessions are created by this library.
    if (auto loaded = load_runtime(model_dir, options); !loaded) {
        return std::unexpected(std::move(loaded.error()));
    }

    struct Stage {
        std::string_view label;
        std::string_view file;
        std::filesystem::path path;
    };
    // The positions matter: the session loads below use indices 0 to 2, and the contract loop
    // takes its labels from here. t.bin is not listed because it has no specialised OpenVINO copy
    // and is opened straight from the model folder.
    std::array<Stage, 3> stages{{{"pitch", "p.bin", {}}, {"melspec", "s.bin", {}}, {"vocoder", "v.bin", {}}}};
    for (Stage& stage : stages) {
        // For an OpenVINO stage this may write a specialised copy under model_dir/openvino.
        // Finding all the paths first makes a failed copy show up before any session has been
        // loaded.
        auto path = model_path(model_dir, stage.label, stage.file, stage_provider(stage.label, options));
        if (!path) {
            return std::unexpected(std::move(path.error()));
        }
        stage.path = std::move(*path);
    }

    ModelSet set;
    set.bottom_key = range->bottom_key;
    set.top_key = range->top_key;
    // When skipped, `timing` stays empty and infer_timing answers with TimingModelUnavailable.
    if (options.load_timing_model) {
        auto timing = load_session("timing", model_dir / "t.bin", options);
        if (!timing) {
            return std::unexpected(std::move(timing.error()));
        }
        set.timing = std::move(*timing);
    }
    // The test is whether a seed is present, not its value: a seed of 0 also selects the seeded
    // session.
    auto pitch = options.pitch_seed ? load_seeded_pitch_session(stages[0].path, *options.pitch_seed, options)
                                    : load_session("pitch", stages[0].path, options);
    if (!pitch) {
        return std::unexpected(std::move(pitch.error()));
    }
    set.pitch = std::move(*pitch);
    auto melspec = load_session("melspec", stages[1].path, options);
    if (!melspec) {
        return std::unexpected(std::move(melspec.error()));
    }
    set.melspec = std::move(*melspec);
    auto vocoder = load_session("vocoder", stages[2].path, options);
    if (!vocoder) {
        return std::unexpected(std::move(vocoder.error()));
    }
    set.vocoder = std::move(*vocoder);

    if (set.timing) {
        if (auto checked = validate_contract("timing", set.timing->get(), timing_contract()); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
    }
    // Must keep the order of `stages`, because the loop pairs entry i of both; a swapped row would
    // report a mismatch under the wrong stage's label. The session pointers are borrowed from
    // `set`, which keeps ownership.
    const std::array<std::pair<OrtSession*, const StageContract*>, 3> checks{
        {{set.pitch.get(), &pitch_contract()},
         {set.melspec.get(), &melspec_contract()},
         {set.vocoder.get(), &vocoder_contract()}}};
    for (std::size_t i = 0; i < checks.size(); ++i) {
        if (auto checked = validate_contract(stages[i].label, checks[i].first, *checks[i].second); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
    }

    // Built from the same settings that are stored in the set below. The plan is not rebuilt
    // afterwards, so changing set.post_pitch later would leave the two out of step.
    auto plan = hooks::pitch_expression_plan(options.post_pitch);
    if (!plan) {
        return std::unexpected(std::move(plan.error()));
    }
    set.pitch_expression = std::move(*plan);
    logging::emit(logging::Level::Info, kLogTarget, "singer model bundle ready",
                  {{"model_dir", logging::Shown{path_text(model_dir)}}});
    set.post_pitch = options.post_pitch;
    return set;
}

// Converts the labels to tensors with the singer's key range, then runs them through the set's own
// timing session. No stop token is handed on, so the default empty one applies and the run cannot
// be cancelled from outside.
std::expected<std::vector<float>, Error> ModelSet::infer_timing(std::span<const score::Label> labels) {
    auto inputs = timing_inputs(labels, bottom_key, top_key);
    if (!inputs) {
        return std::unexpected(std::move(inputs.error()));
    }
    // Tested after the inputs are built, so a problem with the labels is reported first, even in a
    // set loaded without the timing model.
    if (!timing) {
        return std::unexpected(Error{Error::TimingModelUnavailable{}});
    }
    return run_timing(timing->get(), *inputs);
}

} // namespace engine::onnx
