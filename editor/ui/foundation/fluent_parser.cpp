// A Fluent 1.0 parser. It follows the grammar of the format's reference
// parser closely, so that a file it accepts is a file without junk there, and
// the patterns it builds (indentation removed, trailing blanks trimmed) are
// the ones the reference formatter resolves.
#include "editor/ui/foundation/fluent_syntax.h"

#include "base/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

namespace editor::ui::foundation {

namespace {

// Lies outside 0 to 255, the range at() gives for real bytes, so no byte in the text can be taken
// for the end.
constexpr int kEof = -1;

// Every nesting of expressions passes through a placeable (placeables in
// placeables, in the variants of a select expression) or through the
// arguments of a call (calls in calls). Deeper text is refused as junk
// instead of recursed into, so that a hostile catalogue cannot exhaust the
// stack of the parser or of the formatter that walks the result.
constexpr int kMaxNesting = 100;

// Ends the reading of one entry. `at` is a byte offset into the text with normalised line ends;
// parse() turns it into a line number.
struct ParseFailure {
    std::size_t at;
    std::string message;
};

// These tests accept ASCII only and take the int from at(), so kEof and the bytes of multi-byte
// characters fail them all.
bool is_letter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
bool is_hex(int c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A pattern piece before indentation is removed: an indent holds the line
// breaks and the spaces that start a continuation line.
struct RawElement {
    // Indents stay apart from texts because the amount to remove is known only when the whole
    // pattern has been read.
    enum class Kind : unsigned char { Text, Indent, Placeable } kind;
    std::string text;
    std::unique_ptr<FluentExpression> expression;
};

// A recursive descent parser over one text, with i_ as the read position. The methods that take an
// offset and are const only look ahead; the others move i_. A failure at any depth throws
// ParseFailure, which only parse() catches, so the methods in between need no error paths. One
// object parses one text once, since parse() runs i_ to the end.
class Parser {
public:
    explicit Parser(std::string text) : s_(std::move(text)) {}

    FluentResource parse() {
        FluentResource resource;
        skip_blank_block();
        while (i_ < s_.size()) {
            // Kept for the recovery, which must know where the failed entry began.
            const std::size_t start = i_;
            try {
                entry(resource);
                expect_line_end();
            } catch (const ParseFailure& failure) {
                // A failure costs only its own entry: the error is noted, reading resumes at the
                // next entry start, and the entries already read stay in the resource.
                resource.errors.push_back(fmt::format("line {}: {}", line_of(failure.at), failure.message));
                skip_to_next_entry_start(start);
            }
            skip_blank_block();
        }
        return resource;
    }

private:
    std::string s_;
    std::size_t i_ = 0;
    int depth_ = 0; // inline expressions open around the read position

    // Counts one level of nesting while it lives.
    struct Nesting {
        int& depth;
        // Runs during the unwinding of a ParseFailure too, so depth_ is back at 0 when the next
        // entry starts.
        ~Nesting() { --depth; }
    };

    // One level deeper, or the failure past the bound.
    [[nodiscard]] Nesting nest() {
        // Tested before counting: 100 open levels are allowed and the 101st fails, with depth_
        // left unchanged because no Nesting exists yet to count it down.
        if (depth_ == kMaxNesting) {
            fail(fmt::format("expressions nest deeper than {}", kMaxNesting));
        }
        ++depth_;
        // Returned without a copy; a second object would count the level down twice.
        return Nesting{depth_};
    }

    // The cast matters: with a signed char, the byte 0xFF would come out as -1 and look like kEof.
    int at(std::size_t k) const { return k < s_.size() ? static_cast<unsigned char>(s_[k]) : kEof; }
    int cur() const { return at(i_); }

    std::size_t line_of(std::size_t offset) const {
        offset = std::min(offset, s_.size());
        // Counts from 1. Dropping the "\r" of a "\r\n" removes no "\n", so the number also fits
        // the text as it was passed in.
        return 1 +
               static_cast<std::size_t>(std::count(s_.begin(), s_.begin() + static_cast<long>(offset), '\n'));
    }

    // Reports the read position, so a caller that looked ahead without moving i_ gets the line it
    // stands on, not the one it looked at.
    [[noreturn]] void fail(std::string message) const { throw ParseFailure{i_, std::move(message)}; }

    void expect(char c) {
        if (cur() != static_cast<unsigned char>(c)) {
            fail(fmt::format("expected \"{}\"", c));
        }
        ++i_;
    }

    void expect_line_end() {
        // The last line may end without a line break.
        if (cur() == kEof) {
            return;
        }
        if (cur() != '\n') {
            fail("expected the end of the line");
        }
        ++i_;
    }

    std::size_t blank_inline_end(std::size_t k) const {
        while (at(k) == ' ') {
            ++k;
        }
        return k;
    }
    // Only spaces and line breaks are blank here; a tab is not, and ends the run like any other
    // character.
    std::size_t blank_end(std::size_t k) const {
        while (at(k) == ' ' || at(k) == '\n') {
            ++k;
        }
        return k;
    }
    std::size_t skip_blank_inline() {
        const std::size_t start = i_;
        i_ = blank_inline_end(i_);
        return i_ - start;
    }
    void skip_blank() { i_ = blank_end(i_); }

    // Skips whole blank lines, leaving the cursor at the start of the first
    // line that holds something (or at the end).
    void skip_blank_block() {
        while (true) {
            const std::size_t k = blank_inline_end(i_);
            if (at(k) == '\n') {
                i_ = k + 1;
                continue;
            }
            // Spaces at the very end are consumed, or parse() would go on to read an entry from
            // them. Before a line with content the indentation is left in place, so entry()
            // refuses an indented line.
            if (at(k) == kEof) {
                i_ = k;
            }
            return;
        }
    }

    // From `k`, past the blank lines that follow: where the next line with
    // content starts, and how many line breaks were passed.
    std::pair<std::size_t, std::size_t> peek_blank_block(std::size_t k) const {
        std::size_t breaks = 0;
        while (true) {
            // The start of the line is returned, not its first character, so that the caller can
            // still measure the indentation. From the start of "\n\n  x" the result is offset 2
            // with 2 breaks.
            const std::size_t line_start = k;
            k = blank_inline_end(k);
            if (at(k) == '\n') {
                ++breaks;
                ++k;
                continue;
            }
            if (at(k) == kEof) {
                return {k, breaks};
            }
            return {line_start, breaks};
        }
    }

    // Whether the line starting at `k` continues a pattern: indented and not
    // starting with "}", ".", "[" or "*"; or starting with a placeable.
    bool is_value_continuation(std::size_t k) const {
        // The refused characters have a meaning of their own at a line's start: "}" closes a
        // select expression, "." starts an attribute, "[" and "*" start a variant. A "{" needs no
        // indentation, as no entry begins with one.
        const std::size_t first = blank_inline_end(k);
        const int c = at(first);
        if (c == '{') {
            return true;
        }
        if (first == k || c == kEof) {
            return false;
        }
        return c != '}' && c != '.' && c != '[' && c != '*';
    }

    void skip_to_next_entry_start(std::size_t junk_start) {
        // The failure may lie beyond the start of the next good entry. In "a = { \nb = x" the
        // placeable takes b for a reference and fails at offset 9; going back to the break at
        // offset 6 lets b be read as a message. The bound on i_ covers a failure at the end of the
        // text.
        const std::size_t last_break =
            i_ == 0 ? std::string::npos : s_.rfind('\n', std::min(i_, s_.size() - 1));
        if (last_break != std::string::npos && junk_start < last_break) {
            i_ = last_break;
        }
        while (i_ < s_.size()) {
            if (s_[i_] != '\n') {
                ++i_;
                continue;
            }
            ++i_;
            const int first = cur();
            // Only the first column counts, so the indented lines of a broken entry are passed
            // over with it. At least one character is consumed in any case, so parse() cannot
            // repeat the same failure forever.
            if (is_letter(first) || first == '-' || first == '#') {
                break;
            }
        }
    }

    std::string identifier() {
        if (!is_letter(cur())) {
            fail("expected a letter starting an identifier");
        }
        const std::size_t start = i_;
        ++i_;
        while (is_letter(cur()) || is_digit(cur()) || cur() == '_' || cur() == '-') {
            ++i_;
        }
        return s_.substr(start, i_ - start);
    }

    // An entry is added only after it was read completely, so a failure inside it leaves nothing
    // half built in the resource.
    void entry(FluentResource& resource) {
        const int c = cur();
        if (c == '#') {
            comment();
        } else if (c == '-') {
            resource.terms.push_back(term());
        } else if (is_letter(c)) {
            resource.messages.push_back(message());
        } else {
            fail("expected a message, a term or a comment");
        }
    }

    // "#", "##" or "###" lines; a block of lines of one level is one comment.
    void comment() {
        // The level is the number of "#" less one: 0 for "#", 2 for "###". It is -1 until the
        // first line has set it.
        int level = -1;
        while (true) {
            int hashes = -1;
            // The first line takes up to three "#", later ones no more than the first had. In
            // "####" the fourth is left over and fails as the missing space.
            while (cur() == '#' && hashes < (level == -1 ? 2 : level)) {
                ++i_;
                ++hashes;
            }
            if (level == -1) {
                level = hashes;
            }
            if (cur() != '\n') {
                expect(' ');
                while (cur() != '\n' && cur() != kEof) {
                    ++i_;
                }
            }
            // On return the cursor stays on the line break, which parse() expects after each
            // entry.
            if (!is_next_line_comment(level)) {
                return;
            }
            ++i_;
        }
    }

    bool is_next_line_comment(int level) const {
        if (cur() != '\n') {
            return false;
        }
        std::size_t k = i_ + 1;
        // Looks for level + 1 signs and then a space or line break, so a "##" line below a "#"
        // line starts a comment of its own.
        for (int n = 0; n <= level; ++n, ++k) {
            if (at(k) != '#') {
                return false;
            }
        }
        return at(k) == ' ' || at(k) == '\n';
    }

    FluentEntry message() {
        FluentEntry message;
        message.id = identifier();
        skip_blank_inline();
        expect('=');
        message.value = maybe_pattern();
        message.attributes = attributes();
        // Either part is enough for a message, unlike a term, which must have a value.
        if (!message.value && message.attributes.empty()) {
            fail(fmt::format("expected message \"{}\" to have a value or attributes", message.id));
        }
        return message;
    }

    FluentEntry term() {
        FluentEntry term;
        expect('-');
        term.id = identifier();
        skip_blank_inline();
        expect('=');
        term.value = maybe_pattern();
        if (!term.value) {
            fail(fmt::format("expected term \"-{}\" to have a value", term.id));
        }
        term.attributes = attributes();
        return term;
    }

    std::vector<std::pair<std::string, FluentPattern>> attributes() {
        std::vector<std::pair<std::string, FluentPattern>> attributes;
        while (true) {
            // Only looks ahead: if no "." follows, the cursor must stay at the line break for the
            // caller's expect_line_end().
            const std::size_t k = blank_end(i_);
            if (at(k) != '.') {
                return attributes;
            }
            i_ = k + 1;
            std::string name = identifier();
            skip_blank_inline();
            expect('=');
            std::optional<FluentPattern> value = maybe_pattern();
            if (!value) {
                fail("expected a value");
            }
            attributes.emplace_back(std::move(name), std::move(*value));
        }
    }

    // Reads a pattern that starts on this line or, when the rest of the line is blank, on a
    // following line that counts as a continuation. With neither, the cursor does not move and the
    // caller decides whether a missing value is an error.
    std::optional<FluentPattern> maybe_pattern() {
        const std::size_t k = blank_inline_end(i_);
        if (at(k) != '\n' && at(k) != kEof) {
            i_ = k;
            return pattern(false);
        }
        const std::size_t line = peek_blank_block(k).first;
        if (is_value_continuation(line)) {
            i_ = line;
            return pattern(true);
        }
        return std::nullopt;
    }

    FluentPattern pattern(bool block) {
        std::vector<RawElement> raw;
        // Means that no indented line has been seen. The first line of an inline pattern does not
        // count, so its indent comes from the continuation lines alone.
        std::size_t common_indent = std::numeric_limits<std::size_t>::max();
        if (block) {
            const std::size_t indent = skip_blank_inline();
            // A block's first line gets an indent without a line break: its spaces count for the
            // common indentation, but the break before it is not part of the text.
            raw.push_back({RawElement::Kind::Indent, std::string(indent, ' '), nullptr});
            common_indent = indent;
        }
        while (i_ < s_.size()) {
            const int c = cur();
            if (c == '\n') {
                const auto [line, breaks] = peek_blank_block(i_);
                // Leaves the cursor on the break that ends the pattern, where the callers look for
                // a line end or an attribute.
                if (!is_value_continuation(line)) {
                    break;
                }
                i_ = line;
                const std::size_t indent = skip_blank_inline();
                // A line that starts with "{" in the first column brings this to 0, and then no
                // line loses any indentation.
                common_indent = std::min(common_indent, indent);
                raw.push_back({RawElement::Kind::Indent, std::string(breaks, '\n') + std::string(indent, ' '),
                               nullptr});
            } else if (c == '{') {
                // Line breaks inside the braces are read by placeable() and have no effect on the
                // indentation.
                raw.push_back({RawElement::Kind::Placeable, {}, placeable()});
            } else if (c == '}') {
                fail("unbalanced closing brace in a text");
            } else {
                const std::size_t start = i_;
                while (cur() != kEof && cur() != '{' && cur() != '}' && cur() != '\n') {
                    ++i_;
                }
                raw.push_back({RawElement::Kind::Text, s_.substr(start, i_ - start), nullptr});
            }
        }
        return dedent(std::move(raw), common_indent);
    }

    // Removes the common indentation from every continuation line, joins
    // adjacent texts and trims the blanks that end the pattern.
    static FluentPattern dedent(std::vector<RawElement> raw, std::size_t common_indent) {
        FluentPattern pattern;
        for (RawElement& element : raw) {
            if (element.kind == RawElement::Kind::Placeable) {
                pattern.elements.push_back({{}, std::move(element.expression)});
                continue;
            }
            if (element.kind == RawElement::Kind::Indent) {
                // Cuts from the end, where the spaces are, so the line breaks stay. No indent is
                // shorter than the common one, so the subtraction cannot wrap. Lines indented by 4
                // and 6 with an empty line between them: the first indent becomes empty, the
                // second keeps "\n\n" and 2 spaces.
                element.text.resize(element.text.size() - common_indent);
                if (element.text.empty()) {
                    continue;
                }
            }
            // Joining leaves no two texts side by side, so the trimming below has to look at the
            // last element only. It also lets resolve_pattern return a text of several lines
            // directly.
            if (!pattern.elements.empty() && !pattern.elements.back().expression) {
                pattern.elements.back().text += element.text;
            } else {
                pattern.elements.push_back({std::move(element.text), nullptr});
            }
        }
        if (!pattern.elements.empty() && !pattern.elements.back().expression) {
            std::string& text = pattern.elements.back().text;
            // A "\r" can occur here, because only the one before a "\n" was removed earlier.
            while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) {
                text.pop_back();
            }
            if (text.empty()) {
                pattern.elements.pop_back();
            }
        }
        return pattern;
    }

    std::unique_ptr<FluentExpression> placeable() {
        const Nesting nesting = nest();
        expect('{');
        skip_blank();
        // Needs this->, as the new variable already hides the method of the same name.
        auto expression = std::make_unique<FluentExpression>(this->expression());
        expect('}');
        return expression;
    }

    FluentExpression expression() {
        // Whether this is a selector or the whole expression shows only at the "->", so it is read
        // first and judged afterwards.
        FluentExpression selector = inline_expression();
        skip_blank();
        using Kind = FluentExpression::Kind;
        if (cur() == '-' && at(i_ + 1) == '>') {
            // Variables, literals, functions and attributes of terms remain as selectors.
            if (selector.kind == Kind::Message) {
                fail(selector.attribute ? "attributes of messages cannot be used as selectors"
                                        : "messages cannot be used as selectors");
            }
            if (selector.kind == Kind::Term && !selector.attribute) {
                fail("terms cannot be used as selectors");
            }
            if (selector.kind == Kind::Placeable) {
                fail("placeables cannot be used as selectors");
            }
            i_ += 2;
            skip_blank_inline();
            // Variants must start on a new line after the arrow.
            expect_line_end();
            FluentExpression select;
            select.kind = Kind::Select;
            select.inner = std::make_unique<FluentExpression>(std::move(selector));
            variants(select);
            return select;
        }
        // Refused here and not in inline_expression(), because the same text is valid as a
        // selector.
        if (selector.kind == Kind::Term && selector.attribute) {
            fail("attributes of terms cannot be used as placeables");
        }
        return selector;
    }

    void variants(FluentExpression& select) {
        skip_blank();
        bool has_default = false;
        // A "*" must be followed directly by "[" to mark the default variant.
        while (cur() == '[' || (cur() == '*' && at(i_ + 1) == '[')) {
            const bool is_default = cur() == '*';
            if (is_default) {
                if (has_default) {
                    fail("only one variant can be marked as default");
                }
                ++i_;
            }
            expect('[');
            skip_blank();
            FluentVariant variant;
            if (cur() == kEof) {
                fail("expected a variant key");
            }
            // No identifier starts with a digit or "-", so the first character decides the kind of
            // key.
            variant.number_key = is_digit(cur()) || cur() == '-';
            variant.key = variant.number_key ? number() : identifier();
            skip_blank();
            expect(']');
            std::optional<FluentPattern> value = maybe_pattern();
            if (!value) {
                fail("expected a value");
            }
            variant.value = std::move(*value);
            if (is_default) {
                has_default = true;
                // Taken before the variant is added, so the size is the index it will get.
                select.default_variant = select.variants.size();
            }
            select.variants.push_back(std::move(variant));
            // The brace that closes the select expression must stand on a later line; on the line
            // of a value, pattern() refuses it as unbalanced.
            expect_line_end();
            skip_blank();
        }
        if (select.variants.empty()) {
            fail("expected at least one variant after \"->\"");
        }
        // resolve_select falls back on the default without checking that there is one, so it is
        // enforced here.
        if (!has_default) {
            fail("expected a default variant");
        }
    }

    std::string digits() {
        const std::size_t start = i_;
        while (is_digit(cur())) {
            ++i_;
        }
        // At least one digit is needed on each side of the point, so "1." fails.
        if (i_ == start) {
            fail("expected a digit");
        }
        return s_.substr(start, i_ - start);
    }

    // Returns the text as written, not a value: "1" and "1.0" differ in their plural category and
    // in what is displayed.
    std::string number() {
        std::string text;
        if (cur() == '-') {
            ++i_;
            text = "-";
        }
        text += digits();
        if (cur() == '.') {
            ++i_;
            text += "." + digits();
        }
        return text;
    }

    std::string string_literal() {
        expect('"');
        std::string value;
        while (cur() != '"') {
            // A literal may not run over a line break. Braces inside it are ordinary text, which
            // is how a pattern can show one.
            if (cur() == '\n' || cur() == kEof) {
                fail("unterminated string literal");
            }
            if (cur() != '\\') {
                value.push_back(s_[i_++]);
                continue;
            }
            ++i_;
            const int c = cur();
            if (c == '\\' || c == '"') {
                value.push_back(static_cast<char>(c));
                ++i_;
            } else if (c == 'u' || c == 'U') {
                ++i_;
                const int count = c == 'u' ? 4 : 6;
                char32_t code = 0;
                for (int n = 0; n < count; ++n) {
                    if (!is_hex(cur())) {
                        fail("invalid unicode escape sequence");
                    }
                    const int h = cur();
                    // Setting bit 0x20 turns a capital into its small letter: "B" (0x42) becomes
                    // "b" (0x62), giving 1 + 10 = 11. Six digits reach 0xFFFFFF at most, which
                    // fits char32_t.
                    code = code * 16 + static_cast<char32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++i_;
                }
                // Surrogates and values past the last code point become the
                // replacement character.
                if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
                    code = 0xFFFD;
                }
                base::append_utf8(value, code);
            } else {
                fail("unknown escape sequence");
            }
        }
        ++i_;
        return value;
    }

