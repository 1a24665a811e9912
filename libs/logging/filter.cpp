/*
 * Parses filter text into directives and decides from them whether an event is logged. The text is
 * cut at commas, each piece becomes a directive, and one bad piece rejects the whole text, which
 * makes filter_from_variable fall back to the default. The order of directives is kept because it
 * settles ties in enabled.
 */
#include "logging/filter.h"

#include "base/unicode.h"
#include "base/white_space.h"

namespace logging {

namespace {

// A level name, or "off" as an empty minimum. Nothing when it is neither.
std::optional<std::optional<Level>> parse_threshold(std::string_view text) {
    if (base::ascii_iequals(text, "off")) {
        // The outer optional is set and the inner one empty: parsed, with no level let through. A
        // failed parse leaves the outer one empty.
        return std::optional<Level>();
    }
    if (std::optional<Level> level = parse_level(text)) {
        return level;
    }
    return std::nullopt;
}

// A target is a non-empty run of characters without spaces or filter syntax.
bool valid_target(std::string_view target) {
    if (target.empty()) {
        return false;
    }
    for (char c : target) {
        if (c == ' ' || c == '\t' || c == '=' || c == ',' || c == '[' || c == ']' || c == '{' || c == '}') {
            return false;
        }
    }
    return true;
}

std::optional<FilterDirective> parse_directive(std::string_view text) {
    const std::size_t equals = text.find('=');
    // Without "=" the piece must be a threshold, so a lone target such as "quillstone" is
    // rejected.
    if (equals == std::string_view::npos) {
        std::optional<std::optional<Level>> threshold = parse_threshold(text);
        if (!threshold) {
            return std::nullopt;
        }
        return FilterDirective{"", *threshold};
    }
    // Splits at the first "=", so "a=b=info" fails because "b=info" is no threshold.
    const std::string_view target = base::trim_white_space(text.substr(0, equals));
    std::optional<std::optional<Level>> threshold =
        parse_threshold(base::trim_white_space(text.substr(equals + 1)));
    if (!valid_target(target) || !threshold) {
        return std::nullopt;
    }
    return FilterDirective{std::string(target), *threshold};
}

// Whether `target` is `root` or lies beneath it ("root::...").
bool target_within(std::string_view target, std::string_view root) {
    if (root.empty()) {
        return true;
    }
    if (!target.starts_with(root)) {
        return false;
    }
    // The "::" check keeps "quillstone" from covering "quillstone2".
    return target.size() == root.size() || target.substr(root.size()).starts_with("::");
}

} // namespace

bool Filter::enabled(Level level, std::string_view target) const {
    const FilterDirective* best = nullptr;
    for (const FilterDirective& directive : directives) {
        // The longest matching target decides; among equals the later one.
        if (target_within(target, directive.target) &&
            (best == nullptr || directive.target.size() >= best->target.size())) {
            best = &directive;
        }
    }
    // The winner decides alone: with "debug,quillstone=off" an error from "quillstone::studio" is
    // dropped, although "debug" matches too.
    return best != nullptr && best->minimum && level >= *best->minimum;
}

std::optional<Filter> parse_filter(std::string_view text) {
    Filter filter;
    std::size_t start = 0;
    // With <= a text ending in a comma gets one last empty piece, which is skipped, and the loop
    // still ends because start then passes the size.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            comma = text.size();
        }
        const std::string_view piece = base::trim_white_space(text.substr(start, comma - start));
        if (!piece.empty()) {
            std::optional<FilterDirective> directive = parse_directive(piece);
            if (!directive) {
                return std::nullopt;
            }
            filter.directives.push_back(std::move(*directive));
        }
        start = comma + 1;
    }
    if (filter.directives.empty()) {
        return std::nullopt;
    }
    return filter;
}

Filter default_filter() {
    return Filter{{
        {"velmora", Level::Info},
        {"quillstone", Level::Info},
        {std::string(kOnnxRuntimeTarget), Level::Warn},
    }};
}

Filter filter_from_variable(const char* value) {
    // Null must be tested first, since the value is read as text right after.
    if (value == nullptr || !base::is_valid_utf8(value)) {
        return default_filter();
    }
    if (std::optional<Filter> filter = parse_filter(value)) {
        return std::move(*filter);
    }
    return default_filter();
}

} // namespace logging
