// Reading "plugin.toml": the TOML document (toml++) walked into the manifest
// records, then the file-level rules of parse_manifest.
//
// toml++ keeps the entries of a table sorted by key; the records are read in
// document order instead (by the source position of each key), so that the
// first fault reported is the first one in the file. Messages follow one
// pattern for every record: "missing field `x`", "invalid type: {found},
// expected {what}", "unknown variant `x`, expected one of `a`, `b`, `c`".
#include "plugin_protocol/plugin_manifest.h"

#include "base/json_reader.h"
#include "base/toml_text.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

namespace plugin_protocol {

namespace {

// ---- excerpts ----------------------------------------------------------------

// Code points are counted as the reader's columns count them: every byte
// that does not continue a UTF-8 sequence starts one.
bool starts_code_point(char c) {
    // Continuation bytes run from 0x80 to 0xBF and share the top bits 10; ASCII and lead bytes do
    // not. So "é", stored as C3 A9, counts once, at C3.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// Only lead bytes are counted and nothing is decoded, so malformed UTF-8 still gives a count and
// cannot fail.
std::size_t code_point_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), starts_code_point));
}

// The byte offset of code point `index` (the text's size past the last).
std::size_t code_point_offset(std::string_view text, std::size_t index) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The countdown happens only at bytes that start a code point, because && skips its right
        // side otherwise. In "aéb", index 2 goes to 1 at "a" and to 0 at C3, passes over A9, and
        // matches "b" at byte 3.
        if (starts_code_point(text[i]) && index-- == 0) {
            return i;
        }
    }
    return text.size();
}

// One code point, though three bytes in UTF-8; excerpt relies on this when it shifts its positions
// by one for a leading ellipsis.
constexpr std::string_view kEllipsis = "\u2026";

// At most kReportExcerpt code points of `line` around code point `at` (from
// 0), an ellipsis in place of each end cut off; `at` and `end` give, in code
// points of the excerpt, where that code point stands and where the line's
// own text ends.
struct Excerpt {
    std::string text;
    std::size_t at = 0;
    std::size_t end = 0;
};

// Cuts a window of kReportExcerpt code points with `at` near its middle. Were the limit 100, a
// line of 300 with `at` 120 would show code points 70 to 169, an ellipsis at each end, with `at`
// 51 and `end` 101 in the result.
Excerpt excerpt(std::string_view line, std::size_t at) {
    const std::size_t total = code_point_count(line);
    // A line that fits is returned whole. `at` is passed on unchecked and may equal or exceed the
    // total when the fault stands at the line's end; report allows for that.
    if (total <= kReportExcerpt) {
        return {std::string(line), at, total};
    }
    // The comparison keeps the unsigned subtraction from wrapping near the start of the line. The
    // outer minimum slides the window back near the end, so it stays full; total - kReportExcerpt
    // cannot wrap because shorter lines have already returned.
    const std::size_t first =
        std::min(at > kReportExcerpt / 2 ? at - kReportExcerpt / 2 : 0, total - kReportExcerpt);
    const std::size_t last = first + kReportExcerpt;
    const std::size_t from = code_point_offset(line, first);
    // When the window reaches the end of the line, `last` equals the total and code_point_offset
    // gives the line's size, so the substring runs to the end.
    const std::size_t to = code_point_offset(line, last);
    const std::size_t lead = first > 0 ? 1 : 0;
    Excerpt shown;
    shown.text = std::string(lead ? kEllipsis : "") + std::string(line.substr(from, to - from)) +
                 std::string(last < total ? kEllipsis : "");
    // A leading ellipsis moves everything one place right, hence `lead` in both positions. A
    // trailing ellipsis is left out of `end`, so the marker never runs under it.
    shown.at = at - first + lead;
    shown.end = kReportExcerpt + lead;
    return shown;
}

