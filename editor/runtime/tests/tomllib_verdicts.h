// Python's tomllib as the judge of which catalogue texts are TOML at all,
// for the catalogue tests of the runtime and voice-model folders.
#pragma once

#include "test_support/oracles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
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

} // namespace editor::runtime::test