    FluentExpression literal() {
        FluentExpression literal;
        if (is_number_start()) {
            literal.kind = FluentExpression::Kind::Number;
            literal.text = number();
        } else if (cur() == '"') {
            // Sets no kind, so a string relies on the default kind of FluentExpression.
            literal.text = string_literal();
        } else {
            fail("expected a literal");
        }
        return literal;
    }

    // A "-" starts a number only before a digit; before a letter it starts a term.
    // inline_expression() must therefore ask this before its own test for "-".
    bool is_number_start() const { return is_digit(cur() == '-' ? at(i_ + 1) : cur()); }

    FluentExpression inline_expression() {
        using Kind = FluentExpression::Kind;
        FluentExpression expression;
        const int c = cur();
        if (c == '{') {
            expression.kind = Kind::Placeable;
            expression.inner = placeable();
        } else if (is_number_start() || c == '"') {
            expression = literal();
        } else if (c == '$') {
            ++i_;
            expression.kind = Kind::Variable;
            expression.text = identifier();
        } else if (c == '-') {
            ++i_;
            expression.kind = Kind::Term;
            expression.text = identifier();
            if (cur() == '.') {
                ++i_;
                expression.attribute = identifier();
            }
            // Blanks and line breaks may stand before the "(". The cursor moves over them only if
            // the call is really there.
            const std::size_t k = blank_end(i_);
            if (at(k) == '(') {
                i_ = k;
                call_arguments(expression);
            }
        } else if (is_letter(c)) {
            // The name alone does not tell a function from a message; a "(" after it does.
            expression.text = identifier();
            const std::size_t k = blank_end(i_);
            if (at(k) == '(') {
                const bool upper = std::all_of(expression.text.begin(), expression.text.end(), [](char ch) {
                    return (ch >= 'A' && ch <= 'Z') || is_digit(ch) || ch == '_' || ch == '-';
                });
                if (!upper) {
                    fail("the callee has to be an upper-case identifier or a term");
                }
                i_ = k;
                expression.kind = Kind::Function;
                call_arguments(expression);
                return expression;
            }
            expression.kind = Kind::Message;
            if (cur() == '.') {
                ++i_;
                expression.attribute = identifier();
            }
        } else {
            fail("expected an inline expression");
        }
        return expression;
    }

