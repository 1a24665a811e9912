/*
 * Tracks a run by turning progress reports into a clamped fraction with an estimate of the time
 * left, and messages into entries of a bounded log. begin restarts the clock that both the
 * estimate and the log times are measured from, set_progress moves the run on, and finish or fail
 * ends it. fail also logs its message through push_target, which filters the text, picks hook
 * timings out of it and appends it. The timing parsers skip whatever they cannot read instead of
 * reporting an error.
 */
#include "editor/shell/render_progress.h"

#include "base/numeric.h"
#include "base/white_space.h"
#include "logging/symbols.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace editor::shell {

namespace {

using base::trim_white_space;

// A decimal floating-point number taking the whole text: an optional sign,
// then digits with an optional fraction and exponent, or "inf", "infinity"
// and "nan" in any case.
std::optional<double> parse_decimal(std::string_view text) {
    // For "-1.5" the sign is noted here, from_chars reads "1.5" and the result is negated at the
    // end. A second sign, as in "+-1", is refused.
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // from_chars takes no '+' and a '-' only at the start, which is ours to
    // take; it also reads "nan(...)", which is no number here.
    if (text.empty() || text[0] == '+' || text[0] == '-' || text.find('(') != std::string_view::npos) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Leftover characters refuse the whole text, so "1.5x" gives nothing. An out-of-range number
    // passes, since its characters were still all consumed.
    if (end != text.data() + text.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range)) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value alone; strtod rounds to infinity or to
        // a subnormal or zero, as a correctly rounding parser does.
        value = std::strtod(std::string(text).c_str(), nullptr);
    }
    return negative ? -value : value;
}

std::string_view trim_char(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == c) {
        text.remove_suffix(1);
    }
    return text;
}

// Double quotes are stripped before single ones, so "'a'" becomes a, while '"a"' keeps its double
// quotes.
std::string_view unquote(std::string_view text) {
    return trim_char(trim_char(text, '"'), '\'');
}

// Needs both an id and a readable number; a later token replaces an earlier one. For example,
// id=smooth elapsed_ms="1.5ms" gives smooth and 1.5.
std::optional<std::pair<std::string, double>> key_value_timing(std::string_view text) {
    std::optional<std::string_view> id;
    std::optional<double> value;
    for (const std::string_view token : base::split_words(text)) {
        if (token.size() >= 3 && token.starts_with("id=")) {
            id = unquote(token.substr(3));
        } else if (token.size() >= 11 && token.starts_with("elapsed_ms=")) {
            // 11 is the length of "elapsed_ms=". The quotes go first, because a closing quote
            // would hide the unit from ends_with.
            std::string_view number = unquote(token.substr(11));
            while (number.ends_with("ms")) {
                number.remove_suffix(2);
            }
            if (auto parsed = parse_decimal(number)) {
                value = parsed;
            }
        }
    }
    if (id && value) {
        return std::pair(std::string(*id), *value);
    }
    return std::nullopt;
}

// Cuts the text at the arrows and reads each piece by itself, so a malformed piece does not cost
// the others. From "smooth [x] (aff=0.5, 1.5ms)" it takes the name before the bracket and the
// number after the comma, giving smooth and 1.5.
std::vector<std::pair<std::string, double>> chain_timings(std::string_view text) {
    std::vector<std::pair<std::string, double>> pairs;
    constexpr std::string_view kArrow = " -> ";
    constexpr std::string_view kAff = "(aff=";
    std::size_t start = 0;
    while (true) {
        const std::size_t arrow = text.find(kArrow, start);
        const std::string_view piece =
            text.substr(start, arrow == std::string_view::npos ? arrow : arrow - start);
        const std::size_t bracket = piece.find('[');
        const std::size_t aff = piece.find(kAff);
        const std::size_t ms = piece.find("ms)");
        // The last condition keeps the length in the next substr from wrapping round when "ms)"
        // turns up before the "(aff=" part has ended.
        if (bracket != std::string_view::npos && aff != std::string_view::npos &&
            ms != std::string_view::npos && ms >= aff + kAff.size()) {
            const std::string_view inner = piece.substr(aff + kAff.size(), ms - (aff + kAff.size()));
            const std::size_t comma = inner.find(',');
            if (comma != std::string_view::npos) {
                if (auto value = parse_decimal(trim_white_space(inner.substr(comma + 1)))) {
                    pairs.emplace_back(std::string(trim_white_space(piece.substr(0, bracket))), *value);
                }
            }
        }
        if (arrow == std::string_view::npos) {
            break;
        }
        start = arrow + kArrow.size();
    }
    return pairs;
}

// Whole seconds plus nanoseconds over 1e9, as the log and estimate use it.
double to_seconds(std::chrono::nanoseconds span) {
    // A clock reading before the start counts as zero; this also makes the unsigned cast below
    // valid.
    if (span.count() <= 0) {
        return 0.0;
    }
    const auto count = static_cast<std::uint64_t>(span.count());
    return static_cast<double>(count / 1'000'000'000u) + static_cast<double>(count % 1'000'000'000u) / 1e9;
}

