#include "editor/project/parsed_definition.h"

#include "base/blake3.h"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>

namespace editor::project {

namespace {

// Enough for every voice of a few projects.
constexpr std::size_t kKept = 64;

struct Parse {
    std::string digest;
    std::shared_ptr<const project_store::VocalTrackDefinition> definition;
};

thread_local std::deque<Parse> RECENT_PARSES;

} // namespace

std::expected<std::shared_ptr<const project_store::VocalTrackDefinition>, base::ObjectNotationError>
parsed_track_definition(std::string_view text) {
    std::string digest = base::blake3_hex(text);
    const auto found = std::find_if(RECENT_PARSES.begin(), RECENT_PARSES.end(),
                                    [&](const Parse& parse) { return parse.digest == digest; });
    if (found != RECENT_PARSES.end()) {
        return found->definition;
    }
    auto read = project_store::read_track_definition(text);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    auto definition = std::make_shared<const project_store::VocalTrackDefinition>(std::move(*read));
    if (RECENT_PARSES.size() == kKept) {
        RECENT_PARSES.pop_front();
    }
    RECENT_PARSES.push_back({std::move(digest), definition});
    return definition;
}

} // namespace editor::project
