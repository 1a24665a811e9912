/*
 * Collects stored audio for the requested tracks from a project store and hands it over as
 * playback buffers. The reference rows are read first, because they decide which requested ids
 * count as stems. Each stem id is then looked up by its computed cache key, with the newest stored
 * stem as the fallback, and the result records whether the stems match their keys. Stems go into
 * the output first, followed by the reference audio and its mix entries.
 */
#include "editor/workers/jobs/audition_cache.h"

#include "editor/workers/jobs/stem_bake.h"
#include "engine/studio/current_stem_cache_keys.h"
#include "project_store/project_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace editor::workers {

namespace ps = project_store;

namespace {

bool is_reference_voice(const std::string& track_id) {
    return track_id.starts_with("voice-");
}

// The stem stored under `key`, when there is one that decodes.
std::optional<ps::AudioTrack> keyed_stem(ps::ProjectStore& store, const std::string& track_id,
                                         const std::string& key) {
    // Both a failed lookup and an absent row give an empty result, so the caller can go on to the
    // newest stem and not fail the whole load.
    auto found = store.find_audio(track_id, ps::AudioRole::Stem, key);
    if (!found || !found->has_value()) {
        return std::nullopt;
    }
    auto row = store.audio(**found);
    if (!row) {
        return std::nullopt;
    }
    return std::move(*row);
}

playback::TrackBuffer track_buffer(result::StemEntry&& entry) {
    return {std::move(entry.track_id), std::move(entry.samples), entry.start_frame, entry.sample_rate,
            entry.channels};
}

} // namespace

IoResult load_audition_cache(const std::filesystem::path& project,
                             const std::vector<std::string>& track_ids) {
    auto store = ps::ProjectStore::open(project);
    if (!store) {
        return result::Failed{fmt::format("Open sound cache: {}", store.error().message())};
    }
    auto references = store->latest_audio_by_role(ps::AudioRole::Reference);
    if (!references) {
        return result::Failed{fmt::format("Read reference sound cache: {}", references.error().message())};
    }
    // Ids are copied, not pointed to, because the reference rows themselves are moved away further
    // down.
    std::vector<std::string> reference_voices;
    for (const ps::AudioTrack& row : *references) {
        if (is_reference_voice(row.track_id)) {
            reference_voices.push_back(row.track_id);
        }
    }
    std::vector<std::string> stem_ids;
    for (const std::string& id : track_ids) {
        // A requested voice with a reference row is left out of the stem search, so it is
        // delivered once, as reference audio.
        if (std::find(reference_voices.begin(), reference_voices.end(), id) == reference_voices.end()) {
            stem_ids.push_back(id);
        }
    }

    const auto computed = engine::studio::current_stem_cache_keys(project, stem_ids);
    // Points into `computed`, which must therefore outlive every use of `keys`. Null means the
    // keys could not be computed, and each voice then takes its newest stem.
    const std::map<std::string, std::string>* keys = computed ? &*computed : nullptr;

    std::map<std::string, ps::AudioTrack> stems; // by track id: a requested id counts once
    for (const std::string& id : stem_ids) {
        std::optional<ps::AudioTrack> row;
        if (keys != nullptr) {
            if (const auto key = keys->find(id); key != keys->end()) {
                row = keyed_stem(*store, id, key->second);
            }
        }
        if (!row) {
            auto newest = store->latest_audio_for_track(id, ps::AudioRole::Stem);
            // Unlike the keyed lookup, a failure here ends the load, as there is nothing further
            // to fall back to. A voice with no stored stem is no failure; it is just missing from
            // the output.
            if (!newest) {
                return result::Failed{fmt::format("Read sound cache `{}`: {}", id, newest.error().message())};
            }
            row = std::move(*newest);
        }
        if (row) {
            stems.insert_or_assign(id, std::move(*row));
        }
    }

    result::LoadSoundCache out;
    if (stem_ids.empty()) {
        out.stems_current = true;
    } else if (keys != nullptr && stems.size() == stem_ids.size()) {
        // The test is on the row's own key text, not on which lookup found it, so a stem from the
        // fallback counts as current only if it carries the current key.
        out.stems_current = std::all_of(stems.begin(), stems.end(), [&](const auto& stem) {
            const auto key = keys->find(stem.first);
            return key != keys->end() && stem.second.metadata_ron == key->second;
        });
    }

    // Map order decides the track order, and it is by text: "voice-10" comes before "voice-2". The
    // samples are moved out, so `stems` must not be read for audio after this loop.
    for (auto& [id, row] : stems) {
        out.tracks.push_back({id, std::make_shared<const std::vector<float>>(std::move(row.samples)), 0,
                              row.sample_rate, row.channels});
    }
    // Reference voices that were not asked for stay out; the rest take the
    // bake's naming and pan law.
    std::vector<ps::AudioTrack> wanted;
    for (ps::AudioTrack& row : *references) {
        if (!is_reference_voice(row.track_id) ||
            std::find(track_ids.begin(), track_ids.end(), row.track_id) != track_ids.end()) {
            wanted.push_back(std::move(row));
        }
    }
    std::vector<result::StemEntry> entries;
    add_reference_audio(std::move(wanted), entries, out.mixes);
    for (result::StemEntry& entry : entries) {
        out.tracks.push_back(track_buffer(std::move(entry)));
    }
    return out;
}

} // namespace editor::workers
