// Reading lines under a limit, from a file and from a pipe whose writer sends
// a line in small pieces.
#include "base/line_reader.h"

#include "base/descriptor_io.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using base::LineRead;

// Every line of `fd` as text, then "<too long>" or "<end>".
std::vector<std::string> lines_of(int fd, std::size_t limit) {
    base::LineReader reader(fd, limit);
    std::vector<std::string> lines;
    while (true) {
        auto read = reader.next();
        if (!read) {
            lines.push_back("<error " + read.error().message + ">");
            return lines;
        }
        if (read->kind != LineRead::Kind::line) {
            lines.push_back(read->kind == LineRead::Kind::end ? "<end>" : "<too long>");
            return lines;
        }
        lines.emplace_back(read->text);
    }
}

TEST(LineReader, SplitsAtLineFeedsAndStopsAtTheFirstLineOverTheLimit) {
    const std::string at_limit(8, 'x');
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {"<end>"}},
        {"a\nb\n", {"a", "b", "<end>"}},
        {"a\n\nb", {"a", "", "b", "<end>"}},
        {"a\r\nb\r\n", {"a\r", "b\r", "<end>"}},
        {at_limit + "\n" + at_limit, {at_limit, at_limit, "<end>"}},
        {"a\n" + at_limit + "y\nb\n", {"a", "<too long>"}},
        {"a\n" + at_limit + "y", {"a", "<too long>"}},
        // Far more than the limit and than one read, with no line feed at all.
        {std::string(200'000, 'z'), {"<too long>"}},
    };
    test_support::TempDir dir;
    for (const auto& c : cases) {
        test_support::write_file(dir / "lines", c.text);
        const base::UniqueFd fd(::open((dir / "lines").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        EXPECT_EQ(lines_of(fd.get(), 8), c.lines) << c.text.substr(0, 40);
    }
}

TEST(LineReader, LinesArrivingInPiecesAcrossReadsComeOutWhole) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    base::UniqueFd read_end(ends[0]);
    std::thread writer([fd = ends[1]] {
        const std::string text = std::string(70'000, 'a') + "\nbc\n" + std::string(100, 'd');
        for (std::size_t at = 0; at < text.size(); at += 3) {
            (void)base::write_all(fd, std::string_view(text).substr(at, 3));
        }
        ::close(fd);
    });
    const auto lines = lines_of(read_end.get(), 70'000);
    writer.join();
    EXPECT_EQ(lines,
              (std::vector<std::string>{std::string(70'000, 'a'), "bc", std::string(100, 'd'), "<end>"}));
}

} // namespace
