/*
 * Turns a user's template and one voice's values into a ".wav" file name, or into an error that
 * says why it cannot. render_stem_name checks the raw template, expands it, checks the expanded
 * text, trims it and only then tests for an empty or reserved name, so which error is reported
 * depends on that order. Values go through sanitize_substitution and are repaired, whereas bad
 * characters in the template itself are refused. find_duplicate_stem works on the finished names
 * of all voices together.
 */
#include "editor/stem_export/stem_name.h"

#include "base/file_name_fit.h"
#include "base/unicode.h"
#include "base/white_space.h"

#include <fmt/format.h>
#include <unordered_set>

namespace editor::stem_export {

namespace {

using Kind = StemTemplateError::Kind;

StemTemplateError error(Kind kind, std::string text = {}) {
    return {kind, std::move(text)};
}

bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// Quotation mark, *, :, <, >, ?, and vertical line: refused anywhere.
bool is_refused(char32_t c) {
    return c == U'"' || c == U'*' || c == U':' || c == U'<' || c == U'>' || c == U'?' || c == U'|';
}

void drop_trailing_dots_and_spaces(std::string& text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
        text.pop_back();
    }
}

bool ends_with_wav(const std::string& text) {
    return text.size() >= 4 && base::ascii_iequals(std::string_view(text).substr(text.size() - 4), ".wav");
}

} // namespace

std::string StemTemplateError::display() const {
    switch (kind) {
    case Kind::UnbalancedExpression:
        return "stem template contains an unbalanced expression";
    case Kind::UnknownExpression:
        // fmt halves doubled braces, so four print as two and the inner pair takes the argument:
        // "x" is shown as `{{x}}`.
        return fmt::format("unknown stem template expression `{{{{{}}}}}`", text);
    case Kind::PathSeparator:
        return "stem template cannot contain path separators";
    case Kind::AbsolutePath:
        return "stem template cannot be an absolute path";
    case Kind::TraversalComponent:
        return "stem template cannot contain traversal components";
    case Kind::EmptyFileName:
        return "stem filename is empty";
    case Kind::ReservedName:
        return fmt::format("stem filename `{}` is reserved on Windows", text);
    case Kind::DuplicateStem:
        return fmt::format("Two stems resolve to \"{}\". Add {{{{channel_number}}}} to the template.", text);
    }
    return {};
}

std::string sanitize_substitution(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const base::Utf8Step step = base::decode_utf8(text, pos);
        const char32_t c = step.code_point;
        // Each refused code point becomes one "_", so "a/b: c?" gives "a_b_ c_". Bytes that do not
        // decode are copied as they are.
        if (step.valid && (is_control(c) || is_refused(c) || c == U'/' || c == U'\\')) {
            out.push_back('_');
        } else {
            out.append(text.substr(pos, step.length));
        }
        pos += step.length;
    }
    // Trimming comes after the replacement, so a tab at the start has already become "_" and stays
    // in the name.
    std::string trimmed(base::trim_white_space(out));
    drop_trailing_dots_and_spaces(trimmed);
    return trimmed;
}

bool is_windows_device_name(std::string_view name) {
    // The extension does not matter to the reservation: "NUL .txt" is cut to "NUL ", then to
    // "NUL".
    std::string part(name.substr(0, name.find('.')));
    drop_trailing_dots_and_spaces(part);
    if (part.empty()) {
        return false;
    }
    part = base::ascii_uppercase(part);
    if (part == "CON" || part == "PRN" || part == "AUX" || part == "NUL") {
        return true;
    }
    return part.size() == 4 && (part.starts_with("COM") || part.starts_with("LPT")) && part[3] >= '1' &&
           part[3] <= '9';
}

std::expected<std::string, StemTemplateError> render_stem_name(std::string_view tpl,
                                                               const StemNameValues& values) {
    // 1. The raw template.
    if (!tpl.empty() && (tpl[0] == '/' || tpl[0] == '\\')) {
        return std::unexpected(error(Kind::AbsolutePath));
    }
    // Any second character ":" counts as a drive prefix, so "a:b" is refused here, while "ab:c"
    // gets as far as step 4 and is reported as PathSeparator.
    if (tpl.size() >= 2 && tpl[1] == ':') {
        return std::unexpected(error(Kind::AbsolutePath));
    }
    if (tpl.find('/') != std::string_view::npos || tpl.find('\\') != std::string_view::npos) {
        return std::unexpected(error(Kind::PathSeparator));
    }
    // 2. Expansion.
    std::string out;
    std::string_view rest = tpl;
    // Substituted values go straight to out and are not searched again, so a project named
    // "{{channel}}" appears literally. Text before an opening "{{" is copied without a brace
    // check, which lets "a}b{{project}}" through.
    for (std::size_t open = rest.find("{{"); open != std::string_view::npos; open = rest.find("{{")) {
        out.append(rest.substr(0, open));
        rest.remove_prefix(open + 2);
        const std::size_t close = rest.find("}}");
        if (close == std::string_view::npos) {
            return std::unexpected(error(Kind::UnbalancedExpression));
        }
        const std::string_view expression = rest.substr(0, close);
        if (expression.find("{{") != std::string_view::npos) {
            return std::unexpected(error(Kind::UnbalancedExpression));
        }
        if (expression == "project") {
            out += sanitize_substitution(values.project);
        } else if (expression == "channel") {
            out += sanitize_substitution(values.channel);
        } else if (expression == "channel_number") {
            // channel_number is a std::uint8_t; appended directly it would add a single character
            // instead of its digits.
            out += std::to_string(values.channel_number);
        } else {
            return std::unexpected(error(Kind::UnknownExpression, std::string(expression)));
        }
        rest.remove_prefix(close + 2);
    }
    // 3. The text after the last expression.
    if (rest.find_first_of("{}") != std::string_view::npos) {
        return std::unexpected(error(Kind::UnbalancedExpression));
    }
    out.append(rest);
    // 4. Characters no file name may hold.
    for (std::size_t pos = 0; pos < out.size();) {
        const base::Utf8Step step = base::decode_utf8(out, pos);
        if (step.valid && (is_control(step.code_point) || is_refused(step.code_point))) {
            return std::unexpected(error(Kind::PathSeparator));
        }
        pos += step.length;
    }
    // 5-6. Trimming and the ".wav" ending the user may have written.
    std::string name(base::trim_white_space(out));
    drop_trailing_dots_and_spaces(name);
    // Trimming inside the loop uncovers further endings: "Song.Wav. .wav" becomes "Song.Wav. ",
    // then "Song.Wav", then "Song".
    while (ends_with_wav(name)) {
        name.resize(name.size() - 4);
        drop_trailing_dots_and_spaces(name);
    }
    // 7-9.
    if (name.empty()) {
        return std::unexpected(error(Kind::EmptyFileName));
    }
    if (is_windows_device_name(name)) {
        return std::unexpected(error(Kind::ReservedName, name));
    }
    // A project's and a voice's names may each have 1024 bytes: the file
    // system takes 255 for a name, ".wav" kept.
    return base::fit_file_name(name + ".wav");
}

std::optional<StemTemplateError> find_duplicate_stem(std::span<const std::string> names) {
    std::unordered_set<std::string> seen;
    for (const std::string& name : names) {
        // The lower-cased form is just the key for comparison; the error carries the name as it
        // was spelled.
        if (!seen.insert(base::unicode_lowercase(name)).second) {
            return error(Kind::DuplicateStem, name);
        }
    }
    return std::nullopt;
}

} // namespace editor::stem_export