// A value quoted in a message: its first `most` code points, and an
// ellipsis when there are more.
std::string shortened(std::string_view value, std::size_t most = kReportExcerpt) {
    // A value of exactly `most` code points yields its own size here and is returned whole; only a
    // longer one is cut, between code points and never inside one.
    const std::size_t cut = code_point_offset(value, most);
    return cut == value.size() ? std::string(value)
                               : std::string(value.substr(0, cut)) + std::string(kEllipsis);
}

// A reading fault: the message and the place in the text it is about.
struct Fault {
    std::string message;
    toml::source_region where;
};
using Status = std::expected<void, Fault>;

// The node's source region goes along with the message, and report later turns it into the line,
// column and marker. Which node is passed therefore decides what gets underlined.
Status fail(const toml::node& node, std::string message) {
    return std::unexpected(Fault{std::move(message), node.source()});
}

// The found value of an invalid-type message, worded as base's JSON readers
// word it: "integer `5`", "string \"x\"", "floating point `2.5`".
std::string describe(const toml::node& node) {
    switch (node.type()) {
    case toml::node_type::string:
        // Only strings are shortened: they are the one kind worded here with its value that can be
        // of any length, and arrays and tables are named without their contents.
        return base::describe_json_value(shortened(node.as_string()->get()));
    case toml::node_type::integer:
        return base::describe_json_value(node.as_integer()->get());
    case toml::node_type::floating_point: {
        const double v = node.as_floating_point()->get();
        // TOML can write nan and inf but JSON has no such numbers, so they are worded here and
        // only finite values reach the JSON helper.
        if (std::isnan(v)) {
            return "floating point `NaN`";
        }
        if (std::isinf(v)) {
            return v < 0 ? "floating point `-inf`" : "floating point `inf`";
        }
        return base::describe_json_value(v);
    }
    case toml::node_type::boolean:
        return base::describe_json_value(node.as_boolean()->get());
    case toml::node_type::array:
        return "sequence";
    case toml::node_type::table:
        return "map";
    default:
        // toml++ has separate node types for a date, a time and a date-time; all of them are
        // worded the same.
        return "datetime";
    }
}

Status invalid_type(const toml::node& node, std::string_view expected) {
    return fail(node, base::invalid_type_message(describe(node), expected));
}

// The kind of a value as the enumeration messages name it.
std::string_view kind_name(const toml::node& node) {
    // These words differ from those of describe: "float" for "floating point", "table" for "map",
    // "array" for "sequence", and no value is quoted. read_enum uses them when a form's value is
    // not empty.
    switch (node.type()) {
    case toml::node_type::string:
        return "string";
    case toml::node_type::integer:
        return "integer";
    case toml::node_type::floating_point:
        return "float";
    case toml::node_type::boolean:
        return "boolean";
    case toml::node_type::array:
        return "array";
    case toml::node_type::table:
        return "table";
    default:
        return "datetime";
    }
}

// The entries of a table in the order they stand in the text.
std::vector<std::pair<std::string_view, const toml::node*>> entries_in_order(const toml::table& table) {
    struct Entry {
        toml::source_position at;
        std::string_view key;
        const toml::node* node;
    };
    // The key views and node pointers refer into `table` and copy nothing, so the table must
    // outlive the returned list.
    std::vector<Entry> entries;
    entries.reserve(table.size());
    for (const auto& [key, node] : table) {
        entries.push_back({key.source().begin, key.str(), &node});
    }
    // Line decides first and column only within a line, which orders the entries of an inline
    // table too. With `b = 1` above `a = 2`, toml++ yields a, b and this gives b, a.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
    });
    std::vector<std::pair<std::string_view, const toml::node*>> ordered;
    ordered.reserve(entries.size());
    for (const Entry& e : entries) {
        ordered.emplace_back(e.key, e.node);
    }
    return ordered;
}

// ---- values -----------------------------------------------------------------

Status read(const toml::node& node, std::string& out) {
    // as_string gives null for any other kind, so nothing is converted: `version = 1` is refused,
    // not read as "1".
    if (const auto* s = node.as_string()) {
        out = s->get();
        return {};
    }
    return invalid_type(node, "a string");
}

