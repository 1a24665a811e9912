/*
 * Builds the install record as TOML text, one `key = value` line per field. Each value is first
 * turned into text or an error by a helper for its kind, and the lines are joined only afterwards,
 * so a caller gets either the whole record or one message. Nothing is written to disk here.
 */
#include "editor/models/managed_model_metadata.h"

#include "base/unicode.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <limits>
#include <sstream>

namespace editor::models {

namespace {

// As the sole flag, this writes non-ASCII characters as they are instead of as escapes, and leaves
// single-quoted and multi-line strings switched off.
constexpr auto kModelRecordFlags = toml::format_flags::allow_unicode_strings;

// One value as TOML writes it: quoted and escaped texts, bracketed arrays.
template <typename Node> std::string model_record_value(const Node& node) {
    std::ostringstream out;
    out << toml::toml_formatter{node, kModelRecordFlags};
    return out.str();
}

std::expected<std::string, std::string> model_record_text(std::string_view key, std::string_view text) {
    if (!base::is_valid_utf8(text)) {
        return std::unexpected(fmt::format("`{}` is not UTF-8: {}", key, base::utf8_lossy(text)));
    }
    return model_record_value(toml::value<std::string>(std::string(text)));
}

// The largest value accepted is 9223372036854775807; one more is refused instead of turning
// negative in a signed reader.
std::expected<std::string, std::string> model_record_integer(std::string_view key, std::uint64_t value) {
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(fmt::format("`{}` {} is beyond TOML's integers", key, value));
    }
    return std::to_string(value);
}

} // namespace

std::expected<std::string, std::string> format_model_record(const ManagedModelMetadata& record) {
    toml::array parts;
    // Checked ahead of the table below, so a bad part name is reported before a bad `id`.
    for (const std::string& part : record.installed_parts) {
        if (!base::is_valid_utf8(part)) {
            return std::unexpected(fmt::format("`installed_parts` is not UTF-8: {}", base::utf8_lossy(part)));
        }
        parts.push_back(part);
    }
    // An array keeps the order written here, and the loop below reports the first failed key in
    // that order.
    const std::pair<std::string_view, std::expected<std::string, std::string>> lines[] = {
        {"format", std::to_string(record.format)},
        {"id", model_record_text("id", record.id)},
        {"version", model_record_text("version", record.version)},
        {"source_url", model_record_text("source_url", record.source_url)},
        {"archive_size", model_record_integer("archive_size", record.archive_size)},
        {"archive_sha256", model_record_text("archive_sha256", record.archive_sha256)},
        {"installed_parts", model_record_value(parts)},
        {"updated_unix", model_record_integer("updated_unix", record.updated_unix)},
    };
    std::string out;
    for (const auto& [key, value] : lines) {
        if (!value) {
            return std::unexpected(value.error());
        }
        out += fmt::format("{} = {}\n", key, *value);
    }
    return out;
}

} // namespace editor::models
