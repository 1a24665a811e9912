// The language code of a voice or a note.
#pragma once

#include <string>

namespace editor::phoneme {

// A language code held as text, "vi" by default. Two are equal when their
// texts are equal byte for byte.
struct LanguageId {
    std::string code = "vi";

    friend bool operator==(const LanguageId&, const LanguageId&) = default;
};

} // namespace editor::phoneme