Status read(const toml::node& node, std::optional<std::string>& out) {
    // Readers run only for keys that are present, so an absent key leaves the optional unset.
    // After a fault it holds an empty string, which does no harm because parse_manifest then drops
    // the whole record.
    out.emplace();
    return read(node, *out);
}

Status read(const toml::node& node, bool& out) {
    if (const auto* b = node.as_boolean()) {
        out = b->get();
        return {};
    }
    return invalid_type(node, "a boolean");
}

Status read(const toml::node& node, std::int32_t& out) {
    if (const auto* i = node.as_integer()) {
        const std::int64_t v = i->get();
        // TOML integers arrive as 64-bit values, so the range is tested before narrowing:
        // 2147483647 is taken, while 2147483648 is refused with its value in the message.
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
            return fail(node, fmt::format("invalid value: integer `{}`, expected i32", v));
        }
        out = static_cast<std::int32_t>(v);
        return {};
    }
    return invalid_type(node, "i32");
}

Status read(const toml::node& node, std::uint32_t& out) {
    if (const auto* i = node.as_integer()) {
        const std::int64_t v = i->get();
        // Both sides compare as 64-bit signed values, so -1 is caught as negative and does not
        // turn into a large unsigned number. 4294967295 is the largest value taken.
        if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) {
            return fail(node, fmt::format("invalid value: integer `{}`, expected u32", v));
        }
        out = static_cast<std::uint32_t>(v);
        return {};
    }
    return invalid_type(node, "u32");
}

// A bound or step: a float, or an integer taken as one.
Status read(const toml::node& node, std::optional<double>& out) {
    if (const auto* f = node.as_floating_point()) {
        out = f->get();
        return {};
    }
    // Lets a manifest write `min = 0` where `min = 0.0` is meant. Integers beyond 2^53 may be
    // rounded by the conversion.
    if (const auto* i = node.as_integer()) {
        out = static_cast<double>(i->get());
        return {};
    }
    return invalid_type(node, "f64");
}

Status read(const toml::node& node, std::vector<std::string>& out) {
    const auto* array = node.as_array();
    if (!array) {
        return invalid_type(node, "a sequence");
    }
    // The list replaces what the field held before, defaults included. Each element is read in
    // place into the slot just appended, so on a fault the list ends with an unfinished element.
    out.clear();
    for (const toml::node& element : *array) {
        if (auto s = read(element, out.emplace_back()); !s) {
            return s;
        }
    }
    return {};
}

Status read(const toml::node& node, std::map<std::string, std::string>& out) {
    const auto* table = node.as_table();
    if (!table) {
        return invalid_type(node, "a map");
    }
    out.clear();
    // The map sorts its keys anyway; walking in document order matters only so that the first
    // faulty value in the text is the one reported.
    for (const auto& [key, value] : entries_in_order(*table)) {
        if (auto s = read(*value, out[std::string(key)]); !s) {
            return s;
        }
    }
    return {};
}

// A control's default as a JSON value; a non-finite float becomes null and a
// date or time is refused (no JSON value, and the writer could not give it
// back). toml++ bounds the nesting of arrays and tables.
Status read_json(const toml::node& node, nlohmann::json& out) {
    // Recurses through arrays and tables, and the first fault at any depth ends the whole read.
    // The fault carries the innermost node, so the marker points at the date inside a list and not
    // at the list.
    switch (node.type()) {
    case toml::node_type::string:
        out = node.as_string()->get();
        return {};
    case toml::node_type::integer:
        out = node.as_integer()->get();
        return {};
    case toml::node_type::floating_point: {
        const double v = node.as_floating_point()->get();
        out = std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr);
        return {};
    }
    case toml::node_type::boolean:
        out = node.as_boolean()->get();
        return {};
    case toml::node_type::array:
        // Set before the loop so that an empty TOML array becomes [] and does not leave `out` as
        // it was; the table case does the same for {}.
        out = nlohmann::json::array();
        for (const toml::node& element : *node.as_array()) {
            nlohmann::json item;
            if (auto s = read_json(element, item); !s) {
                return s;
            }
            out.push_back(std::move(item));
        }
        return {};
    case toml::node_type::table:
        out = nlohmann::json::object();
        for (const auto& [key, value] : entries_in_order(*node.as_table())) {
            // Indexing creates the member as null and the recursive call fills it in place. TOML
            // refuses a key defined twice, so no member is overwritten.
            if (auto s = read_json(*value, out[std::string(key)]); !s) {
                return s;
            }
        }
        return {};
    default:
        return invalid_type(node, "any valid JSON value");
    }
}

