/*
 * Streams a label file line by line into a list of labels, stopping at the first error and
 * returning no partial list. Each line passes the length, UTF-8 and label count checks before it
 * is parsed, and its duration is counted before the label is kept. Blank lines are skipped but
 * still numbered, so error locations match the file.
 */
#include "engine/score/label_file.h"

#include "base/file_operations.h"
#include "engine/score/label_text.h"

#include "base/descriptor_io.h"
#include "base/line_reader.h"
#include "base/unicode.h"
#include "base/white_space.h"

#include <fmt/format.h>

#include <cerrno>
#include <string>

#include <fcntl.h>

namespace engine::score {

std::expected<std::vector<Label>, Error> read_label_file(const std::filesystem::path& path) {
    const auto read_failure = [&](base::IoError error) {
        return std::unexpected(Error{Error::LabelRead{path, std::move(error)}});
    };
    auto opened = base::open_file(path, O_RDONLY);
    if (!opened) {
        return read_failure(std::move(opened.error()));
    }
    const base::UniqueFd fd = std::move(*opened);
    const std::string source = path_text(path);
    // One byte more for the "\r" of a "\r\n" line ending.
    base::LineReader reader(fd.get(), kMaxLabelLineBytes + 1);
    std::vector<Label> labels;
    // The durations so far, summed. read_label_line refuses an end not after
    // its start, so each duration is positive; a sum past the limit is
    // refused before it is taken, and never overflows.
    std::int64_t total = 0;
    for (std::size_t number = 1;; ++number) {
        auto read = reader.next();
        if (!read) {
            return read_failure(std::move(read.error()));
        }
        if (read->kind == base::LineRead::Kind::end) {
            break;
        }
        const std::string location = fmt::format("{}:{}", source, number);
        std::string_view text = read->text;
        // The "\r" goes before the length is measured, so a line of exactly the maximum length
        // passes with either line ending.
        if (text.ends_with('\r')) {
            text.remove_suffix(1);
        }
        if (read->kind == base::LineRead::Kind::too_long || text.size() > kMaxLabelLineBytes) {
            return std::unexpected(
                label_parse_error(location, fmt::format("line is longer than {} bytes", kMaxLabelLineBytes)));
        }
        if (!base::is_valid_utf8(text)) {
            return read_failure(base::io_error("stream did not contain valid UTF-8"));
        }
        const std::string_view line = base::trim_white_space(text);
        if (line.empty()) {
            continue;
        }
        // Tested only after blank lines are skipped, so trailing blank lines in a full file do no
        // harm.
        if (labels.size() == kMaxLabels) {
            return std::unexpected(
                label_parse_error(location, fmt::format("a label file holds at most {} labels", kMaxLabels)));
        }
        // Taken anew for each line because `push_back` may move the labels and leave an older
        // pointer dangling.
        const Label* previous = labels.empty() ? nullptr : &labels.back();
        auto label = read_label_line(line, location, previous);
        if (!label) {
            return std::unexpected(std::move(label.error()));
        }
        std::int64_t duration = 0;
        // Times may be negative, so a very early start and a very late end can differ by more than
        // 64 bits hold.
        if (__builtin_sub_overflow(label->end, label->start, &duration)) {
            return std::unexpected(arithmetic_overflow("computing frame geometry duration"));
        }
        // `total` never exceeds the limit, so the right side cannot go negative; a sum of exactly
        // the limit is accepted.
        if (duration > kMaxSongDuration - total) {
            return std::unexpected(label_parse_error(location, "labels last longer than one hour in total"));
        }
        total += duration;
        labels.push_back(std::move(*label));
    }
    // Reached for a file with no lines or only blank ones; the error names the file without a line
    // number.
    if (labels.empty()) {
        return std::unexpected(label_parse_error(source, "label is empty"));
    }
    return labels;
}

} // namespace engine::score
