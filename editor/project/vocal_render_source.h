// Everything one voice renders from: its complete track definition, compiled
// through the voice's installed language package, and its phone timeline.
//
//     auto source = vocal_render_source_with_settings(score, 0, VocalRenderSettings::cpu(4));
//     if (!source) report(source.error().text());
//     else store(source->track_id, source->definition);
//
// Built on the caller's thread; every build discovers the language package
// afresh (the package client keeps one script context per package and per
// thread) and reads the plug-in registry through its process-wide cache, so
// several threads may build at once. A source is never changed once built.
#pragma once

#include "editor/phoneme/phone_timing.h"
#include "editor/project/project_error.h"
#include "editor/project/vocal_render_settings.h"
#include "editor/score/score_document.h"

#include "project_store/track_definition.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace editor::project {

using PhoneEvents = std::shared_ptr<const std::vector<phoneme::PhoneEvent>>;

struct VocalRenderSource {
    std::string track_id; // "voice-1" .. "voice-16"
    project_store::VocalTrackDefinition definition;
    PhoneEvents phone_events; // never null
};

// "voice-{channel + 1}".
std::string voice_track_id(std::uint8_t channel);

// A definition of a voice bound to no voice model (its model path empty):
// what it would render from is no model, so the jobs that run models refuse
// it with this message naming the track, before the engine sees it.
std::optional<std::string> unbound_voice_message(const std::string& track_id,
                                                 const project_store::VocalTrackDefinition& definition);

// The voice on `channel` of `score`. Fails with Language when no package
// serves the voice or planning or finalizing fails, with Store (invalid
// data) when the finished definition does not validate.
//
// The package is asked only for what it has not answered yet: the channel's
// last plan and engine score are taken again while the package content and
// the phone-plan key (and the timing edits, for the score) are those they
// were made under (compiled_voices.h). The result is the one a full
// compilation gives.
std::expected<VocalRenderSource, ProjectError>
vocal_render_source_with_settings(const score::ScoreDocument& score, std::uint8_t channel,
                                  const VocalRenderSettings& settings);

} // namespace editor::project
