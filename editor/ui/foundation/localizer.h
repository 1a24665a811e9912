// The translation catalogue: one Fluent bundle per usable locale, read from
// "en-US.ftl" and "vi-VN.ftl" in one folder. A locale whose file is missing
// or broken in any way is left out as a whole; the catalogue never changes
// once built.
#pragma once

#include "editor/i18n/ui_message.h"
#include "editor/ui/foundation/fluent_bundle.h"

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::ui::foundation {

// The locales, in the order they are loaded.
inline constexpr std::string_view kEnglishLocale = "en-US";
inline constexpr std::string_view kVietnameseLocale = "vi-VN";

// A message formatted in one locale: the text, or none when the locale or
// message is missing, the message has no value, or resolving it reported
// errors (then listed).
struct LocaleFormat {
    std::optional<std::string> text;
    std::vector<std::string> errors;
};

struct Localizer {
    std::map<std::string, FluentBundle, std::less<>> bundles;

    // Reads both message files from `folder`. Never fails: each unusable
    // locale is reported with the warning "UI translation resource
    // unavailable" and left out.
    static Localizer load(const std::filesystem::path& folder);

    // The message in `locale`, or none; a resolution error is logged as "UI
    // translation format failed".
    std::optional<std::string> format(std::string_view locale, const i18n::UiMessage& message) const;
    // The same without logging, with the errors.
    LocaleFormat try_format(std::string_view locale, const i18n::UiMessage& message) const;
};

// The bundle of `locale` from "<folder>/<locale>.ftl", or the text of the
// first failing step: the read error, "parse errors: [...]", "invalid
// locale: ..." or "duplicate messages: [...]".
std::expected<FluentBundle, std::string> load_locale(const std::filesystem::path& folder,
                                                     std::string_view locale);

} // namespace editor::ui::foundation
