/*
 * Runs path_from_file_uri over one table: local file URIs give their percent-decoded bytes, while
 * other hosts or schemes, broken escapes and an encoded NUL give no value.
 */
#include "editor/workers/host/file_uri.h"

#include <gtest/gtest.h>

namespace editor::workers {
namespace {

TEST(FileUri, DecodesLocalFileUrisAndRefusesEverythingElse) {
    const struct {
        std::string uri;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///home/ana/My%20Song.velmora", "/home/ana/My Song.velmora"},
        {"file://localhost/tmp/a", "/tmp/a"},
        {"file:///tmp/caf%C3%A9%2fx", "/tmp/caf\xc3\xa9/x"},
        {"file:///tmp/%ff", "/tmp/\xff"}, // a byte of a name that is not UTF-8
        {"file:///", "/"},
        {"file://server/share/a", std::nullopt},
        {"https://example.org/a", std::nullopt},
        {"file:relative", std::nullopt},
        {"file://", std::nullopt},
        {"file:///tmp/%2", std::nullopt},
        {"file:///tmp/%zz", std::nullopt},
        {"file:///tmp/a%00b", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto path = path_from_file_uri(c.uri);
        // Stops at a mismatch, so the lines below do not dereference an empty optional.
        ASSERT_EQ(path.has_value(), c.path.has_value()) << c.uri;
        if (path) {
            // Compares raw bytes, which the row with \xff needs.
            EXPECT_EQ(path->native(), *c.path) << c.uri;
        }
    }
}

} // namespace
} // namespace editor::workers
