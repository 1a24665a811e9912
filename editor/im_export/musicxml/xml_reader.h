// A pull tokenizer for the XML of score files.
//
// It reports start tags, end tags and empty-element tags apart (a writer can
// put each back as it was), attribute values raw as written, and character
// data with the five predefined entities, character references and CDATA
// sections expanded, trimmed of XML white space at both ends; character data
// that is only white space is not reported. Comments, processing
// instructions, the XML declaration and the document type declaration
// (internal subset included) are skipped.
//
// Entities declared in a document type are never defined and nothing is ever
// fetched: any reference other than the predefined ones and character
// references is an error, so entity expansion bombs and external entities
// fail at the first use. End tags must match, elements nest at most 1,024
// deep, and the document holds exactly one root element. Every error carries
// the line and column (in characters, from 1) where it was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::im_export::xml {

inline constexpr std::size_t kMaxXmlDepth = 1024;

enum class XmlEventKind : std::uint8_t { Start, End, Empty, Text, EndOfInput };

struct XmlAttribute {
    std::string_view name;
    std::string_view value; // as written: references not expanded
    char quote = '"';       // the quote character the value was written in

    friend bool operator==(const XmlAttribute&, const XmlAttribute&) = default;
};

// One item of the document. Views point into the document or into the
// reader, and stay valid until the reader's next call.
struct XmlEvent {
    XmlEventKind kind = XmlEventKind::EndOfInput;
    std::string_view name;                    // Start, End, Empty
    std::span<const XmlAttribute> attributes; // Start, Empty
    std::string_view text;                    // Text: trimmed, references expanded
};

class XmlReader {
public:
    explicit XmlReader(std::string_view document) : doc_(document) {}

    // The next item; EndOfInput once the root element has closed and only
    // skippable markup and white space followed it. An error is final.
    std::expected<XmlEvent, std::string> next();

    // The depth of open elements after the last item.
    std::size_t depth() const { return open_.size(); }

private:
    std::string error_at(std::size_t pos, std::string_view description) const;
    // Makes the reader fail from now on with `message`.
    std::unexpected<std::string> fail(std::string message);
    // An error description when [begin, end) holds a character XML forbids
    // or `]]>`.
    std::optional<std::string> check_text(std::size_t begin, std::size_t end) const;
    // Appends the character data of [begin, end) with references expanded.
    std::optional<std::string> append_text(std::size_t begin, std::size_t end);
    std::optional<std::string> skip_until(std::string_view terminator, std::string_view what);
    std::optional<std::string> skip_doctype();
    std::expected<XmlEvent, std::string> read_end_tag();
    std::expected<XmlEvent, std::string> read_start_tag();

    std::string_view doc_;
    std::size_t pos_ = 0;
    std::vector<std::string_view> open_;
    std::vector<XmlAttribute> attributes_;
    std::string text_;
    bool root_seen_ = false;
    bool failed_ = false;
};

// The value of the first attribute whose name equals `name` exactly, raw.
std::optional<std::string_view> attribute(const XmlEvent& event, std::string_view name);

// Decodes one reference at the start of `text` ("&amp;", "&#60;", "&#x3C;"):
// appends its character to `out` and returns the reference's length, or an
// error description.
std::expected<std::size_t, std::string> expand_reference(std::string_view text, std::string& out);

} // namespace editor::im_export::xml
