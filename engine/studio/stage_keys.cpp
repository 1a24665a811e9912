/*
 * Turns track settings and earlier keys into BLAKE3 cache keys for the render stages. The timing
 * key is made first and is hashed into the predicted-F0, mel and stem keys, so a change that
 * alters it alters those as well. stage_key serves these four stages, while a selected-F0 key
 * comes from hash_parts or directly from float values. The functions keep no state: equal inputs
 * give equal keys within one engine version.
 */
#include "engine/studio/stage_keys.h"

#include "engine/hooks/chain.h"

#include "base/blake3.h"
#include "base/version.h"

#include <bit>
#include <charconv>
#include <cstdint>

namespace engine::studio {

namespace {

using studio_protocol::Stage;

// Marks where a part ends: without it the lists "ab", "c" and "a", "bc" would feed the hasher the
// same bytes. This holds while no part contains a zero byte itself.
constexpr std::uint8_t kSeparator = 0;

// These texts are hashed into the keys, so changing one makes every artifact stored under that
// stage's old keys unreachable.
std::string_view stage_name(Stage stage) {
    switch (stage) {
    case Stage::Timing:
        return "timing";
    case Stage::PredictedF0:
        return "predicted_f0";
    case Stage::SelectedF0:
        return "selected_f0";
    case Stage::Mel:
        return "mel";
    case Stage::Stem:
        return "stem";
    default:
        return studio_protocol::name(stage); // not a keyed stage; never asked for
    }
}

// Returns a reference into `definition`, which must outlive it. Stem takes the default branch, and
// an unset field is left for the caller to replace.
const std::optional<std::string>& stage_provider(Stage stage,
                                                 const project_store::VocalTrackDefinition& definition) {
    switch (stage) {
    case Stage::Timing:
        return definition.timing_provider;
    case Stage::PredictedF0:
    case Stage::SelectedF0:
        return definition.pitch_provider;
    case Stage::Mel:
        return definition.melspec_provider;
    default:
        return definition.vocoder_provider;
    }
}

// A decimal number's digits, held beside the part list that points at them.
struct Decimal {
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room. No terminating
    // zero is written; `length` marks the end.
    char digits[24];
    std::size_t length = 0;

