// File names cut to what the file system takes, at a character boundary,
// keeping a short extension.
#include "base/file_name_fit.h"

#include "base/unicode.h"
#include "test_support/repeated_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileNameFit, ANameOverNameMaxIsCutKeepingItsExtension) {
    struct Case {
        const char* label;
        std::string name;
        std::string fitted;
    };
    const Case cases[] = {
        {"short", "song.velmora", "song.velmora"},
        {"exactly 255 bytes", std::string(247, 'a') + ".velmora", std::string(247, 'a') + ".velmora"},
        {"150 KB with its extension", std::string(150'000, 'a') + ".velmora",
         std::string(247, 'a') + ".velmora"},
        // 247 = 3 * 82 + 1: the 83rd three-byte letter does not fit.
        {"three-byte letters", test_support::repeated("\u1EA7", 300) + ".velmora",
         test_support::repeated("\u1EA7", 246) + ".velmora"},
        {"no extension", std::string(300, 'b'), std::string(255, 'b')},
        {"a dot-file", "." + std::string(300, 'c'), "." + std::string(254, 'c')},
        // A tail longer than an extension is part of the name.
        {"a long tail", "a." + std::string(300, 'd'), "a." + std::string(253, 'd')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string fitted = base::fit_file_name(c.name);
        EXPECT_EQ(fitted, c.fitted);
        EXPECT_LE(fitted.size(), 255u);
        EXPECT_TRUE(base::is_valid_utf8(fitted));
    }
    EXPECT_EQ(base::fit_file_name(std::string(40, 'e') + ".json", 20), std::string(15, 'e') + ".json");
}

} // namespace
