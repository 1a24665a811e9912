// The parsed form of a Fluent message file: messages and terms with their
// value patterns and attributes. Text is UTF-8; string literals are kept with
// their escapes undone, number literals as written.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace editor::ui::foundation {

struct FluentExpression;
struct FluentNamedArgument;

// One piece of a pattern: text, or a placeable (`expression` set).
struct FluentElement {
    std::string text;
    std::unique_ptr<FluentExpression> expression;
};

struct FluentPattern {
    std::vector<FluentElement> elements;
};

struct FluentVariant {
    bool number_key = false; // the key is a number literal, else an identifier
    std::string key;
    FluentPattern value;
};

struct FluentExpression {
    enum class Kind : unsigned char {
        String,    // `text`: the literal's value
        Number,    // `text`: the literal as written ("-1.50")
        Variable,  // `text`: the name after "$"
        Message,   // `text`: id; `attribute` when given
        Term,      // `text`: id without "-"; `attribute`, call arguments
        Function,  // `text`: the function name; call arguments
        Placeable, // `inner`: the nested expression
        Select,    // `inner`: the selector; `variants`, `default_variant`
    };
    Kind kind = Kind::String;
    std::string text;
    std::optional<std::string> attribute;
    std::vector<FluentExpression> positional;
    std::vector<FluentNamedArgument> named;
    std::unique_ptr<FluentExpression> inner;
    std::vector<FluentVariant> variants;
    std::size_t default_variant = 0;
};

// A named argument of a call; its value is a literal. A struct of its own
// rather than a pair, so that `FluentExpression` can hold a list of them while
// it is still incomplete.
struct FluentNamedArgument {
    std::string name;
    FluentExpression value;
};

// A message or a term. A term always has a value; a message may have only
// attributes.
struct FluentEntry {
    std::string id;
    std::optional<FluentPattern> value;
    std::vector<std::pair<std::string, FluentPattern>> attributes;
};

struct FluentResource {
    std::vector<FluentEntry> messages;
    std::vector<FluentEntry> terms;
    // One text per broken entry ("line 3: expected ..."); a resource with
    // any is unusable as a whole.
    std::vector<std::string> errors;
};

// Parses a whole message file. Never fails: broken entries are skipped up to
// the next line that can start an entry, and listed in `errors`.
FluentResource parse_fluent(std::string_view source);

} // namespace editor::ui::foundation
