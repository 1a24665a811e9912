// Writing a manifest back as TOML text. toml++ would sort the keys; the
// order here is the records' declaration order, with the top-level keys
// first and then one table after another:
//
//     protocol = "velmora.plugin/v1"
//     id = "pitch.wobble"
//     ...
//     enabled_by_default = false
//
//     [plugin]
//     ...
//
//     [[ui.controls]]
//     key = "mode"
//     ...
//
//     [[ui.controls.choices]]
//     value = "soft"
//     label = "Soft"
//
// An empty [ui] or [verification] is written as its bare header, so that it
// reads back as present.
#include "plugin_protocol/plugin_manifest.h"

#include "base/json_writer.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace plugin_protocol {

namespace {

// Builds the text by appending to one buffer in call order. Nothing tracks which table is open, so
// a key belongs to whichever header was written last, and the caller has to order its calls
// accordingly. A value that cannot be written records a message instead of stopping the run, so
// failure() must be checked before the text is used.
class TomlWriter {
public:
    // The first failure, if any; later writes are then ignored.
    const std::optional<std::string>& failure() const { return failure_; }
    // Moves the buffer out, so this is the last call on a writer.
    std::string finish() { return std::move(out_); }

    // The name is written as it stands, without the quoting that key() applies, so the dot in
    // "ui.controls" nests the table under ui. A blank line separates tables, except when the
    // header opens the text.
    void header(std::string_view name, bool array_of_tables = false) {
        if (!out_.empty()) {
            out_ += '\n';
        }
        out_ += array_of_tables ? "[[" : "[";
        out_ += name;
        out_ += array_of_tables ? "]]\n" : "]\n";
    }

    // Leaves the line open for the value. Inline tables inside a control's default use it too, so
    // it must not add a newline.
    void key(std::string_view key) {
        write_key(key);
        out_ += " = ";
    }

    void line(std::string_view k, std::string_view value) {
        key(k);
        write_string(value);
        out_ += '\n';
    }
    // Without this overload a string literal or char pointer would pick the bool one, because
    // pointer to bool is a standard conversion and is preferred over constructing a string_view.
    // The line would then read true.
    void line(std::string_view k, const char* value) { line(k, std::string_view(value)); }
    void line(std::string_view k, bool value) {
        key(k);
        out_ += value ? "true\n" : "false\n";
    }
    void line(std::string_view k, std::int64_t value) {
        key(k);
        out_ += std::to_string(value);
        out_ += '\n';
    }
    void line(std::string_view k, double value) {
        key(k);
        write_float(value);
        out_ += '\n';
    }
    // Writes the array on one line, such as stages = ["a", "b"]; an empty vector gives [].
    void line(std::string_view k, const std::vector<std::string>& values) {
        key(k);
        out_ += '[';
        for (std::size_t i = 0; i < values.size(); ++i) {
            out_ += i == 0 ? "" : ", ";
            write_string(values[i]);
        }
        out_ += "]\n";
    }
    // An absent value is expressed by leaving the key out, since TOML has no null to write in its
    // place.
    void optional_line(std::string_view k, const std::optional<std::string>& value) {
        if (value) {
            line(k, *value);
        }
    }
    void optional_line(std::string_view k, const std::optional<double>& value) {
        if (value) {
            line(k, *value);
        }
    }
    // The control's key travels along only for the messages, so that a refusal deep inside a
    // nested default still names the control it came from.
    void json_line(std::string_view k, const nlohmann::json& value, std::string_view control_key) {
        key(k);
        write_json(value, control_key);
        out_ += '\n';
    }

private:
    // Keeps the first message only; a later refusal does not replace it.
    void refuse(std::string message) {
        if (!failure_) {
            failure_ = std::move(message);
        }
    }

