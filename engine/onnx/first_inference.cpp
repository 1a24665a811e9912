/*
 * Runs the whole chain once on a tiny built-in score: parse, load the models, render, then store
 * timing, F0, mel and waveform. The results go to a project store opened in memory and local to
 * the call, so the run exercises the models and the storing code together without leaving a
 * project behind. Each stored item after the first names the one before it as parent, which fixes
 * the order of the writes. The first failure ends the run with a context that tells the step.
 */
#include "engine/onnx/first_inference.h"

#include "engine/onnx/zephyron.h"
#include "engine/score/score.h"

#include "base/byte_view.h"
#include "base/unicode.h"
#include "project_store/project_store.h"

#include <fmt/format.h>

#include <cstdint>
#include <span>
#include <string>

namespace engine::onnx {

// Both first lines span 0..800000: "k" and "a" share their onset.
const std::string_view kFirstRunScore = "0 800000 xx^xx-k+a=xx/A:0/E:A4]xx\n"
                                        "0 800000 xx^k-a+i=xx/A:0/E:A4]xx\n"
                                        "800000 1600000 k^a-i+xx=xx/A:0/E:Bb4]xx\n";

namespace {

// The three cache rows share track, key and origin; their stage texts tell them apart.
constexpr std::string_view kTrackId = "__first_run__";
constexpr std::string_view kCacheKey = "first-run";
constexpr std::string_view kOrigin = "velmora_first_run";
constexpr std::uint32_t kSampleRate = 48000;

ErrorChain store_failure(const project_store::StoreError& error, std::string context) {
    return ErrorChain::from_message(error.message()).context(std::move(context));
}

// Writes the model path to the metadata table; a key already there has its value replaced instead
// of failing on the conflict.
std::expected<void, project_store::StoreError> record_model_path(project_store::ProjectStore& store,
                                                                 const std::filesystem::path& model_dir) {
    auto statement = store.connection().prepare("INSERT INTO metadata(key, value) VALUES (?1, ?2) "
                                                "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!statement) {
        return std::unexpected(project_store::StoreError::sql(std::move(statement.error())));
    }
    const std::string text = base::utf8_lossy(model_dir.native());
    // Bind positions count from 1 and match ?1 and ?2; both must be set before the step.
    if (auto bound = statement->bind(1, "readiness_model_path"); !bound) {
        return std::unexpected(project_store::StoreError::sql(std::move(bound.error())));
    }
    if (auto bound = statement->bind(2, std::string_view(text)); !bound) {
        return std::unexpected(project_store::StoreError::sql(std::move(bound.error())));
    }
    // An insert like this returns no rows, so one step carries it out.
    if (auto done = statement->step(); !done) {
        return std::unexpected(project_store::StoreError::sql(std::move(done.error())));
    }
    return {};
}

// The id abc gives (parent:"abc",). It is not escaped, so an id must contain no quotes or
// backslashes.
std::string parent_ron(std::string_view artifact_id) {
    return fmt::format("(parent:\"{}\",)", artifact_id);
}

} // namespace

std::expected<std::pair<std::size_t, std::size_t>, ErrorChain>
run_first_inference(const std::filesystem::path& model_dir, const std::filesystem::path& ort_lib) {
    auto store = project_store::ProjectStore::open_in_memory();
    if (!store) {
        return std::unexpected(store_failure(store.error(), "open first-run in-memory project"));
    }
    if (auto recorded = record_model_path(*store, model_dir); !recorded) {
        return std::unexpected(store_failure(recorded.error(), "record first-run model metadata"));
    }
    auto score = score::Score::parse_lab_from(kFirstRunScore, "input");
    if (!score) {
        return std::unexpected(ErrorChain(std::move(score.error())).context("parse first-run score"));
    }
    LoadOptions options;
    options.ort_lib = ort_lib;
    options.threads = 1;
    auto models = ModelSet::load(model_dir, options);
    if (!models) {
        return std::unexpected(ErrorChain(std::move(models.error()))
                                   .context(fmt::format("load singer bundle `{}`", model_dir.string())));
    }
    // Takes over the loaded models, so `models` must not be used after this.
    const Zephyron zephyron{std::move(*models)};
    auto render = zephyron.render(*score, /*skip_timing=*/false);
    if (!render) {
        return std::unexpected(ErrorChain(std::move(render.error())).context("render first-run score"));
    }
    // Serializes the score that came back from the render, not the parsed input.
    auto timing = score::score_to_lab(render->score);
    if (!timing) {
        return std::unexpected(ErrorChain(std::move(timing.error())).context("serialize first-run timing"));
    }

    // The first artifact has no parent, so its provenance holds a different text from the later
    // ones.
    const project_store::CacheArtifactDraft timing_draft{
        .track_id = kTrackId,
        .stage = "timing",
        .cache_key = kCacheKey,
        .origin = kOrigin,
        .pinned = false,
        .codec = "utf8",
        .provenance_ron = "(disposable:true,)",
        .payload = base::bytes_of(*timing),
    };
    auto timing_row = store->put_cache(timing_draft);
    if (!timing_row) {
        return std::unexpected(store_failure(timing_row.error(), "store first-run timing"));
    }
    // One F0 value counts as one frame, so the shape has a single axis.
    const std::size_t frames = render->f0.size();
    const std::uint64_t f0_shape[] = {frames};
    auto f0_row = store->put_f32_cache(kTrackId, "raw_f0", kCacheKey, kOrigin, false,
                                       parent_ron(timing_row->artifact_id), f0_shape, render->f0);
    if (!f0_row) {
        return std::unexpected(store_failure(f0_row.error(), "store first-run F0"));
    }
    // The flat mel is stored as rows of kMelBins values: 3 * kMelBins values give the shape {3,
    // kMelBins}. The division drops a remainder, so the size has to be a multiple.
    const std::uint64_t mel_shape[] = {render->mel.size() / output::kMelBins, output::kMelBins};
    auto mel_row = store->put_f32_cache(kTrackId, "mel", kCacheKey, kOrigin, false,
                                        parent_ron(f0_row->artifact_id), mel_shape, render->mel);
    if (!mel_row) {
        return std::unexpected(store_failure(mel_row.error(), "store first-run mel"));
    }
    auto audio = store->put_audio(kTrackId, project_store::AudioRole::Stem, kSampleRate, 1,
                                  parent_ron(mel_row->artifact_id), render->waveform);
    if (!audio) {
        return std::unexpected(store_failure(audio.error(), "store first-run waveform"));
    }
    // The count of F0 frames comes first, then the count of waveform samples.
    return std::pair{frames, render->waveform.size()};
}

} // namespace engine::onnx
