// The model sections the editor wants resident and the ones that are: one
// entry per (track, section) desired and one per loaded section, keyed by its
// section identity key. Both start empty and live as long as the server;
// nothing of them is stored in the project.
#pragma once

#include "engine/studio/section_handle.h"

#include "project_store/track_definition.h"
#include "studio_protocol/records.h"

#include <map>
#include <set>
#include <string>
#include <utility>

namespace engine::studio {

// One (track id, section) pair: the key of a desired entry and an owner of a
// resident one.
using SectionSlot = std::pair<std::string, studio_protocol::ModelSection>;

struct DesiredSection {
    std::string identity; // section identity key of the definition, fingerprint and section
    project_store::VocalTrackDefinition definition; // what a load of the entry is made from
};

struct ResidentSection {
    SectionHandle handle;
    // The desired entries carrying this key as of the last reconciliation or
    // load; empty for a section loaded only for one render (transient).
    std::set<SectionSlot> owners;
};

struct ModelLifecycleQueue {
    std::map<SectionSlot, DesiredSection> desired;
    std::map<std::string, ResidentSection, std::less<>> resident;
};

} // namespace engine::studio
