/*
 * Turns a list of voice track ids into audio stems for playback or export. stage_and_render_stems
 * saves the document into the workspace and hands over to render_stems, which reads the saved
 * definitions, refuses voices that cannot be rendered, brings up the engine, requests the stems
 * one voice after another and collects their audio from the project store. The definitions are
 * read once into a list parallel to bake.track_ids, so one index serves both. A voice that fails
 * ends the bake at once, without a partial result.
 */
#include "editor/workers/jobs/stem_bake.h"

#include "base/file_operations.h"
#include "base/record_io.h"
#include "editor/project/parsed_definition.h"
#include "editor/project/project_files.h"
#include "editor/project/vocal_render_source.h"
#include "editor/surface/dravito/dravito_nozzle.h"
#include "editor/workers/jobs/bake_progress.h"
#include "editor/workers/jobs/engine_jobs.h"
#include "editor/workers/jobs/guest_post_pitch.h"
#include "editor/workers/jobs/inference_metrics_job.h"
#include "engine/studio/current_stem_cache_keys.h"
#include "project_store/project_store.h"
#include "project_store/reference_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <set>

namespace editor::workers {

namespace sp = studio_protocol;
namespace ps = project_store;

namespace {

// An engine request's error as the job's result.
IoResult request_failure(std::string_view context, const engine_client::EngineError& error) {
    // A cancelled request comes back as an error too; it is sorted out here so that the user's own
    // stop is not shown as an engine failure.
    if (error.kind == engine_client::EngineError::Kind::Cancelled) {
        return result::Cancelled{};
    }
    return engine_failure(context, error);
}

// The observer holds references to both arguments, so neither may go away while a request still
// uses it. Events for which the progress has no message send nothing.
engine_client::EventObserver progress_observer(BakeProgress& progress, const JobContext& context) {
    return [&progress, &context](const sp::Event& event) {
        if (auto message = progress.observe(event)) {
            context.report(std::move(*message));
        }
    };
}

using StoredDefinition = std::shared_ptr<const ps::VocalTrackDefinition>;

// A voice's stored definition, read once for the whole bake; null where it
// cannot be read or parsed, with why in `failure`.
struct StoredVoice {
    StoredDefinition definition;
    // Empty while `definition` is set.
    std::string failure;
};

// Gives exactly one entry per track id, in the same order, even where a read fails, because
// callers pair voices[i] with track_ids[i]. A failure is recorded and the loop goes on, which
// leaves it to render_stems when to report it.
std::vector<StoredVoice> stored_voices(ps::ProjectStore& store, const std::vector<std::string>& track_ids) {
    std::vector<StoredVoice> voices;
    voices.reserve(track_ids.size());
    for (const std::string& track_id : track_ids) {
        StoredVoice& voice = voices.emplace_back();
        auto row = store.track_definition(track_id);
        if (!row) {
            voice.failure = fmt::format("Read track `{}` definition: {}", track_id, row.error().message());
            continue;
        }
        auto parsed = project::parsed_track_definition(track_id, row->ron);
        if (!parsed) {
            voice.failure = fmt::format("Track `{}` definition: {}", track_id, parsed.error().text());
            continue;
        }
        voice.definition = std::move(*parsed);
    }
    return voices;
}

// Cached: the definition reads, no guest layers, a current key, and a stem
// stored under that key. Any error on the way counts as not cached.
bool voice_is_cached(ps::ProjectStore& store, const std::string& track_id, const StoredDefinition& definition,
                     const std::map<std::string, std::string>& keys) {
    // The null check must stand first, since the second test dereferences the definition. A voice
    // with guest layers is never counted as cached, whatever the store holds, because the bake
    // applies its layers again each time.
    if (!definition || !resolve_guest_layers(*definition).empty()) {
        return false;
    }
    const auto key = keys.find(track_id);
    if (key == keys.end()) {
        return false;
    }
    // The answer has two levels: the outer one is false when the lookup failed, the inner one when
    // no stem is stored under the key. Both must hold.
    auto found = store.find_audio(track_id, ps::AudioRole::Stem, key->second);
    return found && found->has_value();
}

// A voice that staging left out (its definition is missing) fails the bake
// here with staging's reason, which the engine cannot give (it would only
// find the definition missing): no language package serves its language,
// told with the folder where packages go, or the package refused to plan
// the voice (a tempo near zero, say), told with the package's text. A voice
// without notes is not staged at all and is left to the engine.
std::optional<IoResult> unstaged_voice(const job::BakeStems& bake, const std::vector<StoredVoice>& voices) {
    const AppPaths paths = AppPaths::discover();
    for (std::size_t i = 0; i < bake.track_ids.size(); ++i) {
        if (voices[i].definition) {
            continue;
        }
        // The track id is turned back into its channel by trying each channel's id in turn; an id
        // that matches none is passed over without a message.
        for (std::uint8_t channel = 0; channel < score::kChannelCount; ++channel) {
            if (project::voice_track_id(channel) != bake.track_ids[i]) {
                continue;
            }
            const auto& notes = bake.document->notes;
            if (std::none_of(notes.begin(), notes.end(),
                             [&](const score::Note& note) { return note.channel.value == channel; })) {
                break;
            }
            const LanguageId& language = bake.document->cast_for_reading(channel).language;
            if (!surface::dravito::has_language_package(paths, language)) {
                i18n::UiMessage shown = surface::dravito::missing_language_package_message(paths, language);
                // Initializers in braces run from left to right, so the folder argument is read
                // out of `shown` before the message is moved into the second field. Swapping the
                // two would read a moved-from message.
                return result::Failed{
                    fmt::format("No language package for {} is installed. Language packages go in {}",
                                language.text(), *shown.arg("folder")),
                    std::move(shown)};
            }
            // The voice is planned again only to obtain the error text; a plan that succeeds is
            // dropped and the search goes on with the next track.
            auto source = project::vocal_render_source_with_settings(*bake.document, channel, bake.settings);
            if (!source) {
                return failed(fmt::format("Plan voice `{}`: {}", bake.track_ids[i], source.error().text()));
            }
            break;
        }
    }
    return std::nullopt;
}

// A Completed event without an artifact is skipped, so a non-null result points to an optional
// that holds a value and may be dereferenced twice. It points into `events`, which must outlive
// it.
const std::optional<std::string>* first_completed_artifact(const std::vector<sp::Event>& events) {
    for (const sp::Event& event : events) {
        if (const auto* completed = std::get_if<sp::event::Completed>(&event.kind)) {
            if (completed->artifact_id) {
                return &completed->artifact_id;
            }
        }
    }
    return nullptr;
}

const sp::event::ArtifactReady* last_selected_f0(const std::vector<sp::Event>& events,
                                                 const std::string& track_id) {
    // The search runs from the end so that the latest curve wins when the stage was reported more
    // than once; stale ones are passed over. The result points into `events`.
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        const auto* ready = std::get_if<sp::event::ArtifactReady>(&event->kind);
        if (ready && ready->track_id == track_id && ready->stage == sp::Stage::SelectedF0 && !ready->stale) {
            return ready;
        }
    }
    return nullptr;
}

} // namespace

