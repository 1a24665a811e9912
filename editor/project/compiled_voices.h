// What the language packages last answered for each voice, kept for the
// process: a save, a bake or a preview of a voice whose inputs and package
// are unchanged takes its phone plan (and its engine score, while the timing
// edits are the same) from here instead of asking the package again.
//
// An answer is taken again only under the very package content and inputs
// it was given for: the digest of everything the package's scripts can read
// (DravitoNozzle::package_digest: its id, entry bundle and guest files) and
// the voice's phone-plan key (its authored track, the package's parameters,
// identity and language). A plan stored in a project file is never taken
// again this way: the package identity it carries names the entry script
// alone, so after a change of the package's data files it would give back
// what the old data planned.
//
//   std::shared_ptr<const CompiledVoice> kept = compiled_voice(channel, digest, plan_key);
//   if (!kept) remember_compiled_voice(channel, CompiledVoice{digest, plan_key, plan, edits, score});
#pragma once

#include "language_protocol/engine_score.h"
#include "language_protocol/phone_plan.h"
#include "language_protocol/timing_edit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace editor::project {

struct CompiledVoice {
    std::string package_digest;
    std::string plan_key; // VocalTrackDefinition::phone_plan_cache_key
    language_protocol::PhonePlan phone_plan;
    std::vector<language_protocol::TimingEdit> timing_edits; // those the engine score was finalized with
    language_protocol::EngineScore engine_score;
};

// The channel's last answer when it was given under this package content and
// phone-plan key; none otherwise. Any thread.
std::shared_ptr<const CompiledVoice> compiled_voice(std::uint8_t channel, std::string_view package_digest,
                                                    std::string_view plan_key);

// Keeps `voice` as the channel's last answer in place of the one before.
void remember_compiled_voice(std::uint8_t channel, CompiledVoice voice);

} // namespace editor::project
