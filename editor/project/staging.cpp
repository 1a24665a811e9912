#include "editor/project/staging.h"

#include "editor/project/parsed_definition.h"
#include "editor/project/render_inputs.h"
#include "editor/project/vocal_render_source.h"
#include "editor/score/score_text.h"
#include "editor/score/voices.h"

#include "base/blake3.h"
#include "base/byte_view.h"
#include "base/numeric.h"
#include "base/unicode.h"
#include "base/white_space.h"
#include "logging/process_logging.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace editor::project {

namespace {

namespace ps = project_store;

// The voice's cast in the score row follows what its definition settled.
void align_cast(score::VocalCast& cast, const ps::VocalTrackDefinition& definition) {
    if (!base::is_blank(definition.model_path)) {
        cast.model_path = definition.model_path;
        const auto from_path = score::model_id_from_path(definition.model_path);
        const auto from_cast = score::model_id_from_cast_id(cast.cast_id);
        if (from_path && (!from_cast || !base::ascii_iequals(*from_path, *from_cast))) {
            cast.align_with_model_path(definition.model_path);
        }
    }
    cast.timing_edits = definition.timing_edits;
    cast.pitch_influence_enabled = definition.pitch_influence_enabled;
    cast.pitch_influence_amount = definition.pitch_influence_amount;
    cast.pitch_influence_policy = definition.pitch_influence_policy;
    if (definition.plugin_layers_explicit || !definition.plugin_layers.empty()) {
        cast.plugin_layers = definition.plugin_layers;
        cast.plugin_layers_explicit = definition.plugin_layers_explicit;
    }
}

// A voice's stored row and the definition it holds; none where the row
// cannot be read or parsed.
struct StoredVoice {
    std::uint64_t revision = 0;
    std::shared_ptr<const ps::VocalTrackDefinition> definition; // never null
};

std::optional<StoredVoice> stored_voice(ps::ProjectStore& store, std::string_view track_id) {
    auto stored = store.track_definition(track_id);
    if (!stored) {
        return std::nullopt;
    }
    auto definition = parsed_track_definition(track_id, stored->ron);
    if (!definition) {
        return std::nullopt;
    }
    return StoredVoice{stored->revision, std::move(*definition)};
}

// Stores one of a voice's two entries unless the project holds it already:
// a row of the same key written by staging under the same row revision,
// whose payload the key names. `payload` makes the JSON text only when it
// is to be written.
template <typename Payload>
std::expected<void, ProjectError> put_entry(ps::ProjectStore& store, std::string_view track_id,
                                            std::string_view stage, std::string_view cache_key,
                                            std::string_view provenance, const Payload& payload) {
    ps::CacheArtifactDraft draft;
    draft.track_id = track_id;
    draft.stage = stage;
    draft.cache_key = cache_key;
    draft.origin = "velmora";
    draft.pinned = false;
    draft.codec = "json";
    draft.provenance_ron = provenance;
    auto held = store.holds_cache(draft);
    if (!held) {
        return store_failure(std::move(held.error()));
    }
    if (*held) {
        return {};
    }
    const std::string text = payload();
    draft.payload = base::bytes_of(text);
    if (auto stored = store.put_cache(draft); !stored) {
        return store_failure(std::move(stored.error()));
    }
    return {};
}

std::expected<void, ProjectError> put_cache_entries(ps::ProjectStore& store, std::string_view track_id,
                                                    const ps::VocalTrackDefinition& definition,
                                                    std::uint64_t revision) {
    const std::string provenance = fmt::format("(source_revision:{},)", revision);
    if (auto put = put_entry(store, track_id, "phone_plan", definition.phone_plan_cache_key(), provenance,
                             [&] {
                                 return definition.phone_plan
                                            ? language_protocol::to_compact_json(*definition.phone_plan)
                                            : std::string("null");
                             });
        !put) {
        return put;
    }
    return put_entry(store, track_id, "engine_score", definition.engine_score_cache_key(), provenance, [&] {
        return definition.engine_score ? language_protocol::to_compact_json(*definition.engine_score)
                                       : std::string("null");
    });
}

// A staged voice whose stage-cache entries are still to be written.
struct StagedVoice {
    VocalRenderSource source;
    std::uint64_t revision = 0;
};

// The entries of the voices staged so far, voice by voice, in one write
// transaction: one journal sync for all of them instead of one per entry.
// Entries written before a failing one are kept (committed) all the same.
std::expected<void, ProjectError> write_cache_entries(ps::ProjectStore& store,
                                                      const std::vector<StagedVoice>& voices) {
    if (voices.empty()) {
        return {};
    }
    auto transaction = ps::sqlite::Transaction::begin_immediate(store.connection());
    if (!transaction) {
        return store_failure(ps::StoreError::sql(std::move(transaction.error())));
    }
    std::expected<void, ProjectError> written;
    for (const StagedVoice& voice : voices) {
        written = put_cache_entries(store, voice.source.track_id, voice.source.definition, voice.revision);
        if (!written) {
            break;
        }
    }
    if (auto committed = transaction->commit(); !committed && written) {
        return store_failure(ps::StoreError::sql(std::move(committed.error())));
    }
    return written;
}

} // namespace