void add_reference_audio(std::vector<ps::AudioTrack> rows, std::vector<result::StemEntry>& stems,
                         std::vector<playback::TrackMix>& mixes) {
    std::uint64_t free_tracks = 0;
    for (ps::AudioTrack& row : rows) {
        ps::ReferenceSettings settings = base::from_object_notation<ps::ReferenceSettings>(row.metadata_ron)
                                             .value_or(ps::ReferenceSettings{});
        auto samples = std::make_shared<const std::vector<float>>(std::move(row.samples));
        // A voice row yields a stem but no mix entry: of its settings only the offset is used, not
        // gain, pan or mute. It does not advance the counter either, so rows "voice-1", "a", "b"
        // become "voice-1", "reference-0", "reference-1".
        if (row.track_id.starts_with("voice-")) {
            stems.push_back(
                {row.track_id, std::move(samples), row.channels, row.sample_rate, settings.offset_frames});
            continue;
        }
        std::string id = fmt::format("reference-{}", free_tracks++);
        // A NaN pan stays NaN through the clamp and silences the track.
        const float pan = std::clamp(settings.pan, -1.0f, 1.0f);
        // Maps pan -1..1 to an angle of 0..π/2, where the squares of the two gains add up to the
        // same power. At gain 1, pan -1 gives 1 and 0, pan 0 gives about 0.707 for both, and pan 1
        // gives 0 and 1.
        const double angle = (static_cast<double>(pan) + 1.0) * std::numbers::pi / 4.0;
        mixes.push_back({id, static_cast<float>(settings.gain * std::cos(angle)),
                         static_cast<float>(settings.gain * std::sin(angle)), settings.mute, false});
        // The id is moved only here, after the mix entry has taken its copy, so that both carry
        // the same name.
        stems.push_back(
            {std::move(id), std::move(samples), row.channels, row.sample_rate, settings.offset_frames});
    }
}

