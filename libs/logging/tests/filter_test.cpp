/*
 * Checks how the text of the filter variable turns into yes-or-no answers for pairs of target and
 * level. One table-driven test goes through the function that falls back to the default filter, so
 * it compares only answers. The other calls the parser directly, where a rejected value shows as
 * an empty optional and the stored directives can be inspected.
 */
#include "logging/filter.h"

#include <gtest/gtest.h>

namespace logging {
namespace {

// One question to a filter and its expected answer; a level passes when it is at least as severe
// as the minimum set for the target.
struct Probe {
    std::string_view target;
    Level level;
    bool enabled;
};

struct FilterCase {
    const char* variable; // null: unset
    std::vector<Probe> probes;
};

// The default filter's answers, shared by every value that falls back to it.
const std::vector<Probe> kDefaultProbes = {
    {"velmora", Level::Info, true},
    {"velmora", Level::Debug, false},
    {"velmora::plugin-loader", Level::Warn, true},
    {"quillstone", Level::Error, true},
    {"quillstone::studio", Level::Info, true},
    {"quillstone::studio", Level::Debug, false},
    {"onnxruntime", Level::Warn, true},
    {"onnxruntime", Level::Info, false},
    {"onnxruntime::session", Level::Error, true},
    {"quillstonex", Level::Error, false}, // not beneath "quillstone"
    {"quill", Level::Error, false},
    {"hyper", Level::Error, false},
};

TEST(LoggingFilterTest, VariableValues) {
    const std::vector<FilterCase> cases = {
        {nullptr, kDefaultProbes},
        {"", kDefaultProbes},
        {" , ", kDefaultProbes},
        {"quillstone=loud", kDefaultProbes},
        {"quillstone=debug,???", kDefaultProbes},
        {"quillstone=debug,=info", kDefaultProbes},
        {"quillstone[span]=debug", kDefaultProbes},
        {"quillstone", kDefaultProbes},
        {"debug=", kDefaultProbes},
        {"\xff", kDefaultProbes},
        {"quillstone=\xff", kDefaultProbes},
        {"debug",
         {{"anything", Level::Debug, true},
          {"quillstone::studio", Level::Debug, true},
          {"velmora", Level::Trace, false},
          {"onnxruntime", Level::Debug, true}}},
        {"quillstone=debug,onnxruntime=warn",
         {{"quillstone", Level::Debug, true},
          {"quillstone::studio", Level::Debug, true},
          {"quillstone::studio", Level::Trace, false},
          {"onnxruntime", Level::Warn, true},
          {"onnxruntime", Level::Info, false},
          {"velmora", Level::Error, false},
          {"other", Level::Error, false}}},
        {"info, quillstone::studio=off ,onnxruntime=TRACE",
         {{"quillstone::studio", Level::Error, false},
          {"quillstone::studio::reader", Level::Error, false},
          {"quillstone", Level::Info, true},
          {"quillstone::render", Level::Debug, false},
          {"other", Level::Info, true},
          {"onnxruntime", Level::Trace, true}}},
        {"warn,quillstone=trace,quillstone=error", // the later of equal targets wins
         {{"quillstone", Level::Warn, false},
          {"quillstone", Level::Error, true},
          {"velmora", Level::Warn, true}}},
        {"off", {{"quillstone", Level::Error, false}}},
    };
    for (const FilterCase& c : cases) {
        const Filter filter = filter_from_variable(c.variable);
        for (const Probe& p : c.probes) {
            // All cases share this one assertion, so the message has to name the value, target and
            // level that failed.
            EXPECT_EQ(filter.enabled(p.level, p.target), p.enabled)
                << "VELMORA_LOG=" << (c.variable ? c.variable : "(unset)") << " target " << p.target
                << " level " << level_name(p.level);
        }
    }
}

TEST(LoggingFilterTest, ParseRejectsWholeValueOnAnyBadDirective) {
    EXPECT_TRUE(parse_filter("quillstone=debug"));
    EXPECT_FALSE(parse_filter("quillstone=debug,nonsense=2"));
    // The parser rejects an empty value; turning that into the default filter is left to
    // filter_from_variable.
    EXPECT_FALSE(parse_filter(""));
    const std::optional<Filter> parsed = parse_filter("Warn,velmora::ui=Debug");
    ASSERT_TRUE(parsed);
    // Asserted rather than expected, because the indexing below would read past the end of a
    // shorter list.
    ASSERT_EQ(parsed->directives.size(), 2u);
    // A bare level is stored as a directive with an empty target, and directives keep the order in
    // which they were written.
    EXPECT_EQ(parsed->directives[0].target, "");
    EXPECT_EQ(parsed->directives[0].minimum, Level::Warn);
    EXPECT_EQ(parsed->directives[1].target, "velmora::ui");
    EXPECT_EQ(parsed->directives[1].minimum, Level::Debug);
}

} // namespace
} // namespace logging
