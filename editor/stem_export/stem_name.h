// Stem file names from the user's template: "{{project}}", "{{channel}}" and
// "{{channel_number}}" substituted, values made safe for a file name, and
// templates refused that would leave the export folder or name a device. The
// rules are those Windows imposes, on every platform, so that a project's
// stems can be written anywhere it travels.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace editor::stem_export {

// Why a template cannot be used.
struct StemTemplateError {
    enum class Kind {
        UnbalancedExpression,
        UnknownExpression, // carries the expression as written
        PathSeparator,
        AbsolutePath,
        TraversalComponent, // part of the type; rendering reports a dots-only name as EmptyFileName
        EmptyFileName,
        ReservedName,  // carries the file name without ".wav"
        DuplicateStem, // carries the file name
    };
    Kind kind = Kind::EmptyFileName;
    std::string text{};

    // The message shown to the user.
    std::string display() const;

    friend bool operator==(const StemTemplateError&, const StemTemplateError&) = default;
};

// What the expressions stand for.
struct StemNameValues {
    std::string project;             // the project's name
    std::string channel;             // the voice's display name
    std::uint8_t channel_number = 0; // the voice channel plus one
};

// The file name (not a path) for one voice, always ending in ".wav", cut to
// the 255 bytes a file system takes (base::fit_file_name).
std::expected<std::string, StemTemplateError> render_stem_name(std::string_view template_text,
                                                               const StemNameValues& values);

// Control characters and the characters Windows refuses in names become "_";
// then white space is trimmed and trailing dots and spaces removed.
std::string sanitize_substitution(std::string_view text);

// CON, PRN, AUX, NUL, COM1..COM9 or LPT1..LPT9 (any case) before the first
// ".", trailing dots and spaces ignored.
bool is_windows_device_name(std::string_view name);

// The first name that equals an earlier one after Unicode lower-casing, as a
// DuplicateStem error carrying that later name; none when all differ.
std::optional<StemTemplateError> find_duplicate_stem(std::span<const std::string> names);

} // namespace editor::stem_export
