/*
 * Gives enumerations their case names, builds the events that answer a request, and renders
 * requests and events as debug text. Rendering is a recursion over the overloads of `text`: a
 * record walks its field list and calls `text` for each member, while lists, optional values and
 * variants call it for what they hold. The public debug_text and name functions only forward to
 * these private helpers.
 */
#include "studio_protocol/records.h"

#include "studio_protocol/record_fields.h"

#include "base/debug_text.h"
#include "base/numeric.h"

#include <fmt/format.h>

namespace studio_protocol {

Event Event::for_request(const Request& request, EventKind kind) {
    // Filled by position, so the order must match Event's members. request_id and job_id are both
    // strings, and swapping them would still compile.
    return Event{std::string(kProtocolId), request.request_id, request.job_id, request.revision,
                 std::move(kind)};
}

namespace {

// The name of an enumeration's case; "?" for a value outside it.
template <class E> std::string_view case_name(E value) {
    const std::span<const std::string_view> names = fields::case_names(value);
    const auto index = static_cast<std::size_t>(value);
    // The bound check covers a number cast to the enumeration without being checked: Stage has 8
    // names, so index 7 gives "Mix" and 8 gives "?".
    return index < names.size() ? names[index] : "?";
}

} // namespace

std::string_view name(Stage stage) {
    return case_name(stage);
}
std::string_view name(ModelSection section) {
    return case_name(section);
}
std::string_view name(ModelSectionLifecycleState state) {
    return case_name(state);
}
std::string_view name(FailureCode code) {
    return case_name(code);
}
std::string_view name(InferenceProcess process) {
    return case_name(process);
}
std::string_view name(ControlType type) {
    return case_name(type);
}
std::string_view name(CacheScope scope) {
    return case_name(scope);
}

// The debug form -------------------------------------------------------------
//
// Each value is rendered by an overload of `text`; a record by its field list,
// as "Name" alone when it has no fields and "Name { a: 1, b: \"x\" }"
// otherwise. Every overload is declared before the templates that call it.

namespace {

std::string text(std::string_view value);
std::string text(const std::string& value);
std::string text(bool value);
std::string text(std::uint32_t value);
std::string text(std::uint64_t value);
std::string text(std::int64_t value);
std::string text(float value);
std::string text(double value);
std::string text(const ControlValue& value);
template <class E>
requires std::is_enum_v<E> std::string text(E value);
// Declaring these first matters for nested values. For an optional string, argument-dependent
// lookup searches only std, so a template sees just the overloads declared before it.
template <class T> std::string text(const std::optional<T>& value);
template <class T> std::string text(const std::vector<T>& values);
template <class... Ts> std::string text(const std::variant<Ts...>& value);
template <class Record>
requires fields::HasFields<Record> std::string text(const Record& value);

std::string text(std::string_view value) {
    return base::quote_debug(value);
}
std::string text(const std::string& value) {
    return text(std::string_view(value));
}
// A string literal passed to `text` would land here, because pointer to bool is a standard
// conversion and wins over building a string_view. Pass a string or string_view instead.
std::string text(bool value) {
    return value ? "true" : "false";
}
std::string text(std::uint32_t value) {
    return std::to_string(value);
}
std::string text(std::uint64_t value) {
    return std::to_string(value);
}
std::string text(std::int64_t value) {
    return std::to_string(value);
}
std::string text(float value) {
    return base::shortest_text(value);
}
std::string text(double value) {
    return base::shortest_text(value);
}

// A control value shows as its case with the value in parentheses:
// "Boolean(true)".
std::string text(const ControlValue& value) {
    return std::visit(
        [](const auto& v) {
            using Case = std::decay_t<decltype(v)>;
            // This overload is not a template, so it wins over the one for variants; otherwise the
            // result would read "Boolean { value: true }".
            return std::string(fields::record_name<Case>()) + "(" + text(v.value) + ")";
        },
        value);
}

template <class E>
requires std::is_enum_v<E> std::string text(E value) {
    // Case names are not quoted, which sets them apart from strings in the output.
    return std::string(case_name(value));
}

template <class T> std::string text(const std::optional<T>& value) {
    return value ? "Some(" + text(*value) + ")" : "None";
}

template <class T> std::string text(const std::vector<T>& values) {
    std::string out = "[";
    // An empty list gives "[]", and the sections Timing and Pitch give "[Timing, Pitch]".
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += text(values[i]);
    }
    out += "]";
    return out;
}

// A request or event kind shows as the record it holds.
template <class... Ts> std::string text(const std::variant<Ts...>& value) {
    // The variant adds no text of its own, so a request shows "kind: Shutdown" for that kind.
    return std::visit([](const auto& alternative) { return text(alternative); }, value);
}

template <class Record>
requires fields::HasFields<Record> std::string text(const Record& value) {
    base::DebugRecord record(fields::record_name<Record>());
    // Members are rendered in wire order, each to its full text before it is added, so nested
    // records are finished first.
    fields::for_each_field(
        value, [&record](std::string_view name, const auto& member) { record.field(name, text(member)); });
    return record.finish();
}

} // namespace

std::string debug_text(const RequestKind& kind) {
    return text(kind);
}

std::string debug_text(const EventKind& kind) {
    return text(kind);
}

std::string debug_text(const Request& request) {
    return text(request);
}

std::string debug_text(const Event& event) {
    return text(event);
}

} // namespace studio_protocol
