/*
 * Turns label text into labels and timing rows, and writes labels back as text. Both readers walk
 * the text line by line, trim each line, skip blank ones and stop at the first bad one, leaving
 * its error in a captured variable that is returned after the walk. A label line is split into two
 * numbers and a context, and the phoneme and note are then searched for inside that context. Label
 * lines have to be read in order, because the onset slot of a label depends on the label before
 * it.
 */
#include "engine/score/label_text.h"

#include "base/numeric.h"

#include "engine/score/phone_set.h"

#include "base/try_reserve.h"
#include "base/unicode.h"
#include "base/white_space.h"

#include <fmt/format.h>

namespace engine::score {

namespace {

bool is_word_character(char32_t c) {
    return c == U'_' || base::is_alphanumeric(c);
}

// Calls `visit(line, number)` for each line, split at "\n" with a "\r" before
// it dropped, numbered from 1. A final line feed ends the last line; it does
// not start an empty one. Stops early when `visit` returns false.
template <class Visit> void for_each_line(std::string_view text, Visit visit) {
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        // Without another line feed `feed` is npos, and substr then takes all the remaining text,
        // so an unterminated last line is still visited.
        std::string_view line = text.substr(0, feed);
        text = feed == std::string_view::npos ? std::string_view{} : text.substr(feed + 1);
        if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!visit(line, ++number)) {
            return;
        }
    }
}

// Tries each "-" from the left until one is followed by a word and then "+". In "xx^xx-sil+s=a"
// the text after the dash is "sil+s=a", which gives "sil". A dash followed by "a^b+" is passed
// over, because "^" is not a word character.
std::optional<std::string_view> central_phoneme(std::string_view context) {
    for (std::size_t dash = context.find('-'); dash != std::string_view::npos;
         dash = context.find('-', dash + 1)) {
        if (auto word = word_before(context.substr(dash + 1), U'+')) {
            return word;
        }
    }
    return std::nullopt;
}

// Accepts a context that opens with "E:" directly, then looks for "/E:" further on. "/E:C4]" gives
// "C4"; a group whose word is empty or broken by another character before "]" is passed over and
// the search goes on.
std::optional<std::string_view> note_text(std::string_view context) {
    if (context.starts_with("E:")) {
        if (auto word = word_before(context.substr(2), U']')) {
            return word;
        }
    }
    for (std::size_t at = context.find("/E:"); at != std::string_view::npos;
         at = context.find("/E:", at + 1)) {
        if (auto word = word_before(context.substr(at + 3), U']')) {
            return word;
        }
    }
    return std::nullopt;
}

} // namespace

// Steps by whole code points, so white space of several bytes is recognised and no character is
// cut. " 12 34" gives the field "12" and the rest " 34", while "34" alone gives nothing; a caller
// that accepts a last token has to handle that case itself. Both loops rely on decode_utf8
// reporting a length above zero.
std::optional<TakenField> take_field(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const base::Utf8Step step = base::decode_utf8(text, pos);
        if (!base::is_white_space(step.code_point)) {
            break;
        }
        pos += step.length;
    }
    const std::size_t start = pos;
    while (pos < text.size()) {
        const base::Utf8Step step = base::decode_utf8(text, pos);
        if (base::is_white_space(step.code_point)) {
            return TakenField{text.substr(start, pos - start), text.substr(pos)};
        }
        pos += step.length;
    }
    return std::nullopt; // only whitespace left, or nothing after the field
}

std::optional<std::string_view> word_before(std::string_view text, char32_t terminator) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const base::Utf8Step step = base::decode_utf8(text, pos);
        // The terminator is tested before the word check, because "+" and "]" are not word
        // characters and would otherwise end the search as a failure.
        if (step.valid && step.code_point == terminator) {
            if (pos == 0) {
                return std::nullopt;
            }
            return text.substr(0, pos);
        }
        // `valid` is checked here and above, so malformed bytes match neither the terminator nor a
        // word character, whatever code point the decoder reports for them.
        if (!step.valid || !is_word_character(step.code_point)) {
            return std::nullopt;
        }
        pos += step.length;
    }
    return std::nullopt;
}

// Compares with the directly preceding label only, so a group is an unbroken run of equal starts:
// starts 0, 0, 0, 50 get slots 0, 1, 2, 0.
std::optional<std::uint8_t> next_onset_slot(const Label* previous, std::int64_t start) {
    if (previous == nullptr || previous->start != start) {
        return 0;
    }
    // Slot 7 belongs to the eighth label of a group, so there is no slot left for another.
    if (previous->onset_slot >= 7) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(previous->onset_slot + 1);
}

