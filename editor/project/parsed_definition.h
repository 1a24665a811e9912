// Track definitions parsed once per text. A bake reads each voice's stored
// definition several times (staging, the checks before the engine works, the
// stem request) and the next bake starts from the same rows; the thread keeps,
// for each track, the text it last read for it with its parse, so the same
// text is parsed once and every later read takes that parse. A read that
// finds the kept text costs one comparison of the two texts.
//
//     auto definition = parsed_track_definition("voice-1", row->ron);
//     if (!definition) report(definition.error().text());
//     else use(**definition);
#pragma once

#include "base/object_notation_reader.h"
#include "project_store/track_definition.h"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace editor::project {

// What read_track_definition gives of `text`, the definition stored for
// `track_id`. A text that does not parse is parsed again on every call.
std::expected<std::shared_ptr<const project_store::VocalTrackDefinition>, base::ObjectNotationError>
parsed_track_definition(std::string_view track_id, std::string_view text);

// The BLAKE3 digest of `text` in lower-case hex; taken once for the text the
// thread keeps for `track_id` and given again while it stays that text.
std::string definition_text_digest(std::string_view track_id, std::string_view text);

} // namespace editor::project
