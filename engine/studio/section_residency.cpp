// Model-section residency: the desired sections the editor asks for, the
// reconciliation that unloads and loads until the resident sections match
// them, and the sections a render borrows or loads for itself.
#include "engine/studio/progress_events.h"
#include "engine/studio/section_loading.h"
#include "engine/studio/studio_engine.h"

#include "base/unicode.h"

#include <fmt/format.h>

#include <algorithm>

namespace engine::studio {

using studio_protocol::Event;
using studio_protocol::ModelSection;
using studio_protocol::ModelSectionLifecycleState;
using studio_protocol::Request;

namespace {

// Order of the loads in reconcile_sections and of the sections listed by whole_voice_requests.
constexpr ModelSection kLoadOrder[] = {ModelSection::Timing, ModelSection::Pitch, ModelSection::Acoustic,
                                       ModelSection::Vocoder};

using OwnerMap = std::map<std::string, std::set<SectionSlot>, std::less<>>;

std::expected<void, StudioFailure> send_state(const Request& request, const SectionSlot& slot,
                                              ModelSectionLifecycleState state, const Emit& emit) {
    return emit_section_state(request, slot.first, slot.second, state, emit);
}

// Queued, Loading and SingerLoading, sent together right before a load.
std::expected<void, StudioFailure> announce_load(const Request& request, const SectionSlot& slot,
                                                 const project_store::VocalTrackDefinition& definition,
                                                 const Emit& emit) {
    // Stops at the first event that cannot be sent, and the callers then return without loading.
    for (ModelSectionLifecycleState state :
         {ModelSectionLifecycleState::Queued, ModelSectionLifecycleState::Loading}) {
        if (auto sent = send_state(request, slot, state, emit); !sent) {
            return sent;
        }
    }
    if (auto sent =
            emit(Event::for_request(request, studio_protocol::event::SingerLoading{definition.model_path}));
        !sent) {
        return std::unexpected(StudioFailure::from_chain(sent.error()));
    }
    return {};
}

// Returns a copy, empty for an unknown key. The map's transparent std::less<> lets a string_view
// be looked up without building a string.
std::set<SectionSlot> owners_of(const OwnerMap& owners, std::string_view key) {
    const auto found = owners.find(key);
    return found == owners.end() ? std::set<SectionSlot>{} : found->second;
}

} // namespace

// One request per model, in the same order, each naming all four sections: two models of different
// tracks end up as eight desired slots.
std::vector<studio_protocol::ModelSectionsRequest>
whole_voice_requests(std::span<const studio_protocol::ModelLoadRequest> models) {
    std::vector<studio_protocol::ModelSectionsRequest> out;
    out.reserve(models.size());
    for (const auto& model : models) {
        out.push_back({model.track_id, model.definition_artifact_id,
                       std::vector<ModelSection>(std::begin(kLoadOrder), std::end(kLoadOrder))});
    }
    return out;
}

// Works in two steps: every request is first resolved into entries, and only then is the desired
// map changed. If the third request fails, the first two have had no effect on it. Nothing is
// loaded here; reconcile_sections acts on the result.
std::expected<void, StudioFailure>
StudioEngine::update_section_desired(std::span<const studio_protocol::ModelSectionsRequest> requests,
                                     bool keep_alive) {
    std::vector<std::pair<SectionSlot, DesiredSection>> entries;
    for (const auto& request : requests) {
        project_store::VocalTrackDefinition definition;
        if (request.definition_artifact_id) {
            auto artifact = store_.cache_by_id(*request.definition_artifact_id);
            if (!artifact) {
                return std::unexpected(StudioFailure::from_store(artifact.error()));
            }
            // The id alone does not prove that the artifact belongs to this track or holds a
            // definition, so all three fields are checked before its payload is read as text.
            if (artifact->track_id != request.track_id || artifact->stage != "preview_definition" ||
                artifact->codec != "ron") {
                return std::unexpected(StudioFailure::invalid_project(
                    "model definition artifact has the wrong owner, stage, or codec"));
            }
            // The view borrows the artifact's payload, so the artifact must outlive the parsing
            // below.
            const std::string_view text(reinterpret_cast<const char*>(artifact->payload.data()),
                                        artifact->payload.size());
            if (!base::is_valid_utf8(text)) {
                return std::unexpected(StudioFailure::invalid_project("model definition is not UTF-8"));
            }
            auto parsed = project_store::read_track_definition(text);
            if (!parsed) {
                return std::unexpected(StudioFailure::invalid_project(
                    fmt::format("model definition RON: {}", parsed.error().text())));
            }
            definition = std::move(*parsed);
            // The repair and the path resolution come before validate and before the fingerprint
            // and identity, because model_path is part of the key: resolving it later would leave
            // the key naming another path than the one loaded.
            repair_legacy_phone_plan(definition, "model definition");
            resolve_definition_model_path(definition);
            if (auto valid = definition.validate(); !valid) {
                return std::unexpected(StudioFailure::from_store(valid.error()));
            }
        } else {
            // Without an artifact id the stored definition counts. The this-> is needed because
            // the local variable hides the method of the same name.
            auto stored = this->definition(request.track_id);
            if (!stored) {
                return std::unexpected(std::move(stored.error()));
            }
            definition = std::move(stored->definition);
        }
        auto fingerprint = fingerprint_of(definition);
        if (!fingerprint) {
            return std::unexpected(std::move(fingerprint.error()));
        }
        for (ModelSection section : request.sections) {
            // Each entry carries its own copy of the definition, so a later load uses exactly the
            // settings its identity was computed from, even if the stored track has changed since.
            entries.push_back({{request.track_id, section},
                               {section_identity(definition, *fingerprint, section), definition}});
        }
    }
    // With keep_alive the requests are the whole desired set; without it they are merged in. If A
    // Timing and B Timing are desired and A Pitch is requested, true leaves A Pitch alone and
    // false gives three slots. True with no requests empties the set.
    if (keep_alive) {
        sections_.desired.clear();
    }
    for (auto& [slot, desired] : entries) {
        // When the same track and section occur twice, the later entry stands.
        sections_.desired.insert_or_assign(std::move(slot), std::move(desired));
    }
    return {};
}

// Only the wish is removed, and a slot that was not desired is ignored. The loaded section stays
// resident until it is reconciled or released.
void StudioEngine::remove_section_desired(
    std::span<const studio_protocol::ModelSectionsUnloadRequest> requests) {
    for (const auto& request : requests) {
        for (ModelSection section : request.sections) {
            sections_.desired.erase({request.track_id, section});
        }
    }
}

std::vector<std::string> StudioEngine::desired_identities() const {
    std::vector<std::string> keys;
    for (const auto& [slot, desired] : sections_.desired) {
        keys.push_back(desired.identity);
    }
    // std::unique drops only neighbouring duplicates, so the sort must come first. Two tracks
    // sharing a section contribute one key.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Brings the resident map in line with the desired one: unload, refresh owners, then load section
// by section. A failure or cancellation returns midway and undoes nothing; as the work is derived
// from the two maps each time, a later call picks up from what is resident then.
std::expected<void, StudioFailure>
StudioEngine::reconcile_sections(const Request& request, const output::CancellationToken& cancellation,
                                 const Emit& emit) {
    // Turns the desired map around, from slot to identity into identity to slots: two tracks with
    // the same key become one entry with two owners.
    OwnerMap owners;
    for (const auto& [slot, desired] : sections_.desired) {
        owners[desired.identity].insert(slot);
    }

    // Unload first, so that memory held by sections nobody wants is free
    // before new sessions are created.
    std::vector<std::string> unwanted;
    // The keys are collected first because extracting an entry while iterating would invalidate
    // the iterator.
    for (const auto& [key, resident] : sections_.resident) {
        if (!owners.contains(key)) {
            unwanted.push_back(key);
        }
    }
    for (const std::string& key : unwanted) {
        // The entry leaves the map before any event is sent, so when a send fails it is already
        // gone and the node frees its session on return. A section without owners is unloaded
        // without events.
        auto node = sections_.resident.extract(key);
        for (const SectionSlot& owner : node.mapped().owners) {
            for (auto state : {ModelSectionLifecycleState::Unloading, ModelSectionLifecycleState::Unloaded}) {
                if (auto sent = send_state(request, owner, state, emit); !sent) {
                    return sent;
                }
            }
        }
        node = decltype(node)(); // releases the sessions
        if (cancellation.is_set()) {
            return std::unexpected(StudioFailure::cancelled());
        }
    }

    // Tracks may have joined or left a section that stays loaded. The owners must be current
    // because a later unload sends its events to them.
    for (auto& [key, resident] : sections_.resident) {
        if (const auto found = owners.find(key); found != owners.end()) {
            resident.owners = found->second;
        }
    }

    // The section is the outer loop, so the timing models of all tracks are loaded before the
    // first pitch model.
    for (ModelSection section : kLoadOrder) {
        std::vector<std::pair<SectionSlot, DesiredSection>> missing;
        for (const auto& [slot, desired] : sections_.desired) {
            if (slot.second == section && !sections_.resident.contains(desired.identity)) {
                missing.push_back({slot, desired});
            }
        }
        for (const auto& [slot, desired] : missing) {
            // If tracks A and B both miss the same timing key, both are in the missing list: A's
            // turn loads it, and B's turn lands here without a second load.
            if (auto resident = sections_.resident.find(desired.identity);
                resident != sections_.resident.end()) {
                // An earlier entry of this pass with the same key loaded it.
                resident->second.owners = owners_of(owners, desired.identity);
                if (auto sent = send_state(request, slot, ModelSectionLifecycleState::Resident, emit);
                    !sent) {
                    return sent;
                }
                continue;
            }
            // Tested before the announcement, so a request already cancelled does not report a
            // load that will not start.
            if (cancellation.is_set()) {
                return std::unexpected(StudioFailure::cancelled());
            }
            if (auto sent = announce_load(request, slot, desired.definition, emit); !sent) {
                return sent;
            }
            auto handle = load_section_handle(desired.definition, section);
            if (!handle) {
                return std::unexpected(std::move(handle.error()));
            }
            // Stored before the events go out: if a send then fails, the section is still resident
            // and the next reconciliation need not load it again. The reference stays valid
            // because nothing changes the map while it is used.
            auto& entry =
                sections_.resident
                    .insert_or_assign(desired.identity, ResidentSection{std::move(*handle),
                                                                        owners_of(owners, desired.identity)})
                    .first->second;
            // Every track that wants this key is told, not just the slot whose turn caused the
            // load.
            for (const SectionSlot& owner : entry.owners) {
                if (auto sent = send_state(request, owner, ModelSectionLifecycleState::Resident, emit);
                    !sent) {
                    return sent;
                }
            }
            if (cancellation.is_set()) {
                return std::unexpected(StudioFailure::cancelled());
            }
        }
    }
    return {};
}

// Drops a section that no desired slot names and does nothing for one that is still wanted or not
// resident. The desired map is keyed by slot, so the identity has to be searched for one by one.
// No event is sent.
void StudioEngine::release_transient_section(std::string_view key) {
    for (const auto& [slot, desired] : sections_.desired) {
        if (desired.identity == key) {
            return;
        }
    }
    if (auto found = sections_.resident.find(key); found != sections_.resident.end()) {
        sections_.resident.erase(found);
    }
}

// Makes the section resident and returns its key, which the caller passes to with_section. A
// section that is not desired is released only at the end of that call, so an acquired key that is
// never used keeps its session in memory until the next reconciliation.
std::expected<std::string, StudioFailure>
StudioEngine::acquire_section(const Request& request, std::string_view track_id,
                              const project_store::VocalTrackDefinition& definition,
                              std::string_view fingerprint, ModelSection section,
                              const output::CancellationToken& cancellation, const Emit& emit) {
    std::string key = section_identity(definition, fingerprint, section);
    // A resident section is reused at once, with no event and without looking at the cancellation
    // flag.
    if (sections_.resident.contains(key)) {
        return key;
    }
    if (cancellation.is_set()) {
        return std::unexpected(StudioFailure::cancelled());
    }
    const SectionSlot slot{std::string(track_id), section};
    if (auto sent = announce_load(request, slot, definition, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    auto handle = load_section_handle(definition, section);
    if (!handle) {
        return std::unexpected(std::move(handle.error()));
    }
    // The key may already be desired but not yet reconciled; the section then belongs to those
    // slots and outlives this render. An empty set marks it as loaded for this request alone.
    std::set<SectionSlot> owners;
    for (const auto& [desired_slot, desired] : sections_.desired) {
        if (desired.identity == key) {
            owners.insert(desired_slot);
        }
    }
    // The load itself is not interrupted, so the flag is read again after it. A section nobody
    // wants never enters the map, and Unloaded closes the events begun by announce_load. A desired
    // one is kept and reported as Resident before the request ends as cancelled below.
    if (cancellation.is_set() && owners.empty()) {
        { // the sessions go before the client is told
            const SectionHandle dropped = std::move(*handle);
        }
        if (auto sent = send_state(request, slot, ModelSectionLifecycleState::Unloaded, emit); !sent) {
            return std::unexpected(std::move(sent.error()));
        }
        return std::unexpected(StudioFailure::cancelled());
    }
    sections_.resident.insert_or_assign(key, ResidentSection{std::move(*handle), std::move(owners)});
    if (auto sent = send_state(request, slot, ModelSectionLifecycleState::Resident, emit); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    if (cancellation.is_set()) {
        // No render will use a section nobody keeps: it goes at once.
        release_transient_section(key);
        return std::unexpected(StudioFailure::cancelled());
    }
    return key;
}

// Lends the resident handle to the work and then releases the section if it is not desired. The
// outcome is collected in result instead of returned early, so that the release runs after a
// failure of the work too.
std::expected<void, StudioFailure> StudioEngine::with_section(std::string_view key, ModelSection section,
                                                              const SectionWork& work) {
    std::expected<void, StudioFailure> result;
    if (auto resident = sections_.resident.find(key); resident == sections_.resident.end()) {
        result = std::unexpected(StudioFailure::invalid_project("requested section is not resident"));
    } else if (resident->second.handle.index() != static_cast<std::size_t>(section)) {
        result = std::unexpected(
            StudioFailure::invalid_project(fmt::format("resident section is not {}", section_name(section))));
    } else if (auto done = work(resident->second.handle); !done) {
        result = std::unexpected(StudioFailure::from_engine(done.error()));
    }
    // After this call the handle may be destroyed, so the work must not leave references to it
    // behind.
    release_transient_section(key);
    return result;
}

} // namespace engine::studio