IoResult stage_and_render_stems(const job::BakeStems& bake, bool include_reference_audio,
                                const JobContext& context) {
    // A bare file name has an empty parent, and then there is no folder to make.
    if (const auto parent = bake.workspace_path.parent_path(); !parent.empty()) {
        if (auto made = base::make_folders(parent); !made) {
            return failed(fmt::format("Create autosave directory: {}", made.error().message));
        }
    }
    // render_stems accepts a bake without a document, but here there would be nothing to save, and
    // the save below dereferences it.
    if (!bake.document) {
        return failed("Sync workspace before bake: no document");
    }
    // The save must finish before render_stems opens the store, because the definitions and the
    // revision used there are read back from this workspace.
    if (auto saved = project::save_with_settings(bake.workspace_path, *bake.document, bake.settings);
        !saved) {
        return failed(fmt::format("Sync workspace before bake: {}", saved.error().text()));
    }
    return render_stems(bake, include_reference_audio, context);
}

IoResult render_stems(const job::BakeStems& bake, bool include_reference_audio, const JobContext& context) {
    auto store = ps::ProjectStore::open(bake.workspace_path);
    if (!store) {
        return failed(fmt::format("Open stem project: {}", store.error().message()));
    }
    auto read_revision = store->revision();
    if (!read_revision) {
        return failed(fmt::format("Read project revision: {}", read_revision.error().message()));
    }
    // Read once and passed to the engine's start and to each request, so that all voices are asked
    // for at the same revision.
    const std::uint64_t revision = *read_revision;
    // A voice bound to no model is refused before the engine starts; a
    // definition that does not read is left to the engine, which reports it.
    const std::vector<StoredVoice> voices = stored_voices(*store, bake.track_ids);
    for (std::size_t i = 0; i < bake.track_ids.size(); ++i) {
        if (!voices[i].definition) {
            continue;
        }
        if (auto unbound = project::unbound_voice_message(bake.track_ids[i], *voices[i].definition)) {
            return failed(std::move(*unbound));
        }
    }
    // Only the document can tell why a voice was not staged. Without one, a missing definition is
    // reported in the voice loop with the reason kept in `voices`.
    if (bake.document) {
        if (auto missing = unstaged_voice(bake, voices)) {
            return std::move(*missing);
        }
    }

    if (auto launch = ensure_engine(context.engine, bake.workspace_path, revision, bake.runtime_library)) {
        return std::move(*launch);
    }
    // ensure_engine gives a result only when the bake has to end; past that check the slot's child
    // is there to use. The reference is good only while the slot keeps this child.
    engine_client::EngineChild& engine = *context.engine.child;
    const engine_client::CancelCheck cancel = engine_cancel_check(context);
    const engine_client::LogObserver log = engine_log_forwarding(context);

    // If the keys cannot be computed, the empty map makes every voice count as not cached. That
    // only adds voices to the keep-alive request; it does not change which stems are returned.
    const std::map<std::string, std::string> keys =
        engine::studio::current_stem_cache_keys(bake.workspace_path, bake.track_ids, context.engine.stem_keys)
            .value_or(std::map<std::string, std::string>{});
    std::vector<sp::ModelSectionsRequest> keep_alive;
    for (std::size_t i = 0; i < bake.track_ids.size(); ++i) {
        const std::string& track_id = bake.track_ids[i];
        // This choice affects only the keep-alive list: cached voices still go through the stem
        // request below, which names their artifact.
        if (!voice_is_cached(*store, track_id, voices[i].definition, keys)) {
            keep_alive.push_back({track_id,
                                  std::nullopt,
                                  {sp::ModelSection::Timing, sp::ModelSection::Pitch,
                                   sp::ModelSection::Acoustic, sp::ModelSection::Vocoder}});
        }
    }
    BakeProgress keep_alive_progress = BakeProgress::with_document("", 1, bake.document.get());
    // With every voice cached the list is empty and the request is left out.
    if (!keep_alive.empty()) {
        auto kept =
            engine.request_streaming(revision, sp::request::ModelSectionsKeepAlive{std::move(keep_alive)},
                                     cancel, progress_observer(keep_alive_progress, context), log);
        if (!kept) {
            return request_failure("Keep bake singers hot", kept.error());
        }
    }

    // Counts over all voices of the bake, apart from the keep-alive progress above. `observe`
    // refers to it, so it has to live until the last request is done.
    BakeProgress progress =
        BakeProgress::with_document(bake.target_track_id, bake.track_ids.size(), bake.document.get());
    const engine_client::EventObserver observe = progress_observer(progress, context);
    result::BakeStems out;
    out.stems.reserve(bake.track_ids.size());
    // Guest layers run with the same store, engine, revision, cancel check and observers as the
    // stem requests.
    const GuestRun run{*store, engine, revision, bake.settings, cancel, observe, log, context};
    for (std::size_t i = 0; i < bake.track_ids.size(); ++i) {
        const std::string& track_id = bake.track_ids[i];
        const StoredDefinition& definition = voices[i].definition;
        // Ends the bake before anything is requested for this voice; the stems gathered so far are
        // dropped with `out`.
        if (!definition) {
            return failed(voices[i].failure);
        }
        std::optional<render_data::RenderedF0> guest_f0;
        if (std::vector<plugins::GuestLayer> layers = resolve_guest_layers(*definition); !layers.empty()) {
            auto guest = apply_guest_layers_in_bake(run, track_id, *definition);
            if (!guest) {
                return std::move(guest.error());
            }
            // Held until the stem is done, and used only if this voice is the bake's target.
            guest_f0 = std::move(*guest);
        }

        // Streams events while the engine works and returns them all at the end; the artifact id
        // and the pitch curve are both looked up in that list.
        auto events = engine.request_streaming(revision, sp::request::EnsureStage{track_id, sp::Stage::Stem},
                                               cancel, observe, log);
        if (!events) {
            return request_failure("Render voice stem", events.error());
        }
        collect_inference_metrics(bake.settings, *events, context);
        const std::optional<std::string>* artifact = first_completed_artifact(*events);
        if (artifact == nullptr) {
            return failed(fmt::format("Stem `{}` completed without an audio artifact", track_id));
        }
        if (track_id == bake.target_track_id) {
            // A pitch curve is returned for the target voice only. The guest layers' curve takes
            // precedence over the one the engine reported; with neither, f0 stays empty and the
            // bake still succeeds.
            out.f0.reset();
            if (guest_f0) {
                out.f0 = std::move(guest_f0);
            } else if (const auto* ready = last_selected_f0(*events, track_id)) {
                auto loaded = load_rendered_f0(*store, track_id, ready->artifact_id);
                if (!loaded) {
                    return failed(std::move(loaded.error()));
                }
                out.f0 = std::move(*loaded);
            }
        }
        // Row ids name their content, so a held stem with the same track and artifact id can share
        // its samples and spare the read from the store. An entry without samples does not count
        // as held, and the audio is then loaded below.
        const auto held =
            std::find_if(bake.held.begin(), bake.held.end(), [&](const result::StemEntry& stem) {
                return stem.track_id == track_id && stem.artifact_id == **artifact && stem.samples;
            });
        if (held != bake.held.end()) {
            out.stems.push_back({track_id, held->samples, held->channels, held->sample_rate, 0, **artifact});
            continue;
        }
        auto audio = store->audio(**artifact);
        if (!audio) {
            return failed(fmt::format("Load stem `{}`: {}", track_id, audio.error().message()));
        }
        out.stems.push_back({track_id, std::make_shared<const std::vector<float>>(std::move(audio->samples)),
                             audio->channels, audio->sample_rate, 0, **artifact});
    }

    if (include_reference_audio) {
        // A failed read only leaves the reference tracks out; the voice stems are still returned.
        if (auto rows = store->latest_audio_by_role(ps::AudioRole::Reference)) {
            add_reference_audio(std::move(*rows), out.stems, out.mixes);
        }
    }
    // The track is named only when there is a curve, so the two fields are set together or not at
    // all.
    if (out.f0) {
        out.f0_track = bake.target_track_id;
    }
    out.engine_log = engine.take_diagnostics();
    out.engine_info = engine.info();
    out.document = bake.document;
    return out;
}

} // namespace editor::workers
