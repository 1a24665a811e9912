#include "engine/score/label_file.h"

#include "engine/score/label_text.h"

#include "base/descriptor_io.h"
#include "base/line_reader.h"
#include "base/unicode.h"
#include "base/white_space.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>

namespace engine::score {

namespace {

// The time rules a label must meet after the labels read before it; the
// message of the first one it breaks.
class LabelTimes {
public:
    std::optional<std::string> admit(const Label& label, const Label* previous) {
        if (label.start < 0 || label.end > kMaxSongDuration) {
            return fmt::format("label times must lie between 0 and {} (one hour)", kMaxSongDuration);
        }
        const bool shared_onset = previous != nullptr && previous->start == label.start;
        if (previous != nullptr && !shared_onset && label.start < reach_) {
            return std::string("label starts before the previous label ends");
        }
        total_ += label.end - label.start; // both within the hour: no overflow
        if (total_ > kMaxSongDuration) {
            return std::string("labels last longer than one hour in total");
        }
        reach_ = std::max(reach_, label.end);
        return std::nullopt;
    }

private:
    std::int64_t reach_ = 0; // the latest end so far
    std::int64_t total_ = 0; // the durations so far, summed
};

} // namespace

std::expected<std::vector<Label>, Error> read_label_file(const std::filesystem::path& path) {
    const auto read_failure = [&](base::IoError error) {
        return std::unexpected(Error{Error::LabelRead{path, std::move(error)}});
    };
    const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return read_failure(base::io_error_from_errno(errno));
    }
    const std::string source = path_text(path);
    // One byte more for the "\r" of a "\r\n" line ending.
    base::LineReader reader(fd.get(), kMaxLabelLineBytes + 1);
    std::vector<Label> labels;
    LabelTimes times;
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
        if (labels.size() == kMaxLabels) {
            return std::unexpected(
                label_parse_error(location, fmt::format("a label file holds at most {} labels", kMaxLabels)));
        }
        const Label* previous = labels.empty() ? nullptr : &labels.back();
        auto label = read_label_line(line, location, previous);
        if (!label) {
            return std::unexpected(std::move(label.error()));
        }
        if (auto refused = times.admit(*label, previous)) {
            return std::unexpected(label_parse_error(location, *refused));
        }
        labels.push_back(std::move(*label));
    }
    if (labels.empty()) {
        return std::unexpected(label_parse_error(source, "label is empty"));
    }
    return labels;
}

} // namespace engine::score