std::uint64_t next_edit_revision(std::uint64_t project_revision, std::uint64_t autosave_revision) {
    return base::saturating_add(std::max(project_revision, autosave_revision), std::uint64_t{1});
}

std::expected<ps::ProjectSnapshot, ProjectError> stage_with_store(ps::ProjectStore& store,
                                                                  const score::ScoreDocument& score,
                                                                  const VocalRenderSettings& settings) {
    const auto revision = store.revision();
    if (!revision) {
        return store_failure(revision.error());
    }
    const auto autosave_id = store.head_snapshot_id("autosave_snapshot_id");
    if (!autosave_id) {
        return store_failure(autosave_id.error());
    }
    std::uint64_t autosave_revision = 0;
    if (*autosave_id) {
        const auto autosave = store.snapshot(**autosave_id);
        if (!autosave) {
            return store_failure(autosave.error());
        }
        autosave_revision = autosave->edit_revision;
    }
    const std::uint64_t edit_revision = next_edit_revision(*revision, autosave_revision);

    score::ScoreDocument copy = score;
    std::set<std::uint8_t> channels;
    for (const score::Note& note : score.notes) {
        channels.insert(note.channel.value);
    }

    ps::SnapshotDraft draft;
    draft.kind = ps::SnapshotKind::Manual;
    draft.edit_revision = edit_revision;
    draft.metadata.emplace_back(std::string(kScoreNameKey), score.name);
    draft.tracks.emplace_back(); // the score row, filled in below

    // The voices are compiled first and their cache entries written together
    // afterwards; a failing voice still leaves the entries of the voices
    // before it, as writing them one by one would.
    std::vector<StagedVoice> staged_voices;
    for (const std::uint8_t channel : channels) {
        const std::optional<StoredVoice> stored = stored_voice(store, voice_track_id(channel));
        auto source = vocal_render_source_with_settings(score, channel, settings);
        if (!source) {
            if (source.error().kind != ProjectError::Kind::Language) {
                (void)write_cache_entries(store, staged_voices);
                return std::unexpected(std::move(source.error()));
            }
            logging::emit(logging::Level::Warn, "velmora::project",
                          "saving authored score without a render source for this voice",
                          {{"channel", static_cast<unsigned>(channel) + 1},
                           {"error", logging::Shown{source.error().text()}}});
            continue;
        }
        const ps::VocalTrackDefinition& definition = source->definition;
        align_cast(copy.cast_mut(score::MidiChannel(channel)), definition);

        auto text = ps::write_track_definition_pretty(definition);
        if (!text) {
            (void)write_cache_entries(store, staged_voices);
            return std::unexpected(ProjectError::notation(std::string(base::message(text.error()))));
        }
        // The stored row's revision while it still renders the same.
        const std::uint64_t row =
            stored && same_render_inputs(*stored->definition, definition) ? stored->revision : edit_revision;
        // The stored text's digest serves again while the text is the same.
        std::string digest = definition_text_digest(source->track_id, *text);
        draft.tracks.push_back({source->track_id, row, std::move(digest), std::move(*text)});
        staged_voices.push_back({std::move(*source), row});
    }
    if (auto written = write_cache_entries(store, staged_voices); !written) {
        return std::unexpected(std::move(written.error()));
    }

    auto score_text = score::to_score_text(copy);
    if (!score_text) {
        return std::unexpected(ProjectError::notation(std::string(base::message(score_text.error()))));
    }
    draft.tracks.front() = {std::string(kScoreTrackId), edit_revision, base::blake3_hex(*score_text),
                            std::move(*score_text)};

    auto staged = store.stage_snapshot(draft);
    if (!staged) {
        return store_failure(std::move(staged.error()));
    }
    return std::move(*staged);
}

} // namespace editor::project
