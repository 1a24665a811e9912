/*
 * Loads the translation bundles from a folder and formats messages out of them. Loading reads,
 * parses and checks one file per locale, and keeps a bundle only when every step succeeds.
 * Formatting looks up the locale, then the message, then resolves its pattern with the arguments;
 * an absent entry gives an empty result, a failed resolution gives its errors. One variant returns
 * those errors to the caller, the other logs them and returns just the text.
 */
#include "editor/ui/foundation/localizer.h"

#include "base/debug_text.h"
#include "base/read_file.h"
#include "logging/process_logging.h"

#include <algorithm>
#include <cctype>

namespace editor::ui::foundation {

namespace {

// A translation file of the editor's own is a few dozen kilobytes.
constexpr base::FileLimit kTranslationFileLimit{10 * 1024 * 1024, "a translation file"};

constexpr std::string_view kLogTarget = "velmora::ui::foundation::i18n";

// `["first", "second"]`
std::string debug_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items) {
        // Only the opening bracket is there before the first item, so the separator goes between
        // items and an empty list gives "[]".
        if (out.size() > 1) {
            out += ", ";
        }
        out += base::quote_debug(item);
    }
    return out + "]";
}

// The cast matters: the ctype functions are undefined for negative values, which bytes of
// non-ASCII text can be where char is signed. Empty text passes, so callers check the length as
// well.
bool all_of(std::string_view text, int (*test)(int)) {
    return std::all_of(text.begin(), text.end(),
                       [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

// Checks a language identifier: a language subtag (2-3 or 5-8 letters), then
// optionally a script (4 letters), a region (2 letters or 3 digits) and
// variants (5-8 letters or digits, or a digit and 3 more). The reason when it
// is not one.
std::optional<std::string> language_identifier_problem(std::string_view id) {
    std::vector<std::string_view> subtags;
    for (std::size_t start = 0;;) {
        const std::size_t dash = id.find_first_of("-_", start);
        // For "en-US" the dash is at 2, giving "en"; the next round starts at 3, finds no dash,
        // and the oversized count is clipped to the rest, "US". A trailing dash leaves an empty
        // subtag, which is refused below.
        subtags.push_back(id.substr(start, dash - start));
        if (dash == std::string_view::npos) {
            break;
        }
        start = dash + 1;
    }
    // The split yields at least one subtag, even for an empty identifier, so front() is valid; an
    // empty one then fails the length test.
    const std::string_view language = subtags.front();
    if (!(language.size() >= 2 && language.size() <= 8 && language.size() != 4 &&
          all_of(language, isalpha))) {
        return "Invalid language subtag";
    }
    // The index moves on only when an optional part matches. In "vi-VN" the second subtag is no
    // script, is taken as the region, and nothing is left for the variants.
    std::size_t k = 1;
    if (k < subtags.size() && subtags[k].size() == 4 && all_of(subtags[k], isalpha)) {
        ++k;
    }
    if (k < subtags.size() && ((subtags[k].size() == 2 && all_of(subtags[k], isalpha)) ||
                               (subtags[k].size() == 3 && all_of(subtags[k], isdigit)))) {
        ++k;
    }
    // Whatever remains must be a variant, which also enforces the order: in "en-US-Latn" the
    // script comes too late and is refused, while "1996" passes as a digit and three more.
    for (; k < subtags.size(); ++k) {
        const std::string_view variant = subtags[k];
        const bool long_form = variant.size() >= 5 && variant.size() <= 8 && all_of(variant, isalnum);
        const bool digit_form = variant.size() == 4 && std::isdigit(static_cast<unsigned char>(variant[0])) &&
                                all_of(variant, isalnum);
        if (!long_form && !digit_form) {
            return "Invalid subtag";
        }
    }
    return std::nullopt;
}

} // namespace

std::expected<FluentBundle, std::string> load_locale(const std::filesystem::path& folder,
                                                     std::string_view locale) {
    const std::filesystem::path path = folder / (std::string(locale) + ".ftl");
    auto text = base::read_text_file(path, kTranslationFileLimit);
    if (!text) {
        return std::unexpected(text.error().message);
    }
    FluentResource resource = parse_fluent(*text);
    // A single broken entry rejects the whole file, although the parser has kept the others.
    if (!resource.errors.empty()) {
        return std::unexpected("parse errors: " + debug_list(resource.errors));
    }
    if (auto problem = language_identifier_problem(locale)) {
        return std::unexpected("invalid locale: " + *problem);
    }
    FluentBundle bundle;
    bundle.locale = std::string(locale);
    // The resource is moved into the bundle and not used again. On duplicates the partly filled
    // local bundle is dropped with the return.
    if (auto duplicates = add_resource(bundle, std::move(resource)); !duplicates.empty()) {
        return std::unexpected("duplicate messages: " + debug_list(duplicates));
    }
    return bundle;
}

Localizer Localizer::load(const std::filesystem::path& folder) {
    Localizer localizer;
    for (std::string_view locale : {kEnglishLocale, kVietnameseLocale}) {
        auto bundle = load_locale(folder, locale);
        if (!bundle) {
            logging::emit(logging::Level::Warn, kLogTarget, "UI translation resource unavailable",
                          {{"path", logging::Shown{(folder / (std::string(locale) + ".ftl")).string()}},
                           {"error", bundle.error()}});
            // One unusable locale does not stop the other from loading; with both unusable the
            // catalogue is empty and each lookup gives none.
            continue;
        }
        localizer.bundles.emplace(std::string(locale), std::move(*bundle));
    }
    return localizer;
}

LocaleFormat Localizer::try_format(std::string_view locale, const i18n::UiMessage& message) const {
    // The map's transparent comparison allows a lookup by string_view without building a string.
    const auto bundle = bundles.find(locale);
    if (bundle == bundles.end()) {
        return {};
    }
    const auto found = bundle->second.messages.find(message.id);
    // A message with only attributes has no value to format and counts as absent. Like a missing
    // locale or id, it returns no errors, so format() stays silent about it.
    if (found == bundle->second.messages.end() || !found->second.value) {
        return {};
    }
    FluentFormatted formatted = format_pattern(bundle->second, *found->second.value, message.args);
    // Any error discards the text that was produced, so callers get either a text or errors, never
    // both.
    if (!formatted.errors.empty()) {
        return {std::nullopt, std::move(formatted.errors)};
    }
    return {std::move(formatted.text), {}};
}

std::optional<std::string> Localizer::format(std::string_view locale, const i18n::UiMessage& message) const {
    LocaleFormat formatted = try_format(locale, message);
    if (!formatted.errors.empty()) {
        logging::emit(logging::Level::Warn, kLogTarget, "UI translation format failed",
                      {{"locale", locale}, {"id", message.id}, {"errors", debug_list(formatted.errors)}});
    }
    // Empty after an error as well as for an absent message; the log is what tells the two apart.
    return std::move(formatted.text);
}

} // namespace editor::ui::foundation