template <std::size_t N> std::string expected_forms(const std::array<std::string_view, N>& forms) {
    // Two forms read "`a` or `b`"; any other number reads "one of `a`, `b`, `c`". The choice is
    // made at compile time from the array's length.
    if constexpr (N == 2) {
        return fmt::format("`{}` or `{}`", forms[0], forms[1]);
    } else {
        std::string text = "one of ";
        for (std::size_t i = 0; i < N; ++i) {
            text += i == 0 ? "`" : ", `";
            text += forms[i];
            text += '`';
        }
        return text;
    }
}

// An enumeration: a written form as a string, or a table with one entry whose
// key is the form and whose value is empty.
template <class E, std::size_t N>
Status read_enum(const toml::node& node, const std::array<std::string_view, N>& forms, E& out) {
    auto pick = [&](std::string_view text, const toml::node& at) -> Status {
        for (std::size_t i = 0; i < N; ++i) {
            if (forms[i] == text) {
                // The position in `forms` is the enumerator's value, so each table of forms must
                // list its strings in enumerator order, counted from 0. Reordering one side alone
                // would silently map strings to the wrong enumerators.
                out = static_cast<E>(i);
                return {};
            }
        }
        // Matching is exact and case-sensitive, so `Hook` ends up here although `hook` is a form.
        return fail(at,
                    fmt::format("unknown variant `{}`, expected {}", shortened(text), expected_forms(forms)));
    };
    if (const auto* s = node.as_string()) {
        return pick(s->get(), node);
    }
    const auto* table = node.as_table();
    if (!table) {
        return fail(node, "wanted string or table");
    }
    if (table->empty()) {
        return fail(node, "wanted exactly 1 element, found 0 elements");
    }
    if (table->size() > 1) {
        return fail(node, "wanted exactly 1 element, more than 1 element");
    }
    const auto entry = table->begin(); // its proxy pair lives in the iterator
    const auto& [key, value] = *entry;
    // The key is checked before its value, so an unknown form is reported even when its value is
    // wrong too. The fault is placed on the whole table, not on the key.
    if (auto s = pick(key.str(), node); !s) {
        return s;
    }
    // `role = { hook = {} }` thus reads the same as `role = "hook"`, and an empty array is
    // accepted in place of the empty table. `{ hook = 1 }` gives "expected table, found integer".
    if (const auto* t = value.as_table()) {
        return t->empty() ? Status{} : fail(value, "expected empty table");
    }
    if (const auto* a = value.as_array()) {
        return a->empty() ? Status{} : fail(value, "expected empty table");
    }
    return fail(value, fmt::format("expected table, found {}", kind_name(value)));
}

template <class E, std::size_t N>
Status read_enum(const toml::node& node, const std::array<std::string_view, N>& forms,
                 std::optional<E>& out) {
    // As with optional strings, this runs only for a key that is present, so an unset optional
    // means the manifest did not name the value.
    out.emplace();
    return read_enum(node, forms, *out);
}

// ---- records ----------------------------------------------------------------

struct Field {
    // A field's place in its kFields array is the index handed to `read_field`, and also its
    // position in the array form of the record. The array and the reader's switch must therefore
    // change together.
    std::string_view name;
    bool required = false;
};