    explicit Decimal(std::uint64_t value) {
        length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    }
    // The view points into this object, so the Decimal must stay alive until the hash is done.
    std::string_view text() const { return {digits, length}; }
};

} // namespace

std::string hash_parts(std::span<const std::string_view> parts) {
    base::Blake3Hasher hasher;
    for (std::string_view part : parts) {
        hasher.update(part);
        hasher.update(&kSeparator, 1);
    }
    return hasher.finalize_hex();
}

std::string hash_parts(std::initializer_list<std::string_view> parts) {
    return hash_parts(std::span(parts.begin(), parts.size()));
}

std::string stage_key(Stage stage, const project_store::VocalTrackDefinition& definition,
                      std::span<const std::string_view> dependencies) {
    const Decimal threads(definition.threads);
    const Decimal seed(definition.pitch_seed);
    const std::optional<std::string>& own_provider = stage_provider(stage, definition);

    // At most 9 slots are used: five fixed parts, the authored-rows salt, runtime id, runtime
    // version and seed. A new part must keep the count within 16, as nothing checks it.
    std::string_view parts[16];
    std::size_t count = 0;
    parts[count++] = stage_name(stage);
    parts[count++] = base::kVersion;
    parts[count++] = kEngineRowsSalt;
    parts[count++] = threads.text();
    parts[count++] = own_provider ? std::string_view(*own_provider) : std::string_view(definition.provider);
    if (stage != Stage::Timing) {
        parts[count++] = kAuthoredRowsSalt;
    }
    // An unset runtime field adds no part at all, which differs from one set to "", which still
    // adds its separator.
    if (definition.runtime_id) {
        parts[count++] = *definition.runtime_id;
    }
    if (definition.runtime_version) {
        parts[count++] = *definition.runtime_version;
    }
    // Mel and stem do not add the seed themselves. With predicted pitch it reaches them through
    // the selected-F0 key.
    if (stage == Stage::PredictedF0) {
        parts[count++] = seed.text();
    }
    base::Blake3Hasher hasher;
    for (std::size_t i = 0; i < count; ++i) {
        hasher.update(parts[i]);
        hasher.update(&kSeparator, 1);
    }
    // Hashed straight from the caller's span, so their number is not bound by the array above.
    // Their order matters: swapping two different keys gives another digest.
    for (std::string_view part : dependencies) {
        hasher.update(part);
        hasher.update(&kSeparator, 1);
    }
    return hasher.finalize_hex();
}

std::string f32_values_key(std::span<const float> values) {
    base::Blake3Hasher hasher;
    hasher.update("selected_f0");
    hasher.update(&kSeparator, 1);
    if constexpr (std::endian::native == std::endian::little) {
        hasher.update(values.data(), values.size_bytes());
    } else {
        // Swapping gives the same key on either byte order: 1.0f is 0x3F800000 and is hashed as 00
        // 00 80 3F.
        for (float value : values) {
            const auto bits = std::byteswap(std::bit_cast<std::uint32_t>(value));
            hasher.update(&bits, sizeof bits);
        }
    }
    return hasher.finalize_hex();
}

std::string timing_source_key(const project_store::VocalTrackDefinition& definition,
                              std::string_view fingerprint) {
    // Held in a named string because the array below stores only views; a temporary would be gone
    // before stage_key reads it.
    const std::string engine_score = definition.engine_score_cache_key();
    const std::string_view dependencies[] = {engine_score, fingerprint};
    return stage_key(Stage::Timing, definition, dependencies);
}

std::string predicted_f0_source_key(const project_store::VocalTrackDefinition& definition,
                                    std::string_view fingerprint) {
    const std::string timing = timing_source_key(definition, fingerprint);
    const std::string_view dependencies[] = {timing, fingerprint};
    return stage_key(Stage::PredictedF0, definition, dependencies);
}

std::expected<std::string, StudioFailure>
selected_f0_source_key(const project_store::VocalTrackDefinition& definition, std::string_view predicted_key,
                       std::string_view predicted_artifact_id) {
    auto post_pitch = hooks::post_pitch_cache_key_from_definition(definition);
    if (!post_pitch) {
        return std::unexpected(StudioFailure::from_engine(post_pitch.error()));
    }
    // Thread count, provider and runtime are not parts here; they count only through
    // `predicted_key`. The artifact id is a part of its own, so a different artifact under the
    // same predicted key gives a new selected key.
    return hash_parts({"selected_f0", base::kVersion, kPitchSelectionSalt, predicted_key,
                       predicted_artifact_id, *post_pitch});
}

std::string mel_source_key(const project_store::VocalTrackDefinition& definition,
                           std::string_view fingerprint, std::string_view selected_key) {
    const std::string timing = timing_source_key(definition, fingerprint);
    const std::string_view dependencies[] = {timing, selected_key, fingerprint};
    return stage_key(Stage::Mel, definition, dependencies);
}

std::string stem_source_key(const project_store::VocalTrackDefinition& definition,
                            std::string_view fingerprint, std::string_view selected_key,
                            std::string_view mel_key) {
    const std::string timing = timing_source_key(definition, fingerprint);
    const std::string_view dependencies[] = {timing, selected_key, mel_key, fingerprint};
    return stage_key(Stage::Stem, definition, dependencies);
}

// Ids are copied between the quotes without escaping, so they must contain no quote or backslash.
// An empty list gives `parents:[]`.
std::string parents_ron(std::span<const std::string> parents) {
    std::string out = "(parents:[";
    for (std::size_t i = 0; i < parents.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        out.push_back('"');
        out.append(parents[i]);
        out.push_back('"');
    }
    out.append("],engine_version:\"");
    out.append(base::kVersion);
    out.append("\",)");
    return out;
}

} // namespace engine::studio