    // A bare key when it is made of ASCII letters, digits, "_" and "-" only;
    // otherwise a quoted one.
    void write_key(std::string_view key) {
        // An empty key has to be quoted, and so does one with a dot: a name such as a.js in [fs]
        // becomes "a.js", because bare it would be read as key js inside a table a.
        const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-';
        });
        if (bare) {
            out_ += key;
        } else {
            write_string(key);
        }
    }

    // A basic string: quotation mark, backslash and control characters
    // (DEL included) escaped, everything else as UTF-8.
    void write_string(std::string_view text) {
        // Checked before the opening quote. On refusal the line stays without a value, which does
        // no harm because write_manifest then returns the message and drops the text. The message
        // carries a lossy copy, so it can be shown itself.
        if (!base::is_valid_utf8(text)) {
            refuse(fmt::format("text is not UTF-8: {}", base::utf8_lossy(text)));
            return;
        }
        out_ += '"';
        for (char c : text) {
            // Plain char may be signed, in which case the bytes of a multi-byte character would be
            // negative and pass the test for being below 0x20. As unsigned they are 0x80 or more
            // and are copied unchanged.
            const auto byte = static_cast<unsigned char>(c);
            switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\t':
                out_ += "\\t";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\r':
                out_ += "\\r";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out_ += fmt::format("\\u{:04X}", byte);
                } else {
                    out_ += c;
                }
            }
        }
        out_ += '"';
    }

    // Shortest round-trip digits; TOML spells the non-finite values nan and inf.
    void write_float(double value) {
        // NaN is tested first and written without its sign; infinity keeps its sign.
        if (std::isnan(value)) {
            out_ += "nan";
        } else if (std::isinf(value)) {
            out_ += value < 0 ? "-inf" : "inf";
        } else {
            base::append_json_float(out_, value);
        }
    }

    // A JSON value as an inline TOML value; TOML has no null.
    void write_json(const nlohmann::json& value, std::string_view control_key) {
        switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            out_ += value.get<bool>() ? "true" : "false";
            return;
        case nlohmann::json::value_t::number_integer:
            out_ += std::to_string(value.get<std::int64_t>());
            return;
        case nlohmann::json::value_t::number_unsigned: {
            const auto v = value.get<std::uint64_t>();
            // TOML integers are signed 64-bit here: 9223372036854775807 is still written,
            // 9223372036854775808 is refused. The digits appended after a refusal are dropped with
            // the rest of the text.
            if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                refuse(fmt::format("integer {} in the default of control `{}` is out of TOML's range", v,
                                   control_key));
            }
            out_ += std::to_string(v);
            return;
        }
        case nlohmann::json::value_t::number_float:
            write_float(value.get<double>());
            return;
        case nlohmann::json::value_t::string:
            write_string(value.get_ref<const std::string&>());
            return;
        case nlohmann::json::value_t::array:
            out_ += '[';
            for (std::size_t i = 0; i < value.size(); ++i) {
                out_ += i == 0 ? "" : ", ";
                write_json(value[i], control_key);
            }
            out_ += ']';
            return;
        case nlohmann::json::value_t::object: {
            if (value.empty()) {
                out_ += "{}";
                return;
            }
            out_ += "{ ";
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                out_ += first ? "" : ", ";
                first = false;
                key(it.key());
                write_json(it.value(), control_key);
            }
            out_ += " }";
            return;
        }
        // A null takes this branch at any depth, so a single null element in an array fails the
        // whole manifest.
        default:
            refuse(fmt::format("unsupported null value in the default of control `{}`", control_key));
            return;
        }
    }

    std::string out_;
    std::optional<std::string> failure_;
};

// Looks the written form up by the enumerator's position, so each table must list its forms in the
// order of its enum. PluginStage::LanguagePlan is 1 and gives "language.plan". Reordering an enum
// without its table would write wrong values silently.
template <std::size_t N, class E>
std::string_view form(const std::array<std::string_view, N>& forms, E value) {
    return forms[static_cast<std::size_t>(value)];
}