// Reads a record from a table (entries by key, in document order, unknown
// keys skipped) or from an array (elements by position, extra ones ignored).
// `read_field(index, node)` reads the field at `index`; absent fields keep
// the values the record held before.
template <class F>
Status read_record(const toml::node& node, std::string_view type_name, std::span<const Field> fields,
                   F&& read_field) {
    if (const auto* table = node.as_table()) {
        std::vector<bool> seen(fields.size());
        // A fault in a present field returns at once, before missing fields are looked for, so a
        // bad value is reported ahead of an absent key. A key that matches no name falls through
        // the inner loop without effect.
        for (const auto& [key, value] : entries_in_order(*table)) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].name == key) {
                    seen[i] = true;
                    if (auto s = read_field(i, *value); !s) {
                        return s;
                    }
                    break;
                }
            }
        }
        // Missing fields are checked in the order of `fields`, not of the text: a PluginControl
        // lacking both `key` and `label` reports `key`. The fault points at the table itself, as
        // an absent key has no position.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required && !seen[i]) {
                return fail(node, fmt::format("missing field `{}`", fields[i].name));
            }
        }
        return {};
    }
    if (const auto* array = node.as_array()) {
        const std::size_t given = std::min(array->size(), fields.size());
        for (std::size_t i = 0; i < given; ++i) {
            if (auto s = read_field(i, *array->get(i)); !s) {
                return s;
            }
        }
        // The length reported is the index of the first required field not given, not the array's
        // size. A PluginControl of 3 elements passes over the optional min, max and step and
        // reports "invalid length 6, expected struct PluginControl with 13 elements".
        for (std::size_t i = given; i < fields.size(); ++i) {
            if (fields[i].required) {
                return fail(node, fmt::format("invalid length {}, expected struct {} with {} elements", i,
                                              type_name, fields.size()));
            }
        }
        return {};
    }
    return invalid_type(node, fmt::format("struct {}", type_name));
}

// read_list and read_section find these overloads by ordinary lookup at the point where the
// templates are defined, so they must be declared ahead of them. A new record read through either
// template needs its declaration here.
Status read(const toml::node& node, PluginControlChoice& out);
Status read(const toml::node& node, PluginControl& out);
Status read(const toml::node& node, PackageSection& out);
Status read(const toml::node& node, PluginSection& out);
Status read(const toml::node& node, VerificationSection& out);
Status read(const toml::node& node, PluginManifestUi& out);
Status read(const toml::node& node, PluginUpdate& out);

// Serves lists of records, whether written inline or as repeated `[[ui.controls]]` headers, since
// toml++ gives an array for both.
template <class T> Status read_list(const toml::node& node, std::vector<T>& out) {
    const auto* array = node.as_array();
    if (!array) {
        return invalid_type(node, "a sequence");
    }
    out.clear();
    for (const toml::node& element : *array) {
        if (auto s = read(element, out.emplace_back()); !s) {
            return s;
        }
    }
    return {};
}

template <class T> Status read_section(const toml::node& node, std::optional<T>& out) {
    // A section that is present but empty still becomes set, holding its defaults. parse_manifest
    // depends on this: a bare `[plugin]` header is enough to override top-level values.
    out.emplace();
    return read(node, *out);
}

Status read(const toml::node& node, PluginControlChoice& out) {
    static constexpr Field kFields[] = {{"value", true}, {"label", true}};
    return read_record(node, "PluginControlChoice", kFields, [&](std::size_t field, const toml::node& value) {
        return field == 0 ? read(value, out.value) : read(value, out.label);
    });
}

