/*
 * Turns one channel of a score into a complete, validated track definition with its phone
 * timeline. The score is cut down to the voice's notes, a language package is found for its cast,
 * and the package's phone plan and engine score are either compiled or taken from the answer
 * remembered for the channel. Model, provider, pitch, layer and mix values are then added and the
 * whole is validated. Order matters: the package's parameters and the language identity must be in
 * place before compiling, since the answer and its cache key depend on them. The remembered
 * answers outlive a call; everything else is built afresh.
 */
#include "editor/project/vocal_render_source.h"

#include "editor/paths.h"
#include "editor/plugins/store/plugin_registry.h"
#include "editor/project/compiled_voices.h"
#include "editor/project/model_path.h"
#include "editor/project/phone_timeline.h"
#include "editor/project/pitch_expression_text.h"
#include "editor/project/pitch_influence_choice.h"
#include "editor/project/plugin_layer_choice.h"
#include "editor/score/voices.h"
#include "editor/surface/dravito/dravito_nozzle.h"

#include "base/unicode.h"
#include "base/white_space.h"

#include <fmt/format.h>

#include <algorithm>

namespace editor::project {

namespace {

using surface::dravito::DravitoNozzle;
using surface::dravito::PlanError;
using surface::dravito::timing_edits_from_score;

// The largest seed a definition carries, 16777215. A higher seed in the cast is lowered to it
// rather than refused, so 16777216 also becomes 16777215.
constexpr std::uint32_t kMaxPitchSeed = (1u << 24) - 1;

// Keeps only the text of the planning error; discovery, compiling and finalizing all report
// through here, so callers see one Language kind for all of them.
std::unexpected<ProjectError> language_failure(const PlanError& error) {
    return std::unexpected(ProjectError::language(error.text()));
}

// The voice's notes alone, in their stored order, with the voice active.
score::ScoreDocument voice_document(const score::ScoreDocument& score, score::MidiChannel channel) {
    // Works on a full copy, so the caller's score is untouched and the casts stay complete. A
    // channel without notes gives an empty note list, not an error.
    score::ScoreDocument voice = score;
    std::erase_if(voice.notes, [&](const score::Note& note) { return note.channel != channel; });
    voice.active_channel = channel;
    return voice;
}

// Tells whether any note moves its phones. Zeros don't count: offsets {0, 0} with no nudge are no
// edit, {0, -3} are one. A single edited note is enough for the cast's own timing edits to be
// ignored.
bool notes_carry_timing_edits(const score::ScoreDocument& voice) {
    return std::any_of(voice.notes.begin(), voice.notes.end(), [](const score::Note& note) {
        return note.timing_nudge_ticks != 0 ||
               std::any_of(note.timing_boundary_offsets.begin(), note.timing_boundary_offsets.end(),
                           [](std::int32_t offset) { return offset != 0; });
    });
}

// The cast's own path wins; only when it comes out empty is the model id in the cast id looked up
// under the data directory's models folder. An empty result is no error here: it leaves the voice
// unbound, which unbound_voice_message reports later.
std::filesystem::path model_path_for(const score::VocalCast& cast) {
    std::filesystem::path path = canonical_model_path(cast.model_path);
    if (!path.empty()) {
        return path;
    }
    const auto id = score::model_id_from_cast_id(cast.cast_id);
    if (!id) {
        return {};
    }
    const std::filesystem::path folder = AppPaths::discover().data_dir / "models" / *id;
    return canonical_model_path(base::utf8_lossy(folder.native()));
}

// The voice's authored track, phone plan, timing edits and engine score into
// `d`, whose language identity is set. The package's last answer for the
// channel is taken again when it was given under the same package content
// and phone-plan key, its engine score too while the timing edits are the
// same; otherwise the package compiles the voice (the cast's own timing
// edits, when the notes carry none, finalized anew) and its answer is kept.
std::expected<void, PlanError> compile_voice(const DravitoNozzle& nozzle, const score::ScoreDocument& voice,
                                             score::MidiChannel channel, const score::VocalCast& cast,
                                             project_store::VocalTrackDefinition& d) {
    // Edits on the notes take precedence, and the cast's edits count only when no note has any;
    // the two are never merged.
    const bool cast_edits = !notes_carry_timing_edits(voice) && !cast.timing_edits.empty();
    d.authored_track = nozzle.authored_track(voice, channel);
    // Taken while d holds the language identity and the authored track but no plan yet, so that
    // the lookup and the remembering below use the same key.
    std::string plan_key = d.phone_plan_cache_key();
    // The package digest is passed beside the key because a package's data files can change while
    // its manifest, and with it the identity in d, stays the same.
    const std::shared_ptr<const CompiledVoice> kept =
        compiled_voice(channel.value, nozzle.package_digest, plan_key);
    if (!kept) {
        auto compiled = nozzle.compile_score(voice, channel);
        if (!compiled) {
            return std::unexpected(std::move(compiled.error()));
        }
        // The compiled engine score was made without the cast's edits, so it has to be finalized
        // again with them; otherwise the definition would pair these edits with a score that
        // ignores them.
        if (cast_edits) {
            compiled->timing_edits = cast.timing_edits;
            auto finalized = nozzle.finalize(compiled->phone_plan, compiled->timing_edits);
            if (!finalized) {
                return std::unexpected(std::move(finalized.error()));
            }
            compiled->engine_score = std::move(*finalized);
        }
        // Copied into d first, because the same parts are moved into the remembered answer just
        // below.
        d.phone_plan = compiled->phone_plan;
        d.timing_edits = compiled->timing_edits;
        d.engine_score = compiled->engine_score;
        remember_compiled_voice(channel.value, CompiledVoice{nozzle.package_digest, std::move(plan_key),
                                                             std::move(compiled->phone_plan),
                                                             std::move(compiled->timing_edits),
                                                             std::move(compiled->engine_score)});
        return {};
    }
    d.phone_plan = kept->phone_plan;
    // Worked out again even though the plan is reused, since the edits may have changed while the
    // plan key did not.
    d.timing_edits = cast_edits ? cast.timing_edits : timing_edits_from_score(voice, channel, *d.phone_plan);
    // Under one phone-plan key and the same plan, the engine-score keys are
    // equal exactly when the timing edits are.
    if (kept->timing_edits == d.timing_edits) {
        d.engine_score = kept->engine_score;
        return {};
    }
    // Only the finalizing step runs again; the plan is kept. If it fails, the function returns
    // before remembering anything, so the earlier answer stays in place.
    auto finalized = nozzle.finalize(*d.phone_plan, d.timing_edits);
    if (!finalized) {
        return std::unexpected(std::move(finalized.error()));
    }
    d.engine_score = *finalized;
    // Remembers the new edits and score with the same plan, so the next build with these edits
    // needs no call to the package.
    remember_compiled_voice(channel.value,
                            CompiledVoice{nozzle.package_digest, std::move(plan_key), kept->phone_plan,
                                          d.timing_edits, std::move(*finalized)});
    return {};
}

} // namespace

std::string voice_track_id(std::uint8_t channel) {
    return "voice-" + std::to_string(static_cast<unsigned>(channel) + 1);
}

std::optional<std::string> unbound_voice_message(const std::string& track_id,
                                                 const project_store::VocalTrackDefinition& definition) {
    // Only an empty path counts as unbound; whether the folder exists or holds a usable model is
    // not looked at.
    if (!definition.model_path.empty()) {
        return std::nullopt;
    }
    return fmt::format("Track `{}` has no voice model: choose an installed one under View > Casts", track_id);
}

std::expected<VocalRenderSource, ProjectError>
vocal_render_source_with_settings(const score::ScoreDocument& score, std::uint8_t channel,
                                  const VocalRenderSettings& settings) {
    const score::MidiChannel voice_channel(channel);
    const score::ScoreDocument voice = voice_document(score, voice_channel);
    static const score::VocalCast kNoCast;
    // A channel past the end of the casts borrows the first one: with two casts, channel 5 uses
    // cast 0. With no casts at all, a default cast serves, static so that the reference stays
    // valid without a copy.
    const score::VocalCast& cast = channel < score.casts.size() ? score.casts[channel]
                                   : score.casts.empty()        ? kNoCast
                                                                : score.casts.front();

    // A cast that names a plug-in is served by that plug-in or fails; there is no falling back to
    // a search by language.
    auto nozzle = base::is_blank(cast.language_plugin_id)
                      ? DravitoNozzle::discover_for_language(cast.language)
                      : DravitoNozzle::discover_for_plugin(cast.language_plugin_id);
    if (!nozzle) {
        return language_failure(nozzle.error());
    }
    // Cleared first, so a cast with no parameters for this plug-in compiles with an empty
    // configuration. This must happen before compile_voice, which plans with it.
    nozzle->config.clear();
    if (nozzle->plugin_id) {
        if (const auto entry = cast.plugin_parameters.find(*nozzle->plugin_id);
            entry != cast.plugin_parameters.end()) {
            nozzle->config = entry->second;
        }
    }

    // The language identity first: the stage keys of the compiled parts
    // are taken under it.
    project_store::VocalTrackDefinition d;
    d.language = cast.language.text();
    d.language_fallbacks.clear();
    for (const LanguageId& fallback : cast.language_fallbacks) {
        d.language_fallbacks.push_back(fallback.text());
    }
    d.language_module_id = nozzle->plugin_id ? *nozzle->plugin_id : nozzle->manifest.id;
    d.language_module_version = nozzle->manifest.version;
    d.language_module_hash = nozzle->manifest.bundle_hash;
    d.plugin_parameters = cast.plugin_parameters;
    if (auto compiled = compile_voice(*nozzle, voice, voice_channel, cast, d); !compiled) {
        return language_failure(compiled.error());
    }

    const std::filesystem::path model_path = model_path_for(cast);
    // An empty path names no folder: nothing beside the working directory is read.
    const ModelIdentity identity = model_path.empty() ? ModelIdentity{} : read_model_identity(model_path);
    // Needs the phone plan that compile_voice has just set, and the voice's own document, so that
    // other channels' notes stay out of the timeline.
    auto events =
        std::make_shared<const std::vector<phoneme::PhoneEvent>>(phone_timeline(*d.phone_plan, voice));
    // Compilation leaves the policy absent.
    PitchInfluenceChoice influence = choose_pitch_influence(cast, std::nullopt);
    const auto registry = plugins::load_registry(AppPaths::discover());

    d.model_path = model_path.native();
    d.threads = std::max<std::uint64_t>(settings.threads, 1);
    // The single provider field repeats the timing stage's provider; the four stages are also
    // stored one by one below.
    d.provider = settings.timing_provider;
    d.model_id = identity.id;
    d.model_version = identity.version;
    d.runtime_id = settings.runtime_id;
    d.runtime_version = settings.runtime_version;
    d.timing_provider = settings.timing_provider;
    d.pitch_provider = settings.pitch_provider;
    d.melspec_provider = settings.melspec_provider;
    d.vocoder_provider = settings.vocoder_provider;
    d.pitch_seed = std::min(cast.pitch_seed, kMaxPitchSeed);
    d.pitch_influence_enabled = influence.enabled;
    d.pitch_influence_amount = influence.amount;
    d.pitch_influence_policy = std::move(influence.policy);
    // Brought into 0 to 1 rather than refused, so a weight of 1.4 is stored as 1.0. Gain and pan,
    // by contrast, are copied as they are.
    d.vietnamese_tone_weight = std::clamp(cast.vietnamese_tone_weight, 0.0f, 1.0f);
    d.vietnamese_tone_shape = cast.vietnamese_tone_shape;
    d.pitch_expression = pitch_expression_text(voice);
    d.selected_f0_artifact = cast.selected_f0_artifact;
    d.plugin_layers = choose_plugin_layers(*registry, cast, nozzle->plugin_id);
    d.plugin_layers_explicit = cast.plugin_layers_explicit;
    d.gain = cast.gain;
    d.pan = cast.pan;
    d.mute = cast.mute;
    d.solo = cast.solo;

    // Checked last, when every field is set. On failure no source is returned, but the compiled
    // answer stays remembered, so a retry with corrected settings need not plan the voice again.
    if (auto valid = d.validate(); !valid) {
        return std::unexpected(ProjectError::from_store(std::move(valid.error())));
    }
    return VocalRenderSource{voice_track_id(channel), std::move(d), std::move(events)};
}

} // namespace editor::project
