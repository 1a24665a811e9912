// Script post-pitch layers in a bake. A voice whose definition lists guest
// layers gets its timing and selected F0 from the engine through a stored
// preview definition; the layers run over that F0 here, the result is
// checked, stored as a pinned selected-F0 row and the voice's stored
// definition is pointed at it, so that the stem request renders with it.
#pragma once

#include "editor/engine_client/engine_child.h"
#include "editor/plugins/host/layer_selection.h"
#include "editor/project/vocal_render_settings.h"
#include "editor/render_data/rendered_f0.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/jobs/run_io_job.h"
#include "language_protocol/engine_score.h"
#include "plugin_protocol/plugin_request.h"
#include "project_store/project_store.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace editor::workers {

// What the layers see of the voice: per frame the score note's F0 (0 where
// none), the 1-based phone under the frame (0 for none) and its note id;
// per phone its label.
struct GuestContext {
    std::vector<float> score_f0;
    std::vector<std::int64_t> alignment;
    std::vector<plugin_protocol::LabelSummary> labels;
    std::vector<std::optional<std::string>> note_ids;
};

// The layers to run for `definition`, from the data directory's plug-in
// registry (cached process-wide); none when nothing applies.
std::vector<plugins::GuestLayer> resolve_guest_layers(const project_store::VocalTrackDefinition& definition);

// Nothing unless the frame count is above 0 and spans, rows and label texts
// are equally many and not empty, or when the phones cannot be aligned to
// the frames.
std::optional<GuestContext> build_guest_context(std::span<const std::pair<std::int64_t, std::int64_t>> spans,
                                                std::span<const language_protocol::EngineRow> rows,
                                                std::span<const std::string> label_texts,
                                                std::size_t frame_count);

// The chain key over every layer's package id, entry script, guest files and
// configuration, in run order: 64 lower-case hex digits.
std::string guest_fx_cache_key(std::span<const plugins::GuestLayer> layers);

// The definition's layers over `f0`, in place, in a context built from the
// phone spans, label texts and engine rows. Without layers, or when no
// context can be built, `f0` stays as it was.
std::expected<void, std::string>
apply_guest_post_pitch(const project_store::VocalTrackDefinition& definition,
                       std::span<const std::pair<std::int64_t, std::int64_t>> spans,
                       std::span<const std::string> label_texts,
                       std::span<const language_protocol::EngineRow> rows, std::span<float> f0);

// The "selected_f0" row `artifact_id` of `track_id`, checked.
std::expected<render_data::RenderedF0, std::string>
load_rendered_f0(project_store::ProjectStore& store, std::string_view track_id, std::string_view artifact_id);

// The label text of each non-blank line of an engine timing label: the
// fields after start and end, joined by single spaces.
std::vector<std::string> timing_label_texts(std::string_view lab);

// The run's surroundings the layer path needs.
struct GuestRun {
    project_store::ProjectStore& store;
    engine_client::EngineChild& engine;
    std::uint64_t revision = 0;
    const project::VocalRenderSettings& settings;
    const engine_client::CancelCheck& cancel;
    const engine_client::EventObserver& observe; // the bake's stems progress
    const engine_client::LogObserver& log;
    const JobContext& context;
};

// The layer path for one voice whose layers are not empty. The processed F0
// (also the voice's F0 when it is the bake's target), nothing when the voice
// was left as staged, or the result that ends the bake.
std::expected<std::optional<render_data::RenderedF0>, IoResult>
apply_guest_layers_in_bake(const GuestRun& run, const std::string& track_id,
                           const project_store::VocalTrackDefinition& definition);

} // namespace editor::workers
