#include "project_store/track_definition.h"

namespace project_store {

namespace {

// Track definitions are written pretty down to this nesting depth.
constexpr int kPrettyDepth = 5;

} // namespace

std::expected<std::string, base::ObjectNotationWriteError>
write_track_definition_pretty(const VocalTrackDefinition& definition) {
    return base::to_object_notation(definition,
                                    {.layout = true, .depth_limit = kPrettyDepth, .type_names = false});
}

std::expected<std::string, base::ObjectNotationWriteError>
write_track_definition_compact(const VocalTrackDefinition& definition) {
    return base::to_object_notation(definition, {.layout = false, .depth_limit = 0, .type_names = false});
}

std::expected<VocalTrackDefinition, base::ObjectNotationError> read_track_definition(std::string_view text) {
    // The defaults of absent fields, `threads` from this machine.
    return base::from_object_notation<VocalTrackDefinition>(text, VocalTrackDefinition{});
}

} // namespace project_store
