// Cache keys against b3sum: every fragment's digest must be the BLAKE3 hash
// of the configuration's compact JSON text, as the b3sum tool computes it.
#include "plugin_protocol/cache_key.h"

#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace plugin_protocol {
namespace {

using nlohmann::json;

// The parameter type gives the nested braces in the tests a target, so each inner pair becomes a
// string key and a JsonValue.
PluginCacheConfig config(std::initializer_list<std::pair<const std::string, base::JsonValue>> entries) {
    return PluginCacheConfig(entries);
}

// A `json` of "{}" has two meanings: for an empty config it is the text itself, while for a config
// with entries it marks a row whose text cannot be written.
struct JsonCase {
    const char* name;
    PluginCacheConfig config;
    std::string json; // the compact text the digest must be taken of
};

// Each row is checked twice, first the text from cache_config_json and then the digest inside the
// fragment, so a failure shows whether the writing or the hashing went wrong.
TEST(PluginCacheFragment, DigestIsB3sumOfCompactJson) {
    const std::vector<JsonCase> cases = {
        {"empty", {}, "{}"},
        {"byte order of keys", config({{"b", json(1)}, {"a", json(2)}, {"B", json(3)}}),
         R"({"B":3,"a":2,"b":1})"},
        {"widened 32-bit float and null",
         config({{"amount", json(static_cast<double>(0.3f))},
                 {"policyId", json("vendor.vi")},
                 {"policyVersion", json("2")},
                 {"weight", json(nullptr)}}),
         R"({"amount":0.30000001192092896,"policyId":"vendor.vi","policyVersion":"2","weight":null})"},
        {"integral float keeps its point", config({{"attackMs", json(80.0)}, {"n", json(-7)}}),
         R"({"attackMs":80.0,"n":-7})"},
        {"not finite is null", config({{"x", json(std::numeric_limits<double>::infinity())}}),
         R"({"x":null})"},
        {"nested objects in key order, arrays in their order",
         config({{"easing", json::array({0.0, 0.0, 0.58, 1.0})},
                 {"nested", json{{"z", true}, {"a", json::array({json::object(), "x"})}}}}),
         R"({"easing":[0.0,0.0,0.58,1.0],"nested":{"a":[{},"x"],"z":true}})"},
        {"string escapes, non-ASCII as is", config({{"plan", json("a\"b\\c\n\x01 ngã")}}),
         "{\"plan\":\"a\\\"b\\\\c\\n\\u0001 ngã\"}"},
        {"a key that is not UTF-8 cannot be written", config({{"\xff", json(1)}}), "{}"},
        {"a nested string that is not UTF-8 cannot be written",
         config({{"a", json(1)}, {"b", json::array({"ok", "\xc3"})}}), "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = cache_config_json(c.config);
        // Only the rows with invalid UTF-8 come here. The "empty" row also expects "{}" but has no
        // entries, so it must return that text instead of nullopt.
        if (c.json == "{}" && !c.config.empty()) {
            EXPECT_FALSE(text.has_value());
        } else {
            // The assertion has to stop the test here, because the next line dereferences the
            // optional.
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, c.json);
        }
        // The fragment is made even when no text could be written, and its digest is then that of
        // "{}". A config with the key "\xff" therefore gets the same fragment as an empty config
        // with the same id and version.
        const std::string fragment = plugin_cache_fragment("pitch-expression", "1.0.0", c.config);
        EXPECT_EQ(fragment, "pitch-expression@1.0.0:" + test_support::b3sum(c.json));
    }
}

// The digest is taken of text with its keys in byte order, so two configs filled in opposite
// orders give one fragment. A changed value or version has to give another.
TEST(PluginCacheFragment, ChangesWithValuesAndVersionNotWithInsertionOrder) {
    PluginCacheConfig first;
    first["weight"] = json(1.0);
    first["compression"] = json(0.5);
    PluginCacheConfig second;
    second["compression"] = json(0.5);
    second["weight"] = json(1.0);
    EXPECT_EQ(plugin_cache_fragment("a", "1", first), plugin_cache_fragment("a", "1", second));

    // A copy with one value replaced, so that any difference in the fragment comes from `weight`
    // alone.
    PluginCacheConfig changed = first;
    changed["weight"] = json(0.9);
    EXPECT_NE(plugin_cache_fragment("a", "1", first), plugin_cache_fragment("a", "1", changed));
    // 1 and 1.0 are different JSON texts, so different keys.
    changed["weight"] = json(1);
    EXPECT_NE(plugin_cache_fragment("a", "1", first), plugin_cache_fragment("a", "1", changed));
    // The config is the same on both sides, so only the version part in front of the digest can
    // make these two differ.
    EXPECT_NE(plugin_cache_fragment("a", "1", first), plugin_cache_fragment("a", "2", first));
}

// The separators `@`, `:` and `|` are not escaped when they occur inside an id or version. Here
// "a@b|c" and "1:2" are simply joined with `@`, and `:` and the digest of the empty config follow.
TEST(PluginCacheFragment, IdAndVersionAreCopiedUnchanged) {
    const std::string fragment = plugin_cache_fragment("a@b|c", "1:2", {});
    EXPECT_EQ(fragment, "a@b|c@1:2:" + test_support::b3sum("{}"));
}

// The `|` stands only between fragments: none gives an empty key, one gives the fragment itself,
// and three give two separators.
TEST(PluginsCacheKey, JoinsFragmentsInOrder) {
    const std::vector<std::string> none;
    EXPECT_EQ(plugins_cache_key(none), "");
    const std::vector<std::string> one = {"x@1:aa"};
    EXPECT_EQ(plugins_cache_key(one), "x@1:aa");
    const std::vector<std::string> three = {"x@1:aa", "y@1:bb", "z@2:cc"};
    EXPECT_EQ(plugins_cache_key(three), "x@1:aa|y@1:bb|z@2:cc");
    // The same three fragments in another order must give another key, so the join may not sort
    // them.
    const std::vector<std::string> reversed = {"z@2:cc", "y@1:bb", "x@1:aa"};
    EXPECT_NE(plugins_cache_key(reversed), plugins_cache_key(three));
}

// Real fragments are passed through the join, so the expected key is built from literal ids and
// separate b3sum digests. The weight 1.0 is hashed as `1.0`, not `1`.
TEST(PluginsCacheKey, ChainOfFragmentsMatchesB3sum) {
    PluginCacheConfig tone;
    tone["weight"] = json(1.0);
    const std::vector<std::string> fragments = {
        plugin_cache_fragment("vietnamese-tonal", "1.0.0", tone),
        plugin_cache_fragment("pitch-expression", "1.0.0", config({{"plan", json("authored:2")}}))};
    EXPECT_EQ(plugins_cache_key(fragments),
              "vietnamese-tonal@1.0.0:" + test_support::b3sum(R"({"weight":1.0})") +
                  "|pitch-expression@1.0.0:" + test_support::b3sum(R"({"plan":"authored:2"})"));
}

} // namespace
} // namespace plugin_protocol