// Writes one [[ui.controls]] entry, then its choices. The default is always written, so a control
// whose default is null makes write_manifest fail.
void write_control(TomlWriter& w, const PluginControl& c) {
    w.header("ui.controls", true);
    w.line("key", c.key);
    w.line("label", c.label);
    w.line("type", form(kControlTypeForms, c.control_type));
    w.optional_line("min", c.min);
    w.optional_line("max", c.max);
    w.optional_line("step", c.step);
    w.json_line("default", c.default_value.value, c.key);
    w.optional_line("help", c.help);
    w.line("cacheScope", form(kCacheScopeForms, c.cache_scope));
    w.optional_line("group", c.group);
    // Zero is the record's initial value, so leaving the key out loses nothing.
    if (c.group_index != 0) {
        // The explicit std::int64_t selects the integer overload; a 32-bit argument would be
        // ambiguous between bool, integer and double.
        w.line("groupIndex", std::int64_t{c.group_index});
    }
    if (!c.stages.empty()) {
        w.line("stages", c.stages);
    }
    // The choices' own tables follow the control's plain keys, which would
    // otherwise land in the last choice.
    for (const PluginControlChoice& choice : c.choices) {
        // TOML attaches this entry to the latest [[ui.controls]], so the choices must be written
        // before the next control starts.
        w.header("ui.controls.choices", true);
        w.line("value", choice.value);
        w.line("label", choice.label);
    }
}

} // namespace

// Runs through the record once. The top-level keys have to come before the first header, since a
// key after a header belongs to that table. Each optional section is written only when it is set.
std::expected<std::string, std::string> write_manifest(const PluginManifest& m) {
    TomlWriter w;
    w.line("protocol", m.protocol);
    w.line("id", m.id);
    w.line("version", m.version);
    w.line("name", m.name);
    w.line("role", form(kPackageRoleForms, m.role));
    if (m.stage) {
        w.line("stage", form(kPluginStageForms, *m.stage));
    }
    w.line("runtime", form(kRuntimeKindForms, m.runtime));
    w.optional_line("entry", m.entry);
    w.optional_line("sha256", m.sha256);
    w.line("order", std::int64_t{m.order});
    w.line("enabled_by_default", m.enabled_by_default);

    if (const auto& p = m.package) {
        w.header("package");
        w.line("id", p->id);
        w.line("name", p->name);
        w.line("version", p->version);
        w.optional_line("description", p->description);
        if (!p->authors.empty()) {
            w.line("authors", p->authors);
        }
        w.optional_line("license", p->license);
        w.optional_line("repository", p->repository);
        w.optional_line("homepage", p->homepage);
    }
    if (const auto& p = m.plugin) {
        w.header("plugin");
        w.line("protocol", p->protocol);
        w.line("role", form(kPackageRoleForms, p->role));
        if (p->stage) {
            w.line("stage", form(kPluginStageForms, *p->stage));
        }
        w.line("runtime", form(kRuntimeKindForms, p->runtime));
        w.optional_line("entry", p->entry);
        w.line("order", std::int64_t{p->order});
        w.line("enabled_by_default", p->enabled_by_default);
        w.line("preserves_unvoiced", p->preserves_unvoiced);
    }
    if (const auto& v = m.verification) {
        w.header("verification");
        w.optional_line("sha256", v->sha256);
    }
    if (!m.fs.empty()) {
        w.header("fs");
        // A std::map, so the names come out in byte order whatever order they were read in.
        for (const auto& [name, path] : m.fs) {
            w.line(name, path);
        }
    }
    if (const auto& ui = m.ui) {
        // With at least one control the [[ui.controls]] headers already imply the ui table, so the
        // bare header is needed only when the list is empty.
        if (ui->controls.empty()) {
            w.header("ui");
        }
        for (const PluginControl& control : ui->controls) {
            write_control(w, control);
        }
    }
    if (const auto& u = m.update) {
        w.header("update");
        w.line("metadata_url", u->metadata_url);
        w.optional_line("entry_url", u->entry_url);
        w.line("enabled", u->enabled);
    }
    // One check covers every write above, as the writer keeps its failure to the end.
    if (w.failure()) {
        return std::unexpected(*w.failure());
    }
    return w.finish();
}

} // namespace plugin_protocol
