#include "editor/ui/foundation/fluent_bundle.h"

#include <fmt/format.h>

#include <cstdlib>
#include <set>

namespace editor::ui::foundation {

// The resource is taken by value so that its entries can be moved into the maps. A repeat inside
// the same resource counts like one across resources, since each entry is inserted before the next
// is tried.
std::vector<std::string> add_resource(FluentBundle& bundle, FluentResource resource) {
    std::vector<std::string> errors;
    for (FluentEntry& message : resource.messages) {
        // Copied first, because the entry that holds the id is moved from on the next line while
        // the id still serves as the key and in the error text.
        const std::string id = message.id;
        if (!bundle.messages.try_emplace(id, std::move(message)).second) {
            errors.push_back(fmt::format("Attempt to override an existing message: \"{}\"", id));
        }
    }
    for (FluentEntry& term : resource.terms) {
        const std::string id = term.id;
        if (!bundle.terms.try_emplace(id, std::move(term)).second) {
            errors.push_back(fmt::format("Attempt to override an existing term: \"-{}\"", id));
        }
    }
    return errors;
}

namespace {

// Patterns may expand at most this many placeables in one format call, so
// that a few messages referring to each other many times cannot make the
// text grow without bound.
constexpr int kMaxPlaceables = 100;

// Thrown rather than recorded, so that all nested resolve calls unwind at once; format_pattern
// catches it.
struct TooManyPlaceables {};

// A resolved expression: text, a number literal (as written), or nothing
// (shown as the name in braces).
struct Value {
    enum class Kind : unsigned char { Text, Number, None } kind = Kind::Text;
    std::string text;
};

// The name comes without braces, which display() adds: "$user" is shown as "{$user}".
Value none(std::string name) {
    return {Value::Kind::None, std::move(name)};
}

// The display text of a number literal: leading zeros gone, the integer
// digits grouped by three, the fraction kept as written.
std::string number_text(std::string_view locale, std::string_view literal) {
    // Vietnamese groups with "." and marks the fraction with ","; any other locale gets the
    // English signs.
    const bool vietnamese = locale.starts_with("vi");
    std::string out;
    if (literal.starts_with('-')) {
        out.push_back('-');
        literal.remove_prefix(1);
    }
    const std::size_t dot = literal.find('.');
    std::string_view whole = literal.substr(0, dot);
    // Stops at one digit, so "000" becomes "0" and "0.5" keeps its zero.
    while (whole.size() > 1 && whole.front() == '0') {
        whole.remove_prefix(1);
    }
    // A separator goes in wherever a multiple of three digits is left. "-0012345.60" has whole =
    // "12345", where k = 2 leaves 3 digits: "-12,345.60", or "-12.345,60" in Vietnamese.
    for (std::size_t k = 0; k < whole.size(); ++k) {
        if (k > 0 && (whole.size() - k) % 3 == 0) {
            out.push_back(vietnamese ? '.' : ',');
        }
        out.push_back(whole[k]);
    }
    if (dot != std::string_view::npos) {
        out.push_back(vietnamese ? ',' : '.');
        out.append(literal.substr(dot + 1));
    }
    return out;
}

// The plural category of a number literal: English has "one" for 1 written
// without a fraction; Vietnamese has only "other".
std::string_view plural_category(std::string_view locale, std::string_view literal) {
    if (locale.starts_with("en")) {
        // Sign and leading zeros do not matter, so "-1" and "01" are "one" too. The comparison is
        // on the text, which keeps "1.0" at "other".
        if (literal.starts_with('-')) {
            literal.remove_prefix(1);
        }
        while (literal.size() > 1 && literal.front() == '0') {
            literal.remove_prefix(1);
        }
        if (literal == "1") {
            return "one";
        }
    }
    return "other";
}

// Number keys are compared by value, not by spelling: a selector 1.0 matches the key [1].
double number_value(const std::string& literal) {
    return std::strtod(literal.c_str(), nullptr);
}

// The state of one format call. It refers to the bundle and the arguments without copying them, so
// both must outlive it.
struct Scope {
    Scope(const FluentBundle& b, std::span<const std::pair<std::string_view, std::string>> a)
        : bundle(b), args(a) {}

