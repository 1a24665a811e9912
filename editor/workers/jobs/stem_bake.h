// The stem bake: stages the document into the autosave workspace, ensures
// the Engine lane's child on it, keeps the models of the voices that need
// work resident, asks the engine for each voice's stem (running the voice's
// script post-pitch layers first), reads every stem back from the workspace
// and adds the reference audio, ready for audition.
#pragma once

#include "editor/workers/jobs/io_job.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/jobs/run_io_job.h"
#include "project_store/audio_track.h"

#include <span>
#include <vector>

namespace editor::workers {

// Saves the document into the workspace (creating its folder), then
// render_stems. Failures: "Create autosave directory: {}", "Sync workspace
// before bake: {}", and those of render_stems. The voice-stem export passes
// `include_reference_audio` false.
IoResult stage_and_render_stems(const job::BakeStems& bake, bool include_reference_audio,
                                const JobContext& context);

// The engine work on an already saved workspace: result::BakeStems, or
// Cancelled, Failed or EngineFailed.
IoResult render_stems(const job::BakeStems& bake, bool include_reference_audio, const JobContext& context);

// Adds the newest reference row of each track: "voice-" rows under their own
// id, others as "reference-0", "reference-1", ... with a mix entry whose
// gains follow the pan law gain·cos(a), gain·sin(a), a = (clamp(pan, -1, 1)
// + 1)·π/4. Metadata that does not read plays at gain 1, centre, offset 0.
void add_reference_audio(std::vector<project_store::AudioTrack> rows, std::vector<result::StemEntry>& stems,
                         std::vector<playback::TrackMix>& mixes);

} // namespace editor::workers
