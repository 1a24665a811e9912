// The voice mixer's host: the whole content of the voice mixer panel,
// expanded or collapsed. It keeps a copy of the casts, draws the mixer, and
// turns what the mixer reports into effects: a voice deleted with its undo
// entry (and, for the reference voice, its project storage), the default
// preset for an added voice, the audition channels whose sound changed, and
// a language engine for a voice that speaks another language.
#pragma once

#include "editor/ui/application/velmora_app.h"
#include "editor/ui/editor/voice_rail/voice_mixer.h"

#include <cstdint>
#include <span>

namespace editor::ui {

// One frame of the mixer in the current window (the frame's panel); true
// when its expand/collapse toggle was pressed.
bool host_voice_mixer(VelmoraApp& app, bool expanded);

// Deletes the voice of `channel` as the mixer asked: one undo entry, the
// change flags, an empty selection and the status; a reference voice is
// removed from the saved project by a job.
void delete_mixer_voice(VelmoraApp& app, std::uint8_t channel);

// The effects of the mixer's output, given the casts as they were before
// it ran; returns whether the toggle was pressed.
bool apply_voice_mixer_output(VelmoraApp& app, std::span<const score::VocalCast> casts_before,
                              const voice_rail::VoiceMixerOutput& output);

} // namespace editor::ui