// A non-negative, finite number of seconds to the nearest nanosecond.
std::chrono::nanoseconds from_seconds(double seconds) {
    const double whole = std::floor(seconds);
    // 1.5 becomes 1 s and 500,000,000 ns. A fraction that rounds up to a full 1e9 ns still adds up
    // correctly, as the two durations are summed.
    const double nanos = std::round((seconds - whole) * 1e9);
    return std::chrono::seconds(static_cast<std::int64_t>(whole)) +
           std::chrono::nanoseconds(static_cast<std::int64_t>(nanos));
}

} // namespace

std::vector<std::pair<std::string, double>> parse_hook_timing(std::string_view text) {
    // Text that mentions elapsed_ms but lacks a usable pair falls through to the chain form.
    if (text.find("elapsed_ms") != std::string_view::npos) {
        if (auto pair = key_value_timing(text)) {
            return {std::move(*pair)};
        }
    }
    if (text.find("(aff=") != std::string_view::npos) {
        return chain_timings(text);
    }
    return {};
}

RenderProgress::RenderProgress(base::MonotonicNow clock) : clock_(std::move(clock)) {
    started = clock_();
}

double RenderProgress::elapsed_seconds() const {
    return to_seconds(clock_() - started);
}

namespace {

// `text` without decorative symbols, written over `out` so that a reused
// entry keeps its memory.
void assign_filtered(std::string& out, std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.assign(text); // symbols are never ASCII
    } else {
        out = logging::filter_symbols(text);
    }
}

} // namespace

void RenderProgress::push_target(std::uint8_t level, std::optional<std::string_view> detail,
                                 std::string_view text) {
    // Once the log is full the evicted entry is reused for the new one.
    RenderLogEntry entry;
    const bool full = log.size() >= kLogCapacity;
    if (full) {
        entry = std::move(log.front());
    }
    assign_filtered(entry.text, text);
    // Parsed from the filtered text, so hook names carry no decorative symbols. A newer timing
    // replaces the hook's earlier one.
    for (auto& [name, ms] : parse_hook_timing(entry.text)) {
        hook_timings.insert_or_assign(std::move(name), ms);
    }
    if (full) {
        log.pop_front();
        dropped = base::saturating_add<std::uint64_t>(dropped, 1);
    }
    // A reused entry still holds the evicted one's values, so each field has to be set or reset
    // here.
    entry.level = level;
    entry.elapsed_ms = elapsed_seconds() * 1000.0;
    if (detail) {
        if (!entry.detail) {
            entry.detail.emplace();
        }
        assign_filtered(*entry.detail, *detail);
    } else {
        entry.detail.reset();
    }
    log.push_back(std::move(entry));
}

// The override takes the place of `f` before anything is derived, so busy and the estimate follow
// it as well.
void RenderProgress::set_progress(std::optional<std::string_view> status_text, float f) {
    // std::clamp keeps a NaN, which then reads as neither busy nor estimable.
    fraction = debug_override ? *debug_override : std::clamp(f, 0.0f, 1.0f);
    indeterminate = false;
    if (status_text) {
        status = *status_text;
    }
    busy = fraction < 1.0f;
    // The time left is elapsed * (1 - p) / p: a quarter done after 10 s leaves 30 s. The lower
    // bound keeps the divisor away from zero, and outside the range an older estimate is cleared.
    if (fraction > 0.01f && fraction < 1.0f) {
        const double elapsed = elapsed_seconds();
        if (elapsed >= 0.25) {
            const double p = fraction;
            eta = from_seconds(std::max((1.0 - p) * elapsed / p, 0.0));
        } else {
            eta.reset();
        }
    } else {
        eta.reset();
    }
}

// The log and the hook timings of earlier runs stay; only entries added from here on are timed
// from the new start.
void RenderProgress::begin(std::string_view status_text) {
    busy = true;
    indeterminate = true;
    fraction = 0.0f;
    eta.reset();
    status = status_text;
    started = clock_();
}

void RenderProgress::finish(std::string_view status_text) {
    fraction = std::clamp(debug_override.value_or(1.0f), 0.0f, 1.0f);
    status = status_text;
    busy = false;
    indeterminate = false;
    eta.reset();
}

// The fraction stays where the run stopped. The status keeps the message as given, while the log
// entry is filtered.
void RenderProgress::fail(std::string_view message) {
    busy = false;
    indeterminate = false;
    eta.reset();
    status = message;
    push_target(3, std::nullopt, message);
}

void RenderProgress::set_engine_info(std::optional<std::string> version,
                                     std::vector<std::string> capabilities) {
    engine_version = std::move(version);
    engine_capabilities = std::move(capabilities);
}

} // namespace editor::shell
