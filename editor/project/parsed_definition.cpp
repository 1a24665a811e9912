/*
 * Remembers, per thread and per track id, the last text that parsed together with its shared,
 * read-only definition. Parsing fills an entry; the digest call looks entries up and adds a digest
 * to a matching one, but makes none itself. Each thread has its own map, so no lock is needed.
 */
#include "editor/project/parsed_definition.h"

#include "base/blake3.h"

#include <map>
#include <utility>

namespace editor::project {

namespace {

// More tracks than any project has voices; beyond it the thread starts over.
constexpr std::size_t kTracksKept = 64;

struct Parse {
    std::string text;
    std::shared_ptr<const project_store::VocalTrackDefinition> definition;
    std::string digest; // of `text`, empty until asked for
};

thread_local std::map<std::string, Parse, std::less<>> LAST_PARSES;

Parse* kept_parse(std::string_view track_id, std::string_view text) {
    const auto found = LAST_PARSES.find(track_id);
    return found != LAST_PARSES.end() && found->second.text == text ? &found->second : nullptr;
}

} // namespace

std::expected<std::shared_ptr<const project_store::VocalTrackDefinition>, base::ObjectNotationError>
parsed_track_definition(std::string_view track_id, std::string_view text) {
    if (const Parse* kept = kept_parse(track_id, text)) {
        return kept->definition;
    }
    auto read = project_store::read_track_definition(text);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    auto definition = std::make_shared<const project_store::VocalTrackDefinition>(std::move(*read));
    // Replacing the text of a kept track does not grow the map, so it clears nothing. A 65th id
    // empties the map and is then stored alone; definitions already handed out live on through
    // their shared_ptr.
    if (LAST_PARSES.size() >= kTracksKept && !LAST_PARSES.contains(track_id)) {
        LAST_PARSES.clear();
    }
    // The digest starts empty again, so one taken of the former text cannot be given for the new
    // one.
    LAST_PARSES.insert_or_assign(std::string(track_id), Parse{std::string(text), definition, {}});
    return definition;
}

std::string definition_text_digest(std::string_view track_id, std::string_view text) {
    Parse* kept = kept_parse(track_id, text);
    if (kept == nullptr) {
        return base::blake3_hex(text);
    }
    if (kept->digest.empty()) {
        kept->digest = base::blake3_hex(text);
    }
    return kept->digest;
}

} // namespace editor::project