    void call_arguments(FluentExpression& call) {
        // Calls count towards the same bound as placeables, since arguments can hold further
        // calls.
        const Nesting nesting = nest();
        expect('(');
        skip_blank();
        std::set<std::string, std::less<>> names;
        while (cur() != ')') {
            FluentExpression argument = inline_expression();
            skip_blank();
            if (cur() == ':') {
                // The name of an argument was read as an ordinary expression, and a bare
                // identifier comes out as a message reference without an attribute.
                if (argument.kind != FluentExpression::Kind::Message || argument.attribute) {
                    fail("expected an identifier as the argument name");
                }
                ++i_;
                skip_blank();
                // A named value must be a literal, whereas a positional argument may be any inline
                // expression.
                FluentExpression value = literal();
                if (!names.insert(argument.text).second) {
                    fail("named arguments must be unique");
                }
                call.named.push_back({std::move(argument.text), std::move(value)});
            } else {
                // A name in the set shows that a named argument has come before.
                if (!names.empty()) {
                    fail("positional arguments must not follow named arguments");
                }
                call.positional.push_back(std::move(argument));
            }
            skip_blank();
            if (cur() != ',') {
                break;
            }
            // A comma may also follow the last argument: the loop then finds ")" and ends.
            ++i_;
            skip_blank();
        }
        expect(')');
    }
};

// Line ends are "\n" or "\r\n"; the parser sees only "\n".
std::string normalise_line_ends(std::string_view source) {
    std::string text;
    text.reserve(source.size());
    for (std::size_t k = 0; k < source.size(); ++k) {
        // Drops only a "\r" directly before "\n"; one standing alone stays in the text as an
        // ordinary character.
        if (source[k] == '\r' && k + 1 < source.size() && source[k + 1] == '\n') {
            continue;
        }
        text.push_back(source[k]);
    }
    return text;
}

} // namespace

// Syntax errors do not leave as exceptions: they are listed in the result's errors, next to the
// entries that could be read.
FluentResource parse_fluent(std::string_view source) {
    return Parser(normalise_line_ends(source)).parse();
}

} // namespace editor::ui::foundation
