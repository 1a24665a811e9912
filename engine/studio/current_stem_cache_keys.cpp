/*
 * Opens the project's store, wraps it in a StudioEngine together with the tracks held from earlier
 * calls, and asks that engine for the stem key of each requested track. A key that rests on a
 * selected F0 artifact is given out only after the artifact's values have been checked. The held
 * tracks move into the engine for the run and are taken back at its end.
 */
#include "engine/studio/current_stem_cache_keys.h"

#include "engine/studio/studio_engine.h"

#include <fmt/format.h>

#include <cmath>

namespace engine::studio {

namespace {

// A fixed F0 take must also hold no negative frequency (-0 passes); the key
// chain has checked its owner, length and finiteness already.
std::expected<void, StudioFailure> require_non_negative(project_store::ProjectStore& store,
                                                        const std::string& artifact_id) {
    auto values = store.decode_f32_cache(artifact_id);
    if (!values) {
        return std::unexpected(StudioFailure::from_store(values.error()));
    }
    for (float value : *values) {
        // Both tests are needed: NaN compares false with `< 0.0f` and would pass the second one,
        // while negative zero is not below zero and is accepted.
        if (!std::isfinite(value) || value < 0.0f) {
            return std::unexpected(StudioFailure::invalid_project(
                fmt::format("F0 artifact `{}` contains invalid frame data", artifact_id)));
        }
    }
    return {};
}

// Each requested track's stem key from the engine's state.
std::expected<std::map<std::string, std::string>, StudioFailure>
keys_of(StudioEngine& engine, std::span<const std::string> track_ids) {
    std::map<std::string, std::string> keys;
    for (const std::string& track_id : track_ids) {
        auto current = engine.current_stem_key(track_id);
        if (!current) {
            return std::unexpected(std::move(current.error()));
        }
        // An empty optional is no failure: the track is left out of the map and the loop goes on,
        // whereas an error above ends the whole call.
        if (!*current) {
            continue;
        }
        if ((*current)->selected_f0_artifact) {
            if (auto checked = require_non_negative(engine.store(), *(*current)->selected_f0_artifact);
                !checked) {
                return std::unexpected(std::move(checked.error()));
            }
        }
        // A track id requested twice is worked out twice and still ends as one entry.
        keys.insert_or_assign(track_id, std::move((*current)->stem_key));
    }
    return keys;
}

} // namespace

std::expected<std::map<std::string, std::string>, StudioFailure>
current_stem_cache_keys(const std::filesystem::path& project, std::span<const std::string> track_ids) {
    // Starts empty and is dropped on return, so this overload reuses nothing between calls.
    HeldTracks fresh;
    return current_stem_cache_keys(project, track_ids, fresh);
}

std::expected<std::map<std::string, std::string>, StudioFailure>
current_stem_cache_keys(const std::filesystem::path& project, std::span<const std::string> track_ids,
                        HeldTracks& held) {
    auto store = project_store::ProjectStore::open(project);
    if (!store) {
        return std::unexpected(StudioFailure::from_store(store.error()));
    }
    // `held` is moved from only once the store has opened; a failed open returns earlier and
    // leaves the caller's entries untouched.
    StudioEngine engine(std::move(*store), std::move(held));
    auto keys = keys_of(engine, track_ids);
    // Taken back before the result is looked at, so a call that fails on one track still returns
    // to the caller what the engine holds.
    held = engine.take_held();
    return keys;
}

} // namespace engine::studio