    const FluentBundle& bundle;
    std::span<const std::pair<std::string_view, std::string>> args;
    // Inside a term: its named arguments, which replace the message's.
    const std::vector<std::pair<std::string, Value>>* term_args = nullptr;
    std::vector<std::string> errors;
    // The patterns being resolved right now, known by address; meeting one again means a cycle.
    std::set<const FluentPattern*> active;
    // Counted over the whole call and not reset for nested patterns, since the growth comes from
    // the nesting.
    int placeables = 0;

    // Numbers get their display form only here, so a select expression still sees the literal as
    // it was written.
    std::string display(const Value& value) const {
        switch (value.kind) {
        case Value::Kind::Text:
            return value.text;
        case Value::Kind::Number:
            return number_text(bundle.locale, value.text);
        case Value::Kind::None:
            break;
        }
        return "{" + value.text + "}";
    }

    std::string resolve_pattern(const FluentPattern& pattern) {
        // Plain text refers to nothing, so it needs no cycle check.
        if (pattern.elements.size() == 1 && !pattern.elements.front().expression) {
            return pattern.elements.front().text;
        }
        if (!active.insert(&pattern).second) {
            errors.emplace_back("Cyclic reference");
            return "{???}";
        }
        std::string out;
        for (const FluentElement& element : pattern.elements) {
            if (!element.expression) {
                out += element.text;
                continue;
            }
            // The 101st placeable throws. A placeable directly inside another is not counted
            // again, because resolve() passes straight to the inner expression.
            if (++placeables > kMaxPlaceables) {
                throw TooManyPlaceables{};
            }
            out += display(resolve(*element.expression));
        }
        // Released once done, so that one message may be used twice side by side; only use within
        // itself is a cycle.
        active.erase(&pattern);
        return out;
    }

    Value resolve_variable(const std::string& name) {
        if (term_args) {
            // A term's own arguments may be left out; its variants then
            // fall back to their defaults.
            for (const auto& [key, value] : *term_args) {
                if (key == name) {
                    return value;
                }
            }
            // No error is recorded here, unlike for a message's missing argument below. The None
            // value makes a select take its default.
            return none("$" + name);
        }
        for (const auto& [key, value] : args) {
            if (key == name) {
                return {Value::Kind::Text, value};
            }
        }
        errors.push_back(fmt::format("Unknown variable: ${}", name));
        return none("$" + name);
    }

    Value resolve_message(const FluentExpression& reference) {
        const auto found = bundle.messages.find(reference.text);
        if (found == bundle.messages.end()) {
            errors.push_back(fmt::format("Unknown message: {}", reference.text));
            return none(reference.text);
        }
        const FluentEntry& message = found->second;
        if (reference.attribute) {
            // The last attribute of a name holds.
            for (auto at = message.attributes.rbegin(); at != message.attributes.rend(); ++at) {
                if (at->first == *reference.attribute) {
                    return {Value::Kind::Text, resolve_pattern(at->second)};
                }
            }
            errors.push_back(fmt::format("Unknown attribute: {}", *reference.attribute));
            return none(reference.text + "." + *reference.attribute);
        }
        // A message may consist of attributes alone; a reference to it without an attribute then
        // has nothing to show.
        if (!message.value) {
            errors.push_back(fmt::format("No value: {}", reference.text));
            return none(reference.text);
        }
        return {Value::Kind::Text, resolve_pattern(*message.value)};
    }

