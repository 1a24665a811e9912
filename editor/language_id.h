// The language code of a voice or a note.
//
// Held exactly as given: no trimming, no case folding, no check. "vi", "VI"
// and " vi" are three different identifiers, and an empty one is allowed.
// In the score text and in legacy JSON score files it is a plain string,
// never wrapped in a record name.
#pragma once

#include "base/record_io.h"

#include <ostream>
#include <string>
#include <string_view>

namespace editor {

// A language code held as text, "vi" by default. Two are equal when their
// texts are equal byte for byte.
struct LanguageId {
    std::string code = "vi";

    // The identifier of `text`, copied verbatim.
    static LanguageId from(std::string_view text) { return LanguageId{std::string(text)}; }

    // The text as it is displayed: unchanged, without quotes.
    const std::string& text() const { return code; }

    friend bool operator==(const LanguageId&, const LanguageId&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const LanguageId& id) {
    return out << id.code;
}

// Read and written as a bare string by every reader and writer of
// base/record_io.h.
template <class Reader> typename Reader::Status read_value(Reader& r, LanguageId& id) {
    return r.read(id.code);
}

template <class Writer> void write_value(Writer& w, const LanguageId& id) {
    w.write(id.code);
}

} // namespace editor
