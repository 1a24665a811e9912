/*
 * Turns a document held in memory into a stream of tag and text events, one for each call to
 * next(), in a single forward scan. next() looks at the byte at pos_, gathers character data up to
 * the next tag, skips comments and declarations, and hands tags to read_start_tag() and
 * read_end_tag(), which keep the stack of open names in open_. Names, attribute values and plain
 * text are views into doc_, so the document must outlive the reader and its events; text that
 * needed expansion or joining lives in text_, which the next call clears. The helpers describe an
 * error, and fail() makes it final.
 */
#include "editor/im_export/musicxml/xml_reader.h"

#include "base/unicode.h"

#include <cstring>
#include <fmt/format.h>

namespace editor::im_export::xml {

namespace {

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Any byte of a multi-byte UTF-8 sequence passes, so names are scanned byte by byte without
// decoding them.
bool is_name_start(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || u >= 0x80;
}

// Digits, '-' and '.' may continue a name but not begin one. The tag readers scan with this test
// and check the first character separately with is_name_start().
bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Characters XML allows: tab, line feed, carriage return, U+0020..U+D7FF,
// U+E000..U+FFFD and the planes above.
bool is_xml_char(char32_t c) {
    // The gaps between these ranges leave out the other control characters, the surrogates
    // U+D800..U+DFFF, and U+FFFE and U+FFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The offset of the first character in `text` that XML does not allow, or
// npos. The text is valid UTF-8, so only control bytes and the encodings of
// U+FFFE and U+FFFF need a look.
std::size_t find_invalid_char(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            return i;
        }
        // U+FFFE is EF BF BE and U+FFFF is EF BF BF. Clearing the lowest bit of the third byte
        // maps both to BE, while the allowed U+FFFD (EF BF BD) gives BC and passes.
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::string_view trim_xml_space(std::string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && is_xml_space(text[b])) {
        ++b;
    }
    while (e > b && is_xml_space(text[e - 1])) {
        --e;
    }
    return text.substr(b, e - b);
}

// Names are short: compared in place, where == calls the library's memcmp
// for every end tag.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// A text event made in the result itself: GCC copies a temporary event into
// the result with a string move instruction that costs more than the tag.
std::expected<XmlEvent, std::string> text_event(std::string_view text) {
    // A default-constructed expected holds a value, so `event->` may be used at once. The kind has
    // to be set because a fresh XmlEvent means EndOfInput.
    std::expected<XmlEvent, std::string> event;
    event->kind = XmlEventKind::Text;
    event->text = text;
    return event;
}

} // namespace

// Expects `text` to begin with the '&'. `out` is appended to on the two success paths alone, so a
// failed call leaves it as it was. The returned length counts source bytes, not output: "&amp;"
// has its semicolon at offset 4 and returns 5, though one character is added.
std::expected<std::size_t, std::string> expand_reference(std::string_view text, std::string& out) {
    const std::size_t semi = text.find(';', 1);
    // A semicolon further than 40 bytes away is taken as belonging to later text, so a stray '&'
    // is reported as unterminated rather than with a long stretch of the document as its name.
    if (semi == std::string_view::npos || semi > 40) {
        return std::unexpected(std::string("unterminated reference"));
    }
    const std::string_view body = text.substr(1, semi - 1);
    if (!body.empty() && body[0] == '#') {
        // Only a lowercase x marks hexadecimal. In "&#X3C;" the X is read as a decimal digit and
        // rejected below.
        const bool hex = body.size() > 1 && body[1] == 'x';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) {
            return std::unexpected(fmt::format("invalid character reference `&{};`", body));
        }
        std::uint32_t value = 0;
        for (char c : digits) {
            std::uint32_t d = 0;
            if (c >= '0' && c <= '9') {
                d = static_cast<std::uint32_t>(c - '0');
            } else if (hex && c >= 'a' && c <= 'f') {
                d = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (hex && c >= 'A' && c <= 'F') {
                d = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return std::unexpected(fmt::format("invalid character reference `&{};`", body));
            }
            value = value * (hex ? 16 : 10) + d;
            // Testing after each digit also prevents overflow: the value is at most 0x10FFFF
            // before the next step, and 0x10FFFF * 16 + 15 is 0x10FFFFF, which fits 32 bits. A
            // test after the loop could see a wrapped value.
            if (value > 0x10FFFF) {
                return std::unexpected(fmt::format("invalid character reference `&{};`", body));
            }
        }
        // Being in range is not enough: "&#0;" and the surrogate "&#xD800;" reach this point and
        // are refused here.
        if (!is_xml_char(value)) {
            return std::unexpected(
                fmt::format("character reference `&{};` names a character XML forbids", body));
        }
        base::append_utf8(out, value);
        return semi + 1;
    }
    static constexpr std::pair<std::string_view, char> kPredefined[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    for (const auto& [name, c] : kPredefined) {
        if (body == name) {
            out += c;
            return semi + 1;
        }
    }
    return std::unexpected(fmt::format("undefined entity `&{};`", body));
}

// The reader rejects repeated attribute names, so for its events the first match is the only one.
// The value still has its references in it; expand_reference() decodes them one at a time.
std::optional<std::string_view> attribute(const XmlEvent& event, std::string_view name) {
    for (const XmlAttribute& a : event.attributes) {
        if (a.name == name) {
            return a.value;
        }
    }
    return std::nullopt;
}

// Positions are kept as byte offsets and turned into line and column only here, by scanning from
// the start of the document, so the cost falls on the error path and not on each token.
std::string XmlReader::error_at(std::size_t pos, std::string_view description) const {
    pos = std::min(pos, doc_.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < pos; ++i) {
        if (doc_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    std::size_t column = 1;
    for (std::size_t i = line_start; i < pos; ++i) {
        // Count characters: every byte that does not continue a sequence.
        if ((static_cast<unsigned char>(doc_[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return fmt::format("{} at {}:{}", description, line, column);
}

// Works on the raw text before expansion, so "]]&gt;" is accepted while a literal "]]>" is not.
// Offsets found in the run are relative to it, hence `begin` is added back for the message.
std::optional<std::string> XmlReader::check_text(std::size_t begin, std::size_t end) const {
    const std::string_view run = doc_.substr(begin, end - begin);
    if (const std::size_t bad = find_invalid_char(run); bad != std::string_view::npos) {
        return error_at(begin + bad, "invalid character in character data");
    }
    if (const std::size_t close = run.find("]]>"); close != std::string_view::npos) {
        return error_at(begin + close, "`]]>` in character data");
    }
    return std::nullopt;
}

// Adds to whatever text_ already holds, which lets next() join pieces separated by comments or
// CDATA sections. The error is returned as a description; the caller has to pass it to fail().
std::optional<std::string> XmlReader::append_text(std::size_t begin, std::size_t end) {
    if (auto error = check_text(begin, end)) {
        return error;
    }
    const std::string_view run = doc_.substr(begin, end - begin);
    std::size_t i = 0;
    while (i < run.size()) {
        // Everything up to the next '&' or CR is copied in one block. Expanded characters go
        // straight to text_ and are not scanned again, so "&amp;lt;" yields "&lt;" and not '<'.
        const std::size_t amp = run.find_first_of("&\r", i);
        if (amp == std::string_view::npos) {
            text_.append(run.substr(i));
            break;
        }
        text_.append(run.substr(i, amp - i));
        if (run[amp] == '\r') {
            // Line ends are read as line feeds: CR LF and a lone CR alike.
            text_ += '\n';
            i = amp + 1;
            // Taking the LF together with its CR keeps "a\r\nb" at one line feed instead of two.
            if (i < run.size() && run[i] == '\n') {
                ++i;
            }
            continue;
        }
        auto length = expand_reference(run.substr(amp), text_);
        if (!length) {
            return error_at(begin + amp, length.error());
        }
        i = amp + *length;
    }
    return std::nullopt;
}

// pos_ moves just past the terminator on success and stays put on failure, so the error points at
// the opening of the unfinished construct.
std::optional<std::string> XmlReader::skip_until(std::string_view terminator, std::string_view what) {
    const std::size_t end = doc_.find(terminator, pos_);
    if (end == std::string_view::npos) {
        return error_at(pos_, fmt::format("unterminated {}", what));
    }
    pos_ = end + terminator.size();
    return std::nullopt;
}

std::optional<std::string> XmlReader::skip_doctype() {
    const std::size_t start = pos_;
    if (root_seen_) {
        return error_at(start, "document type declaration after the root element");
    }
    pos_ += 9; // "<!DOCTYPE"
    bool in_subset = false;
    while (pos_ < doc_.size()) {
        const char c = doc_[pos_];
        // Quoted literals are jumped over whole, since an entity value or a system identifier may
        // contain '>' or ']' that must not end the declaration or its subset.
        if (c == '"' || c == '\'') {
            const std::size_t close = doc_.find(c, pos_ + 1);
            if (close == std::string_view::npos) {
                break;
            }
            pos_ = close + 1;
        } else if (in_subset && doc_.compare(pos_, 4, "<!--") == 0) {
            if (auto error = skip_until("-->", "comment")) {
                return error;
            }
        } else if (c == '[' && !in_subset) {
            in_subset = true;
            ++pos_;
        } else if (c == ']' && in_subset) {
            in_subset = false;
            ++pos_;
        } else if (c == '>' && !in_subset) {
            ++pos_;
            return std::nullopt;
        } else {
            ++pos_;
        }
    }
    return error_at(start, "unterminated document type declaration");
}

// The returned unexpected converts to the result type of next() and of both tag readers. Their
// errors must go through here, or a later call would resume scanning from a half-read position.
std::unexpected<std::string> XmlReader::fail(std::string message) {
    failed_ = true;
    return std::unexpected(std::move(message));
}

// Called with pos_ at "</". pos_ and open_ change only once the whole tag has been accepted.
std::expected<XmlEvent, std::string> XmlReader::read_end_tag() {
    const std::size_t start = pos_;
    std::size_t p = pos_ + 2;
    const std::size_t name_begin = p;
    while (p < doc_.size() && is_name_char(doc_[p])) {
        ++p;
    }
    const std::string_view name = doc_.substr(name_begin, p - name_begin);
    while (p < doc_.size() && is_xml_space(doc_[p])) {
        ++p;
    }
    if (name.empty() || !is_name_start(name[0]) || p >= doc_.size() || doc_[p] != '>') {
        return fail(error_at(start, "malformed end tag"));
    }
    if (open_.empty()) {
        return fail(error_at(start, fmt::format("end tag `{}` without a start tag", name)));
    }
    if (!same_name(open_.back(), name)) {
        return fail(
            error_at(start, fmt::format("end tag `{}` does not match start tag `{}`", name, open_.back())));
    }
    // The name leaves the stack before the event is returned, so depth() after an End event no
    // longer counts that element, whereas after a Start event it does.
    open_.pop_back();
    pos_ = p + 1;
    return XmlEvent{XmlEventKind::End, name, {}, {}};
}

// Called with pos_ at '<'. Scans with the local `p` and moves pos_ only when the closing '>' is
// reached. The attributes in the returned event are a span over attributes_, which the next start
// tag overwrites.
std::expected<XmlEvent, std::string> XmlReader::read_start_tag() {
    const std::size_t start = pos_;
    // An empty stack after the root was seen means the root has closed, so any further element
    // would be a second root.
    if (root_seen_ && open_.empty()) {
        return fail(error_at(start, "content after the root element"));
    }
    std::size_t p = pos_ + 1;
    const std::size_t name_begin = p;
    while (p < doc_.size() && is_name_char(doc_[p])) {
        ++p;
    }
    const std::string_view name = doc_.substr(name_begin, p - name_begin);
    if (name.empty() || !is_name_start(name[0])) {
        return fail(error_at(start, "malformed start tag"));
    }
    attributes_.clear();
    for (;;) {
        const std::size_t space_begin = p;
        while (p < doc_.size() && is_xml_space(doc_[p])) {
            ++p;
        }
        if (p >= doc_.size()) {
            return fail(error_at(start, fmt::format("unterminated start tag `{}`", name)));
        }
        if (doc_[p] == '>' || (doc_[p] == '/' && p + 1 < doc_.size() && doc_[p + 1] == '>')) {
            break;
        }
        // If no white space was skipped, the attribute touches what precedes it, so `a="1"b="2"`
        // fails at b. A '/' that is not followed by '>' also ends up here.
        if (p == space_begin || !is_name_start(doc_[p])) {
            return fail(error_at(p, fmt::format("malformed start tag `{}`", name)));
        }
        const std::size_t attr_begin = p;
        while (p < doc_.size() && is_name_char(doc_[p])) {
            ++p;
        }
        const std::string_view attr_name = doc_.substr(attr_begin, p - attr_begin);
        while (p < doc_.size() && is_xml_space(doc_[p])) {
            ++p;
        }
        if (p >= doc_.size() || doc_[p] != '=') {
            return fail(error_at(p, fmt::format("attribute `{}` has no value", attr_name)));
        }
        ++p;
        while (p < doc_.size() && is_xml_space(doc_[p])) {
            ++p;
        }
        if (p >= doc_.size() || (doc_[p] != '"' && doc_[p] != '\'')) {
            return fail(error_at(p, fmt::format("attribute `{}` value is not quoted", attr_name)));
        }
        const char quote = doc_[p];
        // Only the same quote character closes the value, so the other kind may appear inside it.
        const std::size_t close = doc_.find(quote, p + 1);
        if (close == std::string_view::npos) {
            return fail(error_at(p, fmt::format("unterminated value of attribute `{}`", attr_name)));
        }
        const std::string_view value = doc_.substr(p + 1, close - p - 1);
        // The value stays raw, but it must be one that a reader can expand.
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '<') {
                return fail(error_at(p + 1 + i, "`<` in an attribute value"));
            }
            if (value[i] == '&') {
                // The expansion is thrown away; only its success and length matter here.
                std::string scratch;
                auto length = expand_reference(value.substr(i), scratch);
                if (!length) {
                    return fail(error_at(p + 1 + i, length.error()));
                }
                // Lands on the semicolon so that the loop's ++i steps past it. In "a&lt;b" the
                // reference starts at 1 and has length 4, so i becomes 4 and the next character
                // looked at is b at 5.
                i += *length - 1;
            }
        }
        if (const std::size_t bad = find_invalid_char(value); bad != std::string_view::npos) {
            return fail(error_at(p + 1 + bad, "invalid character in an attribute value"));
        }
        // Compares with each earlier attribute of this tag, which suits the short lists found on
        // elements.
        for (const XmlAttribute& earlier : attributes_) {
            if (earlier.name == attr_name) {
                return fail(error_at(attr_begin, fmt::format("attribute `{}` repeated", attr_name)));
            }
        }
        attributes_.push_back({attr_name, value, quote});
        p = close + 1;
    }
    const bool empty = doc_[p] == '/';
    // The loop above is left only at '>' or "/>", so one or two characters remain to be consumed.
    pos_ = p + (empty ? 2 : 1);
    root_seen_ = true;
    // An empty-element tag returns before the stack is touched: no End event follows it and
    // depth() stays the same. As the root it still counts, because root_seen_ is already set.
    if (empty) {
        return XmlEvent{XmlEventKind::Empty, name, attributes_, {}};
    }
    if (open_.size() >= kMaxXmlDepth) {
        return fail(error_at(start, "XML nesting deeper than 1024 elements"));
    }
    open_.push_back(name);
    return XmlEvent{XmlEventKind::Start, name, attributes_, {}};
}

// Loops until there is something to report, since comments, declarations and blank text yield no
// event. When a tag follows pending text, the text is returned with pos_ still at the '<', and the
// next call reads the tag.
std::expected<XmlEvent, std::string> XmlReader::next() {
    if (failed_) {
        return std::unexpected(std::string("XML reader already failed"));
    }
    // This is what ends the life of the previous event's text when it was a view into text_.
    text_.clear();
    std::size_t text_start = std::string_view::npos; // where the pending character data began
    for (;;) {
        // pos_ stays at the end, so further calls after a successful end report EndOfInput again.
        if (pos_ >= doc_.size()) {
            if (!open_.empty()) {
                return fail(error_at(pos_, fmt::format("unexpected end of input inside `{}`", open_.back())));
            }
            if (!trim_xml_space(text_).empty()) {
                return fail(error_at(text_start, "character data outside the root element"));
            }
            if (!root_seen_) {
                return fail(error_at(pos_, "no root element"));
            }
            return XmlEvent{};
        }
        if (doc_[pos_] != '<') {
            const char* lt =
                static_cast<const char*>(std::memchr(doc_.data() + pos_, '<', doc_.size() - pos_));
            const std::size_t end = lt == nullptr ? doc_.size() : static_cast<std::size_t>(lt - doc_.data());
            const std::string_view run = doc_.substr(pos_, end - pos_);
            // Blank runs are dropped only while nothing is pending. In "a<!-- x --> <![CDATA[b]]>"
            // the space arrives with "a" already in text_, is kept, and the result is "a b".
            if (text_.empty() && trim_xml_space(run).empty()) {
                pos_ = end; // white space between tags
                continue;
            }
            // The common case: the whole character data lies before a tag
            // and needs no expansion, so it is reported as a view into the
            // document instead of a copy.
            if (text_start == std::string_view::npos && end + 1 < doc_.size() && doc_[end + 1] != '!' &&
                doc_[end + 1] != '?' && run.find_first_of("&\r") == std::string_view::npos) {
                // The character after the '<' has been tested because a comment or CDATA section
                // there could be followed by more of the same text, which has to be joined in
                // text_. The run is not blank at this point, so the event carries at least one
                // character.
                if (auto error = check_text(pos_, end)) {
                    return fail(std::move(*error));
                }
                if (open_.empty()) {
                    return fail(error_at(pos_, "character data outside the root element"));
                }
                pos_ = end;
                return text_event(trim_xml_space(run));
            }
            if (text_start == std::string_view::npos) {
                text_start = pos_;
            }
            // A run stops at '<', so a reference has to be complete within it.
            if (auto error = append_text(pos_, end)) {
                return fail(std::move(*error));
            }
            pos_ = end;
            continue;
        }
        const std::string_view rest = doc_.substr(pos_);
        std::optional<std::string> error;
        // A lone '<' at the very end gives '\0' here and goes to read_start_tag(), which reports
        // the error.
        const char second = rest.size() > 1 ? rest[1] : '\0';
        if (second != '!' && second != '?') {
            // A tag ends the pending character data, which is reported first.
            if (text_start != std::string_view::npos) {
                // Text can be blank even now, for example from "&#32;" or a CDATA section of
                // spaces. It is then dropped and the tag is reported in this same call.
                const std::string_view data = trim_xml_space(text_);
                if (!data.empty()) {
                    if (open_.empty()) {
                        return fail(error_at(text_start, "character data outside the root element"));
                    }
                    return text_event(data);
                }
                text_.clear();
                text_start = std::string_view::npos;
            }
            // Returned as made, with no copy of the event in between.
            return second == '/' ? read_end_tag() : read_start_tag();
        }
        if (rest.starts_with("<!--")) {
            // Pending text is left alone, so "ab<!-- x -->cd" is reported as one "abcd".
            error = skip_until("-->", "comment");
        } else if (rest.starts_with("<?")) {
            error = skip_until("?>", "processing instruction");
        } else if (rest.starts_with("<![CDATA[")) {
            if (text_start == std::string_view::npos) {
                text_start = pos_;
            }
            const std::size_t end = doc_.find("]]>", pos_ + 9);
            if (end == std::string_view::npos) {
                return fail(error_at(pos_, "unterminated CDATA section"));
            }
            // The opening "<![CDATA[" is 9 characters and the "]]>" 3. With pos_ 0 and
            // "<![CDATA[x<y]]>", `end` is 12 and the length 12 - 0 - 9 = 3. The content is
            // appended as it stands, so '&' and '<' have no special meaning in it.
            const std::string_view data = doc_.substr(pos_ + 9, end - pos_ - 9);
            if (const std::size_t bad = find_invalid_char(data); bad != std::string_view::npos) {
                return fail(error_at(pos_ + 9 + bad, "invalid character in a CDATA section"));
            }
            text_.append(data);
            pos_ = end + 3;
        } else if (rest.starts_with("<!DOCTYPE")) {
            error = skip_doctype();
        } else {
            return fail(error_at(pos_, "unexpected markup declaration"));
        }
        // The skip helpers only describe their error; it becomes final here.
        if (error) {
            return fail(std::move(*error));
        }
    }
}

} // namespace editor::im_export::xml