    Value resolve_term(const FluentExpression& reference) {
        const auto found = bundle.terms.find(reference.text);
        if (found == bundle.terms.end()) {
            errors.push_back(fmt::format("Unknown term: -{}", reference.text));
            return none("-" + reference.text);
        }
        const FluentEntry& term = found->second;
        // The pattern is dereferenced further down, which relies on the parser refusing a term
        // without a value.
        const FluentPattern* pattern = term.value ? &*term.value : nullptr;
        if (reference.attribute) {
            pattern = nullptr;
            for (auto at = term.attributes.rbegin(); at != term.attributes.rend(); ++at) {
                if (at->first == *reference.attribute) {
                    pattern = &at->second;
                    break;
                }
            }
            if (!pattern) {
                errors.push_back(fmt::format("Unknown attribute: {}", *reference.attribute));
                return none("-" + reference.text + "." + *reference.attribute);
            }
        }
        // Positional arguments mean nothing to a term, but are resolved (and
        // their errors count) as in any call.
        for (const FluentExpression& positional : reference.positional) {
            resolve(positional);
        }
        // Resolved while term_args still belongs to the caller, before the switch below.
        std::vector<std::pair<std::string, Value>> named;
        for (const auto& [name, literal] : reference.named) {
            named.emplace_back(name, resolve(literal));
        }
        // Saved and put back, so that a term used inside a term gets its own arguments, even if
        // none, and the outer term sees its own again afterwards.
        const auto* outer = term_args;
        term_args = &named;
        Value value{Value::Kind::Text, resolve_pattern(*pattern)};
        term_args = outer;
        return value;
    }

    // A text selector matches identifier keys only, so the text "1" does not pick [1]. A number
    // matches a number key by value and an identifier key by plural category: in English, 1
    // matches both [1] and [one].
    bool matches(const Value& selector, const FluentVariant& variant) const {
        if (selector.kind == Value::Kind::Text) {
            return !variant.number_key && variant.key == selector.text;
        }
        if (variant.number_key) {
            return number_value(selector.text) == number_value(variant.key);
        }
        return variant.key == plural_category(bundle.locale, selector.text);
    }

    Value resolve_select(const FluentExpression& select) {
        const Value selector = resolve(*select.inner);
        if (selector.kind != Value::Kind::None) {
            // The first match in file order wins: with [one] before [1], the number 1 takes [one].
            for (const FluentVariant& variant : select.variants) {
                if (matches(selector, variant)) {
                    return {Value::Kind::Text, resolve_pattern(variant.value)};
                }
            }
        }
        // Needs a valid default_variant; the parser refuses a select expression without a default.
        return {Value::Kind::Text, resolve_pattern(select.variants[select.default_variant].value)};
    }

    Value resolve(const FluentExpression& expression) {
        using Kind = FluentExpression::Kind;
        switch (expression.kind) {
        case Kind::String:
            return {Value::Kind::Text, expression.text};
        case Kind::Number:
            return {Value::Kind::Number, expression.text};
        case Kind::Variable:
            return resolve_variable(expression.text);
        case Kind::Message:
            return resolve_message(expression);
        case Kind::Term:
            return resolve_term(expression);
        case Kind::Function:
            // No function is registered.
            errors.push_back(fmt::format("Unknown function: {}()", expression.text));
            return none(expression.text + "()");
        case Kind::Placeable:
            // Passes the inner value on with its kind, so a number in double braces is still shown
            // as a number.
            return resolve(*expression.inner);
        case Kind::Select:
            return resolve_select(expression);
        }
        return none("???");
    }
};

} // namespace

FluentFormatted format_pattern(const FluentBundle& bundle, const FluentPattern& pattern,
                               std::span<const std::pair<std::string_view, std::string>> args) {
    Scope scope(bundle, args);
    FluentFormatted formatted;
    try {
        formatted.text = scope.resolve_pattern(pattern);
    } catch (const TooManyPlaceables&) {
        scope.errors.push_back(fmt::format("Too many placeables expanded: {}, max allowed is {}",
                                           scope.placeables, kMaxPlaceables));
        // Replaces the whole text, as the partial one was lost in the unwinding. Errors found
        // before the limit are kept.
        formatted.text = "{???}";
    }
    formatted.errors = std::move(scope.errors);
    return formatted;
}

} // namespace editor::ui::foundation
