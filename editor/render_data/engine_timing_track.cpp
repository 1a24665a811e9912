/*
 * Pairs engine timing with the phones of a finalized engine score. Timing text is read line by
 * line and matched to the score's rows by position; phonemes come from the score, start and end
 * from the text. Each distinct source phone gets an index in order of first appearance, and its id
 * text is shared by all its rows. Acoustic preview rows can then be added, which are matched to
 * those same ids, so the track has to be built from the timing text first.
 */
#include "editor/render_data/engine_timing_track.h"

#include "base/numeric.h"
#include "base/white_space.h"

#include <fmt/format.h>

#include <unordered_map>

namespace editor::render_data {

namespace {

// The non-blank lines of `text`, each without a carriage return before its
// line feed, otherwise untrimmed.
std::vector<std::string_view> kept_lines(std::string_view text) {
    // The lines are views into the text, which must outlive them. A last line without a line feed
    // counts too: "a\r\n\nb" gives "a" and "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!base::is_blank(line)) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A decimal signed 64-bit integer with an optional sign, or why not.
std::expected<std::int64_t, std::string> read_bound(std::string_view field) {
    if (auto value = base::parse_integer<std::int64_t>(field)) {
        return *value;
    }
    // The parser says only that it failed, so the reason is worked out here. With one sign
    // removed, digits alone mean the number was too large, as in "+9223372036854775808"; anything
    // else, such as "12.5" or a lone "-", is no integer.
    const std::string_view digits =
        field.starts_with('+') || field.starts_with('-') ? field.substr(1) : field;
    const bool all_digits =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    return std::unexpected(all_digits ? fmt::format("`{}` is out of the 64-bit integer range", field)
                                      : fmt::format("`{}` is not a decimal integer", field));
}

// The text is immutable once shared, so many phones can point at one copy.
SharedText share(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

} // namespace

std::expected<EngineTimingTrack, std::string>
EngineTimingTrack::from_lab(std::string_view lab, const language_protocol::EngineScore& score) {
    const std::vector<std::string_view> lines = kept_lines(lab);
    // Checked before the loop because lines and rows are paired by index alone. Blank lines are
    // already gone, so they neither count here nor shift the row numbers in the messages.
    if (lines.size() != score.rows.size()) {
        return std::unexpected(fmt::format("engine timing has {} rows; expected {} finalized engine rows",
                                           lines.size(), score.rows.size()));
    }
    EngineTimingTrack track;
    track.phones.reserve(lines.size());
    std::unordered_map<std::string_view, std::size_t> index_of; // views of the shared ids
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only the first two fields are read; whatever follows them on the line is ignored, as the
        // phoneme is taken from the score row.
        const std::vector<std::string_view> fields = base::split_words(lines[i]);
        if (fields.empty()) {
            return std::unexpected(fmt::format("timing row {} has no start", i));
        }
        if (fields.size() < 2) {
            return std::unexpected(fmt::format("timing row {} has no end", i));
        }
        auto start = read_bound(fields[0]);
        if (!start) {
            return std::unexpected(fmt::format("timing row {} start: {}", i, start.error()));
        }
        auto end = read_bound(fields[1]);
        if (!end) {
            return std::unexpected(fmt::format("timing row {} end: {}", i, end.error()));
        }
        // A row must start at 0 or later and have some length: 0..1 passes, 5..5 is refused.
        if (*start < 0 || *start >= *end) {
            return std::unexpected(fmt::format("timing row {} has invalid bounds {}..{}", i, *start, *end));
        }
        const language_protocol::EngineRow& row = score.rows[i];
        // Source phones are numbered as they first appear: rows with ids a, a, b get the indexes
        // 0, 0, 1, and the id list becomes a, b.
        auto [at, added] = index_of.try_emplace(row.sourcePhoneId, track.source_phone_ids.size());
        // Copied out now, because erasing the entry below would leave the iterator dangling.
        const std::size_t source_index = at->second;
        if (added) {
            track.source_phone_ids.push_back(share(row.sourcePhoneId));
            // The key must view the shared text, not the row it came from.
            index_of.erase(at);
            index_of.emplace(*track.source_phone_ids.back(), source_index);
        }
        track.phones.push_back({.note = std::nullopt,
                                .phoneme = share(row.phoneme),
                                .source_phone_id = track.source_phone_ids[source_index],
                                .start = *start,
                                .end = *end,
                                .source_index = source_index,
                                .segment_index = row.segmentIndex});
    }
    track.source_phone_count = track.source_phone_ids.size();
    return track;
}

void EngineTimingTrack::set_private_acoustic(std::span<const engine::onnx::PrivateAcousticPreviewRow> rows) {
    std::unordered_map<std::string_view, std::size_t> index_of;
    for (std::size_t i = 0; i < source_phone_ids.size(); ++i) {
        index_of.try_emplace(*source_phone_ids[i], i);
    }
    // This local list hides the member of the same name, so the phones read from the timing text
    // are left alone.
    std::vector<EnginePhoneTiming> phones;
    phones.reserve(rows.size());
    // Rows seen so far per source index.
    std::vector<std::uint32_t> seen(source_phone_ids.size() + 1, 0);
    for (const engine::onnx::PrivateAcousticPreviewRow& row : rows) {
        const auto known = index_of.find(row.source_phone_id);
        // An id the track doesn't know gets index 0 but keeps its own text, and it shares the row
        // count of source 0.
        const std::size_t source_index = known == index_of.end() ? 0 : known->second;
        std::uint32_t& count = seen[source_index];
        // The segment index is the number of earlier rows with the same source index: rows a, b, a
        // get the segments 0, 0, 1.
        phones.push_back({.note = row.note,
                          .phoneme = share(row.phoneme),
                          .source_phone_id = known == index_of.end() ? share(row.source_phone_id)
                                                                     : source_phone_ids[source_index],
                          .start = row.start,
                          .end = row.end,
                          .source_index = source_index,
                          .segment_index = count});
        // Stays at the largest value instead of wrapping, which would start the segments at 0
        // again.
        count = base::saturating_add(count, std::uint32_t{1});
    }
    // Replaces any rows set by an earlier call, and only after the new list is complete.
    acoustic = std::move(phones);
}

} // namespace editor::render_data
