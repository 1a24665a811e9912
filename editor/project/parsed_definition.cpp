#include "editor/project/parsed_definition.h"

#include "base/blake3.h"

#include <map>
#include <string>
#include <utility>

namespace editor::project {

namespace {

// More tracks than any project has voices; beyond it the thread starts over.
constexpr std::size_t kTracksKept = 64;

struct Parse {
    std::string digest; // of the text parsed
    std::shared_ptr<const project_store::VocalTrackDefinition> definition;
};

thread_local std::map<std::string, Parse, std::less<>> LAST_PARSES;

} // namespace

std::expected<std::shared_ptr<const project_store::VocalTrackDefinition>, base::ObjectNotationError>
parsed_track_definition(std::string_view track_id, std::string_view text) {
    std::string digest = base::blake3_hex(text);
    if (const auto found = LAST_PARSES.find(track_id);
        found != LAST_PARSES.end() && found->second.digest == digest) {
        return found->second.definition;
    }
    auto read = project_store::read_track_definition(text);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    auto definition = std::make_shared<const project_store::VocalTrackDefinition>(std::move(*read));
    if (LAST_PARSES.size() >= kTracksKept && !LAST_PARSES.contains(track_id)) {
        LAST_PARSES.clear();
    }
    LAST_PARSES.insert_or_assign(std::string(track_id), Parse{std::move(digest), definition});
    return definition;
}

} // namespace editor::project
