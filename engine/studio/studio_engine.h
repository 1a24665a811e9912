// The studio server's state between requests: the open project, the model
// sections, and per track what the latest revision of its stored definition
// yields (the definition read and prepared, its plan and score keys, its base
// score and the timed score of its last timing artifact). Those are kept per
// revision and content digest of the row and made again when either changes;
// every artifact is still found in the project's stage cache, so a restarted
// server finds all its work again.
//
// The operations are defined by subject: definitions and the phone-plan and
// engine-score stages in definitions.cpp, F0 artifacts in f0_artifacts.cpp,
// model sections in section_residency.cpp, the timing stage in
// timing_stage.cpp, the F0 stages in f0_stages.cpp, mel and stem in
// mel_stem_stages.cpp.
#pragma once

#include "base/uninitialised_allocator.h"
#include "engine/error.h"
#include "engine/output/cancellation.h"
#include "engine/score/score.h"
#include "engine/studio/emit.h"
#include "engine/studio/model_lifecycle_queue.h"
#include "engine/studio/studio_failure.h"

#include "project_store/project_store.h"
#include "project_store/track_definition.h"
#include "studio_protocol/records.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::studio {

// A track's stored row and its definition, read, repaired, with the model
// path resolved and validated.
struct StoredDefinition {
    project_store::TrackDefinition row;
    project_store::VocalTrackDefinition definition;
};

// One revision of a track's stored definition, read once: the row, the
// definition parsed and repaired, its model path resolved (`valid` holds
// the outcome of validating it), and what the stages derive from the
// definition alone. Nothing in it changes once made.
struct DefinitionRevision {
    StoredDefinition stored;
    std::string stored_model_path; // before resolution
    std::expected<void, StudioFailure> valid;
    std::string phone_plan_key;
    std::string engine_score_key;
    std::expected<score::Score, StudioFailure> base; // score_for_definition
};

// What the predicted-F0 stage runs over: the timing artifact it descends
// from, the definition's base score and the timed score rebuilt from it.
struct PitchSource {
    std::string_view timing_artifact_id;
    const score::Score& base;
    const score::Score& timed;
};

// A track's current stem key, with the fixed selected-F0 artifact of its
// definition when it names one.
struct CurrentStemKey {
    std::string stem_key;
    std::optional<std::string> selected_f0_artifact;
};

// The timed score kept with a revision.
struct HeldTiming {
    std::shared_ptr<const DefinitionRevision> revision;
    std::string timing_artifact_id;
    std::shared_ptr<const score::Score> timed;
};

// What an engine keeps per track between requests: the revision of each
// track's definition it read last and the timed score of its last timing
// artifact. Another engine may take it over, on the same project or a later
// state of it: every entry is checked against the stored row (revision,
// digest, resolved model path) or the timing artifact id before it is used.
struct HeldTracks {
    std::map<std::string, std::shared_ptr<const DefinitionRevision>, std::less<>> revisions;
    std::map<std::string, HeldTiming, std::less<>> timings;
};

// The work a stage runs inside a resident section.
using SectionWork = std::function<std::expected<void, Error>(SectionHandle&)>;

class StudioEngine {
public:
    explicit StudioEngine(project_store::ProjectStore store, HeldTracks held = {})
        : store_(std::move(store)), held_(std::move(held)) {}

    project_store::ProjectStore& store() { return store_; }
    ModelLifecycleQueue& sections() { return sections_; }
    // Hands what the engine holds per track to the caller, leaving it none.
    HeldTracks take_held() { return std::exchange(held_, {}); }
    // The cancellation of the request being handled, on which the bundle
    // fingerprint stops (it is taken at many depths of a request that do not
    // carry the token); handle_request sets it for the call, and none stops
    // nothing.
    void watch_cancellation(std::stop_token stop) { request_stop_ = std::move(stop); }
    // The fingerprint of the definition's voice-model bundle; a cancel of
    // the request while it is taken fails with the cancelled failure.
    std::expected<std::string, StudioFailure>
    fingerprint_of(const project_store::VocalTrackDefinition& definition);

