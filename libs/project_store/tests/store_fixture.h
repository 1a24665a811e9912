// A scratch folder per project-store test, and SQL text literals for the
// statements the tests hand to the sqlite3 tool.
#pragma once

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace store_test {

// `text` as an SQL string literal.
inline std::string sql_text(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') {
            out += '\'';
        }
    }
    return out + "'";
}

// A fresh folder for one test, removed with everything in it afterwards.
class ScratchTest : public ::testing::Test {
protected:
    test_support::TempDir scratch_{"velmora-store"};
    const std::filesystem::path dir_ = scratch_.path();
};

} // namespace store_test