Status read(const toml::node& node, PluginControl& out) {
    // Names are matched as written, here in camel case (`cacheScope`), while the package, plugin
    // and update tables use underscores. A name in the other style would count as an unknown key
    // and be skipped.
    static constexpr Field kFields[] = {
        {"key", true}, {"label", true},   {"type", true}, {"min"},  {"max"},
        {"step"},      {"default", true}, {"choices"},    {"help"}, {"cacheScope", true},
        {"group"},     {"groupIndex"},    {"stages"},
    };
    return read_record(node, "PluginControl", kFields,
                       [&](std::size_t field, const toml::node& value) -> Status {
                           switch (field) {
                           case 0:
                               return read(value, out.key);
                           case 1:
                               return read(value, out.label);
                           case 2:
                               return read_enum(value, kControlTypeForms, out.control_type);
                           case 3:
                               return read(value, out.min);
                           case 4:
                               return read(value, out.max);
                           case 5:
                               return read(value, out.step);
                           case 6:
                               // The default may be of any JSON kind, and this reader does not
                               // compare it with the control's `type`.
                               return read_json(value, out.default_value.value);
                           case 7:
                               return read_list(value, out.choices);
                           case 8:
                               return read(value, out.help);
                           case 9:
                               return read_enum(value, kCacheScopeForms, out.cache_scope);
                           case 10:
                               return read(value, out.group);
                           case 11:
                               return read(value, out.group_index);
                           // `default` stands for the last field, index 12. A field added to
                           // kFields after it needs its own case, or its value would be read into
                           // `stages`; the other switches here end the same way.
                           default:
                               return read(value, out.stages);
                           }
                       });
}

Status read(const toml::node& node, PackageSection& out) {
    // No field is required, so an empty `[package]` is accepted and leaves the record's initial
    // values, which parse_manifest may fill in later.
    static constexpr Field kFields[] = {{"id"},      {"name"},    {"version"},    {"description"},
                                        {"authors"}, {"license"}, {"repository"}, {"homepage"}};
    return read_record(node, "PackageSection", kFields,
                       [&](std::size_t field, const toml::node& value) -> Status {
                           switch (field) {
                           case 0:
                               return read(value, out.id);
                           case 1:
                               return read(value, out.name);
                           case 2:
                               return read(value, out.version);
                           case 3:
                               return read(value, out.description);
                           case 4:
                               return read(value, out.authors);
                           case 5:
                               return read(value, out.license);
                           case 6:
                               return read(value, out.repository);
                           default:
                               return read(value, out.homepage);
                           }
                       });
}

Status read(const toml::node& node, PluginSection& out) {
    // `stage` and `entry` are optional in the record, so parse_manifest can tell whether they were
    // written; for the plain fields an omitted key looks the same as its default.
    static constexpr Field kFields[] = {
        {"protocol"},          {"role"}, {"stage"}, {"runtime"}, {"entry"}, {"order"}, {"enabled_by_default"},
        {"preserves_unvoiced"}};
    return read_record(node, "PluginSection", kFields,
                       [&](std::size_t field, const toml::node& value) -> Status {
                           switch (field) {
                           case 0:
                               return read(value, out.protocol);
                           case 1:
                               return read_enum(value, kPackageRoleForms, out.role);
                           case 2:
                               return read_enum(value, kPluginStageForms, out.stage);
                           case 3:
                               return read_enum(value, kRuntimeKindForms, out.runtime);
                           case 4:
                               return read(value, out.entry);
                           case 5:
                               return read(value, out.order);
                           case 6:
                               return read(value, out.enabled_by_default);
                           default:
                               return read(value, out.preserves_unvoiced);
                           }
                       });
}

Status read(const toml::node& node, VerificationSection& out) {
    static constexpr Field kFields[] = {{"sha256"}};
    // With one field the index is always 0, so the reader ignores it.
    return read_record(node, "VerificationSection", kFields,
                       [&](std::size_t, const toml::node& value) { return read(value, out.sha256); });
}

Status read(const toml::node& node, PluginManifestUi& out) {
    static constexpr Field kFields[] = {{"controls"}};
    return read_record(node, "PluginManifestUi", kFields,
                       [&](std::size_t, const toml::node& value) { return read_list(value, out.controls); });
}

Status read(const toml::node& node, PluginUpdate& out) {
    // Only `metadata_url` is required, and only once an `[update]` table exists; a manifest
    // without the table is accepted.
    static constexpr Field kFields[] = {{"metadata_url", true}, {"entry_url"}, {"enabled"}};
    return read_record(node, "PluginUpdate", kFields,
                       [&](std::size_t field, const toml::node& value) -> Status {
                           switch (field) {
                           case 0:
                               return read(value, out.metadata_url);
                           case 1:
                               return read(value, out.entry_url);
                           default:
                               return read(value, out.enabled);
                           }
                       });
}