std::expected<Label, Error> read_label_line(std::string_view line, const std::string& location,
                                            const Label* previous) {
    const std::optional<TakenField> start_field = take_field(line);
    // take_field needs white space after the field, so for "0 850000" this second call gives
    // nothing and the line is refused as incomplete.
    const std::optional<TakenField> end_field =
        start_field ? take_field(start_field->rest) : std::optional<TakenField>{};
    const std::string_view context = end_field ? base::trim_white_space(end_field->rest) : std::string_view{};
    if (!end_field || context.empty()) {
        return std::unexpected(label_parse_error(location, "expected start, end, and context"));
    }
    const std::optional<std::int64_t> start = base::parse_integer<std::int64_t>(start_field->field);
    const std::optional<std::int64_t> end =
        start ? base::parse_integer<std::int64_t>(end_field->field) : std::nullopt;
    if (!start || !end) {
        return std::unexpected(label_parse_error(location, "timestamps must be integers"));
    }
    // Equal times are refused too, so a label lasts at least one tick. A negative start is
    // accepted here, unlike in timing rows.
    if (*end <= *start) {
        return std::unexpected(label_parse_error(location, "label duration must be positive"));
    }

    const std::optional<std::string_view> phoneme_text = central_phoneme(context);
    if (!phoneme_text) {
        return std::unexpected(label_parse_error(location, "central phoneme is missing"));
    }
    const std::optional<std::uint8_t> phoneme = phone_set_index(*phoneme_text);
    if (!phoneme) {
        return std::unexpected(Error{Error::UnsupportedPhoneme{location, std::string(*phoneme_text)}});
    }

    const std::optional<std::string_view> note_name = note_text(context);
    if (!note_name) {
        return std::unexpected(label_parse_error(location, "E note field is missing"));
    }
    const std::optional<Note> note = Note::parse(*note_name);
    if (!note) {
        return std::unexpected(Error{Error::UnsupportedNote{location, std::string(*note_name)}});
    }

    const std::optional<std::uint8_t> slot = next_onset_slot(previous, *start);
    if (!slot) {
        return std::unexpected(label_parse_error(location, kOnsetGroupTooLarge));
    }
    // `context` is a view into the caller's text, so the label takes its own copy.
    return Label{*note, std::string(context), *start, *end, *phoneme, *slot};
}

std::expected<std::vector<Label>, Error> read_label_text(std::string_view text, std::string_view source) {
    std::vector<Label> labels;
    std::optional<Error> failure;

    for_each_line(text, [&](std::string_view raw_line, std::size_t number) {
        const std::string_view line = base::trim_white_space(raw_line);
        if (line.empty()) {
            return true;
        }
        // The pointer to the last label holds for this call only, since the push_back below may
        // move the vector's storage.
        auto label = read_label_line(line, fmt::format("{}:{}", source, number),
                                     labels.empty() ? nullptr : &labels.back());
        if (!label) {
            failure = std::move(label.error());
            return false;
        }
        labels.push_back(std::move(*label));
        return true;
    });

    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    // Text that is empty or has only blank lines is an error here, whereas read_timing_label_text
    // returns an empty list for it.
    if (labels.empty()) {
        return std::unexpected(label_parse_error(std::string(source), "label is empty"));
    }
    return labels;
}

std::expected<std::vector<TimingRow>, Error> read_timing_label_text(std::string_view text) {
    std::vector<TimingRow> rows;
    std::optional<Error> failure;
    std::size_t row_number = 0;

    for_each_line(text, [&](std::string_view raw_line, std::size_t) {
        const std::string_view line = base::trim_white_space(raw_line);
        if (line.empty()) {
            return true;
        }
        // Counted after the blank check, so a row on the second line below a blank first one is
        // reported as "input:1".
        ++row_number;
        const std::string location = fmt::format("input:{}", row_number);

        // The line is trimmed, so its first token runs to the first whitespace
        // (or the end) and a second token follows that whitespace, if any.
        std::string_view first = line;
        std::string_view after_first;
        if (const std::optional<TakenField> taken = take_field(line)) {
            first = taken->field;
            after_first = taken->rest;
        }
        // The start is checked before an end is looked for, so a line holding just "abc" is
        // reported for its start and not for a missing end.
        const std::optional<std::int64_t> start = base::parse_integer<std::int64_t>(first);
        if (!start) {
            failure = label_parse_error(location, "timing start must be an integer");
            return false;
        }
        const std::string_view remainder = base::trim_white_space(after_first);
        if (remainder.empty()) {
            failure = label_parse_error(location, "timing row has no end");
            return false;
        }
        // `remainder` is trimmed, so when take_field finds nothing it is a single token and serves
        // as the end whole.
        std::string_view second = remainder;
        if (const std::optional<TakenField> taken = take_field(remainder)) {
            second = taken->field;
        }
        const std::optional<std::int64_t> end = base::parse_integer<std::int64_t>(second);
        if (!end) {
            failure = label_parse_error(location, "timing end must be an integer");
            return false;
        }
        if (*start < 0 || *start >= *end) {
            failure = Error{Error::InvalidTiming{
                fmt::format("timing row {} has invalid bounds {}..{}", row_number, *start, *end)}};
            return false;
        }
        rows.push_back(TimingRow{*start, *end});
        return true;
    });

    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    return rows;
}

std::expected<std::string, Error> timing_lab_bytes(std::span<const Label> labels) {
    std::string out;
    std::size_t capacity = 0;
    const Error overflow{Error::ArithmeticOverflow{"allocating timing-label output"}};
    // 64 bytes per label is an estimate, not a limit, as the inserter grows the string for longer
    // lines. Three labels reserve 192 bytes, and an empty list reserves 8. A failed reservation is
    // reported with the same error as an overflowing product.
    if (__builtin_mul_overflow(labels.size(), std::size_t{64}, &capacity)) {
        return std::unexpected(overflow);
    }
    if (!base::try_reserve(out, std::max<std::size_t>(capacity, 8))) {
        return std::unexpected(overflow);
    }
    for (const Label& label : labels) {
        // A label with an empty context still gets the space after its end. read_timing_label_text
        // can read such a line back, but read_label_text refuses it for lack of a context.
        fmt::format_to(std::back_inserter(out), "{} {} {}\n", label.start, label.end, label.context);
    }
    return out;
}

} // namespace engine::score