    // Reads the track's row and prepares its definition: parsed ("track RON:
    // {}"), legacy phone plan repaired, model path resolved, validated.
    std::expected<StoredDefinition, StudioFailure> definition(std::string_view track_id);
    // The same, kept: the revision held for the track while the row's
    // revision, digest and resolved model path stay, else read afresh. A
    // definition that does not validate is a failure here.
    std::expected<std::shared_ptr<const DefinitionRevision>, StudioFailure>
    definition_revision(std::string_view track_id);
    // The revision of a row already read; `source` names it in the repair
    // log. Only a parse failure fails; validation is left in `valid`.
    std::expected<std::shared_ptr<const DefinitionRevision>, StudioFailure>
    revision_of_row(project_store::TrackDefinition row, std::string_view source);
    // The timed score of a held revision and a timing artifact, kept with
    // the revision until another timing artifact is asked for.
    std::expected<std::shared_ptr<const score::Score>, StudioFailure>
    timed_score(const std::shared_ptr<const DefinitionRevision>& revision,
                std::string_view timing_artifact_id);

    // The phone-plan stage: the definition's plan as compact JSON in the
    // stage cache under its phone-plan key. Returns the artifact id.
    std::expected<std::string, StudioFailure>
    ensure_phone_plan_for_definition(const studio_protocol::Request& request, std::string_view track_id,
                                     const project_store::VocalTrackDefinition& definition, const Emit& emit);
    // The engine-score stage, after the phone-plan stage: the definition's
    // engine score as compact JSON with the plan artifact as its parent.
    std::expected<std::string, StudioFailure>
    ensure_engine_score_for_definition(const studio_protocol::Request& request, std::string_view track_id,
                                       const project_store::VocalTrackDefinition& definition,
                                       const Emit& emit);

    // The F0 values of a stored artifact of the track at `stage` (PredictedF0
    // or SelectedF0): exactly `frame_count` finite values.
    std::expected<base::FloatArray, StudioFailure> complete_f0_artifact(std::string_view track_id,
                                                                        std::string_view artifact_id,
                                                                        studio_protocol::Stage stage,
                                                                        std::size_t frame_count);
    // The selected-F0 key as the later stages derive it: from the values of
    // the definition's fixed selection, else from the predicted-F0 key and
    // the id of the artifact cached under it (the key itself when none is).
    std::expected<std::string, StudioFailure>
    selected_f0_source_key(std::string_view track_id, const project_store::VocalTrackDefinition& definition,
                           std::string_view fingerprint, std::size_t frame_count);
    // The same from an already derived predicted-F0 key, for callers that
    // hold the chain's earlier keys (each key function derives K afresh, and
    // K covers the whole phone plan).
    std::expected<std::string, StudioFailure>
    selected_f0_key_from_predicted(std::string_view track_id,
                                   const project_store::VocalTrackDefinition& definition,
                                   std::string_view predicted_key, std::size_t frame_count);

    // ---- model sections (section_residency.cpp) ---------------------------

    // Builds the desired entries of every request (definition, fingerprint,
    // identity key per section), then changes the desired sections: with
    // `keep_alive` the list replaces all of them, else it adds or replaces
    // entries. A failure leaves the desired sections as they were.
    std::expected<void, StudioFailure>
    update_section_desired(std::span<const studio_protocol::ModelSectionsRequest> requests, bool keep_alive);
    // Removes the desired entry of every listed pair; others are ignored.
    void remove_section_desired(std::span<const studio_protocol::ModelSectionsUnloadRequest> requests);
    // The identity keys of every desired entry, sorted, each once.
    std::vector<std::string> desired_identities() const;
    // Unloads every resident section no desired entry carries, then loads
    // what is desired and not resident, Timing, Pitch, Acoustic, Vocoder,
    // sending each owner's ModelSectionState events.
    std::expected<void, StudioFailure> reconcile_sections(const studio_protocol::Request& request,
                                                          const output::CancellationToken& cancellation,
                                                          const Emit& emit);
    // Drops the resident section under `key` unless a desired entry carries it.
    void release_transient_section(std::string_view key);
    // Makes the section a render needs resident, loading it (with Queued,
    // Loading, SingerLoading and Resident) when it is not. Returns its key.
    std::expected<std::string, StudioFailure>
    acquire_section(const studio_protocol::Request& request, std::string_view track_id,
                    const project_store::VocalTrackDefinition& definition, std::string_view fingerprint,
                    studio_protocol::ModelSection section, const output::CancellationToken& cancellation,
                    const Emit& emit);
    // Runs `work` on the resident section `key`, which must be of kind
    // `section`, then releases it when nobody keeps it.
    std::expected<void, StudioFailure>
    with_section(std::string_view key, studio_protocol::ModelSection section, const SectionWork& work);

    // ---- render stages -----------------------------------------------------