Status read(const toml::node& node, PluginManifest& out) {
    // Flat keys and sections are both read here and kept apart: `id` goes to the manifest itself,
    // `[package] id` into its section. Merging them is left to parse_manifest, so the order of the
    // two in the file does not affect the result.
    static constexpr Field kFields[] = {
        {"package"}, {"plugin"},  {"verification"}, {"fs"},    {"protocol"},
        {"id"},      {"version"}, {"name"},         {"role"},  {"stage"},
        {"runtime"}, {"entry"},   {"sha256"},       {"order"}, {"enabled_by_default"},
        {"ui"},      {"update"},
    };
    return read_record(node, "PluginManifest", kFields,
                       [&](std::size_t field, const toml::node& value) -> Status {
                           switch (field) {
                           case 0:
                               return read_section(value, out.package);
                           case 1:
                               return read_section(value, out.plugin);
                           case 2:
                               return read_section(value, out.verification);
                           case 3:
                               return read(value, out.fs);
                           case 4:
                               return read(value, out.protocol);
                           case 5:
                               return read(value, out.id);
                           case 6:
                               return read(value, out.version);
                           case 7:
                               return read(value, out.name);
                           case 8:
                               return read_enum(value, kPackageRoleForms, out.role);
                           case 9:
                               return read_enum(value, kPluginStageForms, out.stage);
                           case 10:
                               return read_enum(value, kRuntimeKindForms, out.runtime);
                           case 11:
                               return read(value, out.entry);
                           case 12:
                               return read(value, out.sha256);
                           case 13:
                               return read(value, out.order);
                           case 14:
                               return read(value, out.enabled_by_default);
                           case 15:
                               return read_section(value, out.ui);
                           default:
                               return read_section(value, out.update);
                           }
                       });
}

// "TOML parse error at line L, column C", the line with a marker under the
// faulty span, then the message:
//
//     TOML parse error at line 3, column 8
//       |
//     3 | role = "Hook"
//       |        ^^^^^^
//     unknown variant `Hook`, expected one of `language`, `hook`, ...
//
// Of a long line only kReportExcerpt code points around the fault are shown.
std::string report(std::string_view text, const toml::source_region& where, std::string_view message) {
    // Lines and columns count from 1. An unset position of 0 is raised to 1, as `column - 1` below
    // would otherwise wrap around.
    const std::size_t line = std::max<std::size_t>(where.begin.line, 1);
    const std::size_t column = std::max<std::size_t>(where.begin.column, 1);
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::size_t start = 0;
    for (std::size_t l = 1; l < line && start < text.size(); ++l) {
        const std::size_t nl = text.find('\n', start);
        start = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    std::string_view content = text.substr(start);
    content = content.substr(0, content.find('\n'));
    // With CRLF line ends the carriage return is still attached after the cut at the newline, and
    // must not get into the message.
    if (content.ends_with('\r')) {
        content.remove_suffix(1);
    }
    // A single caret is used when the region spans several lines or is empty. For `role = "Hook"`
    // the value runs from column 8 to column 14, the end not included, which gives six carets.
    std::size_t width = 1;
    if (where.end.line == where.begin.line && where.end.column > where.begin.column) {
        width = where.end.column - where.begin.column;
    }
    const Excerpt shown = excerpt(content, column - 1);
    // The marker stops where the excerpt does.
    if (shown.at < shown.end) {
        // Applied only when the fault stands within the shown text. At or past its end the
        // subtraction would give 0 or wrap, so the width is left alone and a caret still appears
        // after the line.
        width = std::min(width, shown.end - shown.at);
    }
    const std::string number = std::to_string(line);
    const std::string gutter(number.size(), ' ');
    return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}{}\n{}", line, column,
                       gutter, number, shown.text, gutter, std::string(shown.at, ' '),
                       std::string(width, '^'), message);
}

} // namespace

