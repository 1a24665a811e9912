// The messages and terms of one locale, and the resolution of a pattern into
// text with text arguments. Nothing is formatted ahead: every call resolves
// the pattern anew.
#pragma once

#include "editor/ui/foundation/fluent_syntax.h"

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor::ui::foundation {

struct FluentBundle {
    std::string locale; // "en-US": the language decides number texts and plural categories
    std::map<std::string, FluentEntry, std::less<>> messages;
    std::map<std::string, FluentEntry, std::less<>> terms; // ids without the "-"
};

// Adds the messages and terms of `resource`. A message or term id that the
// bundle already holds is an error (the first definition stays); the errors
// are returned, one per repeated id.
std::vector<std::string> add_resource(FluentBundle& bundle, FluentResource resource);

struct FluentFormatted {
    std::string text;
    // Unknown variables, messages, terms, attributes and functions, cycles,
    // too many placeables: the text is then not meant to be shown.
    std::vector<std::string> errors;
};

// Resolves `pattern` with the arguments `args` (name, text). Arguments are
// always text: a select expression on one picks the variant whose identifier
// key equals the text, else its default. No isolation marks are inserted.
FluentFormatted format_pattern(const FluentBundle& bundle, const FluentPattern& pattern,
                               std::span<const std::pair<std::string_view, std::string>> args);

} // namespace editor::ui::foundation