    // The timing stage of the track's stored definition.
    std::expected<std::string, StudioFailure> ensure_timing(const studio_protocol::Request& request,
                                                            std::string_view track_id,
                                                            const output::CancellationToken& cancellation,
                                                            const Emit& emit);
    // The plan stages, then t.bin over the base score once per timing key,
    // stored as timed label text. Returns the timing artifact id.
    std::expected<std::string, StudioFailure>
    ensure_timing_for_definition(const studio_protocol::Request& request, std::string_view track_id,
                                 const project_store::VocalTrackDefinition& definition,
                                 const output::CancellationToken& cancellation, const Emit& emit);
    // The base score with each label's bounds taken from the stored timing
    // artifact's rows.
    std::expected<score::Score, StudioFailure> cached_timed_score(std::string_view timing_artifact_id,
                                                                  const score::Score& base);
    // p.bin over the timed score once per predicted-F0 key.
    std::expected<std::string, StudioFailure>
    ensure_predicted_f0_for_definition(const studio_protocol::Request& request, std::string_view track_id,
                                       const project_store::VocalTrackDefinition& definition,
                                       const PitchSource& source,
                                       const output::CancellationToken& cancellation, const Emit& emit);
    std::expected<std::string, StudioFailure>
    ensure_selected_f0(const studio_protocol::Request& request, std::string_view track_id,
                       const output::CancellationToken& cancellation, const Emit& emit);
    // The definition's chosen F0 take when it names one, else the predicted
    // F0 through the post-pitch chain, once per selected key.
    std::expected<std::string, StudioFailure>
    ensure_selected_f0_for_definition(const studio_protocol::Request& request, std::string_view track_id,
                                      const project_store::VocalTrackDefinition& definition,
                                      std::string_view timing_artifact_id,
                                      const output::CancellationToken& cancellation, const Emit& emit);
    // s.bin over the selected F0, stored as [frames, 100].
    std::expected<std::string, StudioFailure> ensure_mel(const studio_protocol::Request& request,
                                                         std::string_view track_id,
                                                         const output::CancellationToken& cancellation,
                                                         const Emit& emit);
    // The key the track's stem is stored under for its stored definition and
    // its cached timing: the whole key chain from the timing artifact cached
    // under the current timing key, or nothing when there is none. The stem
    // stage's short path and the editor's stem lookup both use it.
    std::expected<std::optional<CurrentStemKey>, StudioFailure> current_stem_key(std::string_view track_id);
    // v.bin over the mel and selected F0, stored as a 48 kHz mono stem audio
    // row; a stem already stored under the current keys is found from the
    // timing artifact alone. Returns the audio id.
    std::expected<std::string, StudioFailure> ensure_stem(const studio_protocol::Request& request,
                                                          std::string_view track_id,
                                                          const output::CancellationToken& cancellation,
                                                          const Emit& emit);
    // A mix track's stem: the revision's stages through its selected F0
    // each looked up once, `selected_ready` told that stage's artifact,
    // then the stem stage over the same chain. Gives the stem's key (the
    // one the mix key covers) and its audio id.
    struct TrackStem {
        std::string stem_key;
        std::string audio_id;
    };
    using SelectedReady = std::function<std::expected<void, StudioFailure>(std::string_view artifact_id)>;
    std::expected<TrackStem, StudioFailure>
    ensure_track_stem(const studio_protocol::Request& request,
                      std::shared_ptr<const DefinitionRevision> revision, const SelectedReady& selected_ready,
                      const output::CancellationToken& cancellation, const Emit& emit);

private:
    // The revision held for `track_id` when `definition` is its definition
    // (the stage functions take a definition; a held one brings its keys).
    std::shared_ptr<const DefinitionRevision>
    held_revision(std::string_view track_id, const project_store::VocalTrackDefinition& definition) const;
    // The definition's engine-score key and its timing key under
    // `fingerprint`, from the held revision when there is one.
    std::string engine_score_key_of(std::string_view track_id,
                                    const project_store::VocalTrackDefinition& definition) const;
    std::string timing_key_of(std::string_view track_id,
                              const project_store::VocalTrackDefinition& definition,
                              std::string_view fingerprint) const;
    std::string predicted_key_of(std::string_view track_id,
                                 const project_store::VocalTrackDefinition& definition,
                                 std::string_view fingerprint) const;
    // Whether a stage's miss reports StageProgress 0.0 once more right after
    // its Cache event, as the stages that go on to run a model do.
    enum class MissProgress { CacheOnly, Repeated };
    // A stage's cache lookup with its events: on a hit StageProgress 0.0,
    // Cache and StageProgress 1.0, and the row's id; on a miss StageProgress
    // 0.0 and Cache (and StageProgress 0.0 once more when `miss` says so),
    // and nothing.
    std::expected<std::optional<std::string>, StudioFailure>
    find_stage(const studio_protocol::Request& request, std::string_view track_id,
               studio_protocol::Stage stage, std::string_view cache_stage, std::string_view key,
               MissProgress miss, const Emit& emit);

