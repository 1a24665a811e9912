// Python's tomllib as the judge of which catalogue texts are TOML at all,
// and the verdict check the catalogue tests of the runtime and voice-model
// folders share.
#pragma once

#include "test_support/oracles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace editor::runtime::test {

// Which of `texts` tomllib reads as TOML, in order; a failed run fails the
// test and gives an empty list.
inline std::vector<bool> tomllib_accepts(const std::vector<std::string>& texts) {
    const test_support::RunResult result =
        test_support::run_python("import json, sys, tomllib\n"
                                 "out = []\n"
                                 "for text in json.load(sys.stdin):\n"
                                 "    try:\n"
                                 "        tomllib.loads(text); out.append(True)\n"
                                 "    except tomllib.TOMLDecodeError:\n"
                                 "        out.append(False)\n"
                                 "print(json.dumps(out))\n",
                                 {}, test_support::RunOptions{.input = nlohmann::json(texts).dump()});
    if (result.status != 0) {
        ADD_FAILURE() << "tomllib: " << result.err;
        return {};
    }
    return nlohmann::json::parse(result.out).get<std::vector<bool>>();
}

// Checks a catalogue reader on a table of cases, each with `name`, `text`
// and `error` (empty: the text reads; ending in ": " or "line ": the error
// starts so and says more; otherwise the whole error): the reader calls a
// text TOML exactly when tomllib does (its syntax errors start with
// `invalid` and "TOML parse error"), and `read` gives each case's verdict.
// `on_read(c, value)` checks what a case that reads holds.
template <class Case, class Read, class OnRead>
void expect_catalogue_verdicts(const std::vector<Case>& cases, std::string_view invalid, Read&& read,
                               OnRead&& on_read) {
    std::vector<std::string> texts;
    for (const Case& c : cases) {
        texts.push_back(c.text);
    }
    const std::vector<bool> toml = tomllib_accepts(texts);
    ASSERT_EQ(toml.size(), cases.size());
    const std::string syntax = std::string(invalid) + "TOML parse error";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto got = read(c.text);
        const bool syntax_error = !got && got.error().starts_with(syntax);
        EXPECT_EQ(!syntax_error, toml[i]);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error();
            on_read(c, *got);
            continue;
        }
        ASSERT_FALSE(got);
        if (c.error.ends_with(": ") || c.error.ends_with("line ")) {
            EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
            EXPECT_GT(got.error().size(), c.error.size());
        } else {
            EXPECT_EQ(got.error(), c.error);
        }
    }
}

} // namespace editor::runtime::test