// Only the language and hook roles are tied to `stage`; any other role passes with or without one.
std::expected<void, PluginProtocolError> PluginManifest::validate_role() const {
    if (role == PackageRole::Language && stage) {
        return std::unexpected(PluginProtocolError::manifest_toml(
            "language packages must not set `stage` (they own plan+finalize)"));
    }
    if (role == PackageRole::Hook && !stage) {
        return std::unexpected(PluginProtocolError::manifest_toml("hook packages require `stage`"));
    }
    return {};
}

// The steps run in a fixed order: sections are merged first, then gaps are filled with defaults,
// then the role is settled and checked. Filling defaults earlier would make an omitted value look
// like a written one and block the merge.
std::expected<PluginManifest, PluginProtocolError> parse_manifest(std::string_view text) {
    // 1-2: the document and its records.
    PluginManifest m;
    const auto root = base::parse_toml(text);
    if (!root) {
        // toml++ quotes keys whole in its messages ("cannot redefine
        // existing table '...'").
        return std::unexpected(PluginProtocolError::manifest_toml(
            report(text, root.error().source, shortened(root.error().description, 2 * kReportExcerpt))));
    }
    // Faults up to this point carry a position and an excerpt. The rules further down work on the
    // merged record and report without one.
    if (auto s = read(*root, m); !s) {
        return std::unexpected(
            PluginProtocolError::manifest_toml(report(text, s.error().where, s.error().message)));
    }
    // 3: identity from [package] where the top level leaves it empty.
    if (m.package) {
        if (m.id.empty()) {
            m.id = m.package->id;
        }
        if (m.name.empty()) {
            m.name = m.package->name;
        }
        if (m.version.empty()) {
            m.version = m.package->version;
        }
    }
    // 4: [plugin] wins, its own defaults included; stage and entry only when set.
    if (m.plugin) {
        // These are copied without a test because the section cannot show whether they were
        // written. A top-level `order = 5` beside a `[plugin]` that omits `order` ends up as the
        // section's default.
        m.protocol = m.plugin->protocol;
        m.role = m.plugin->role;
        m.runtime = m.plugin->runtime;
        m.order = m.plugin->order;
        m.enabled_by_default = m.plugin->enabled_by_default;
        if (m.plugin->stage) {
            m.stage = m.plugin->stage;
        }
        if (m.plugin->entry) {
            m.entry = m.plugin->entry;
        }
    }
    // 5
    if (m.verification && m.verification->sha256) {
        // The hash in `[verification]` wins over a top-level `sha256`, which stays in force when
        // the section omits it.
        m.sha256 = m.verification->sha256;
    }
    // 6
    if (m.protocol.empty()) {
        // Must come before step 8, so that a manifest naming no protocol passes the comparison
        // there.
        m.protocol = kPluginProtocol;
    }
    if (m.version.empty()) {
        m.version = "1.0.0";
    }
    // Runs after the merge, so the id used as the name may itself come from `[package]`.
    if (m.name.empty()) {
        m.name = m.id;
    }
    if (!m.entry) {
        m.entry = kDefaultEntry;
    }
    // 7: a declared stage makes a hook, unless it stands at the top level
    // beside a [plugin] table that declares none.
    if (m.stage && (!m.plugin || m.plugin->stage)) {
        // A `[plugin]` with the language role and its own stage becomes a hook here and raises no
        // error. A top-level stage beside a `[plugin]` without one leaves the role as that section
        // gave it.
        m.role = PackageRole::Hook;
    }
    // 8
    if (m.protocol != kPluginProtocol) {
        return std::unexpected(PluginProtocolError::protocol_tag_mismatch(m.protocol));
    }
    // 9
    if (m.role == PackageRole::Hook && !m.stage) {
        // Must come before the check below, which refuses a hook without a stage. It also follows
        // step 7, so the role is final by now.
        m.stage = PluginStage::PostPitch;
    }
    // 10
    if (auto v = m.validate_role(); !v) {
        // After steps 7 and 9 the hook rule always holds. What can still fail is a top-level
        // `stage` beside a `[plugin]` whose role is language and which sets no stage itself.
        return std::unexpected(v.error());
    }
    return m;
}

} // namespace plugin_protocol