    // The timing stage with the timing artifact already found under the
    // definition's key (`stored_id`), which it reports as a hit without
    // looking again; with none it looks as ensure_timing_for_definition does.
    std::expected<std::string, StudioFailure>
    timing_stage(const studio_protocol::Request& request, std::string_view track_id,
                 const project_store::VocalTrackDefinition& definition,
                 std::optional<std::string_view> stored_id, const output::CancellationToken& cancellation,
                 const Emit& emit);
    // The selected-F0 stage's artifact and the key the later stages derive
    // from it.
    struct SelectedF0 {
        std::string artifact_id;
        std::string key;
    };
    std::expected<SelectedF0, StudioFailure>
    selected_f0_stage(const studio_protocol::Request& request, std::string_view track_id,
                      const project_store::VocalTrackDefinition& definition,
                      std::string_view timing_artifact_id, const output::CancellationToken& cancellation,
                      const Emit& emit);

    // What the mel and stem stages derive from a definition and its timing
    // artifact (mel_stem_stages.cpp), made once per request: with the
    // selected-F0 key the selected-F0 stage returned, or derived from the
    // stored artifacts when none is given.
    struct TrackChain;
    std::expected<TrackChain, StudioFailure> track_chain(std::shared_ptr<const DefinitionRevision> revision,
                                                         std::string fingerprint, std::string_view timing_key,
                                                         std::string_view timing_artifact_id,
                                                         std::optional<std::string> selected_key);
    // The chain from the timing artifact stored under the revision's current
    // timing key, found without events; nothing when none is stored.
    std::expected<std::optional<TrackChain>, StudioFailure>
    stored_chain(std::shared_ptr<const DefinitionRevision> revision);
    // The chain of the revision through its selected-F0 stage: every stage up
    // to it looked up once, each with its events.
    std::expected<TrackChain, StudioFailure> chain_through_selected_f0(
        const studio_protocol::Request& request, std::shared_ptr<const DefinitionRevision> revision,
        std::optional<TrackChain> stored, const output::CancellationToken& cancellation, const Emit& emit);
    // The mel stage over a chain through its selected F0.
    std::expected<std::string, StudioFailure> mel_stage(const studio_protocol::Request& request,
                                                        const TrackChain& chain,
                                                        const output::CancellationToken& cancellation,
                                                        const Emit& emit);
    // The stem stage over a chain through its selected F0: the stem stored
    // under the chain's key (not looked for again when `looked_up` is that
    // key), else the mel stage and the vocoder.
    std::expected<std::string, StudioFailure> stem_stage(const studio_protocol::Request& request,
                                                         const TrackChain& chain,
                                                         const std::optional<std::string>& looked_up,
                                                         const output::CancellationToken& cancellation,
                                                         const Emit& emit);

    project_store::ProjectStore store_;
    ModelLifecycleQueue sections_;
    HeldTracks held_;
    std::stop_token request_stop_;
};

// Replaces the definition's model path by the directory the model loader
// opens (resolve_model_dir), as text with invalid UTF-8 replaced.
void resolve_definition_model_path(project_store::VocalTrackDefinition& definition);
std::string resolved_model_path(std::string_view model_path);

// Mends a phone plan stored by older versions (source counts) and logs at
// debug level what it found; `source` names where the definition came from
// ("track definition", "preview definition", ...).
void repair_legacy_phone_plan(project_store::VocalTrackDefinition& definition, std::string_view source);

// The engine's score of a definition, without inferred timing: from the
// legacy labels when there is no engine score, from the engine rows alone
// without phone plan or authored track, else structured from all three.
std::expected<score::Score, StudioFailure>
score_for_definition(const project_store::VocalTrackDefinition& definition);

// ModelLoad and ModelKeepAlive name whole voices: each model becomes a
// request for its four sections.
std::vector<studio_protocol::ModelSectionsRequest>
whole_voice_requests(std::span<const studio_protocol::ModelLoadRequest> models);

} // namespace engine::studio
