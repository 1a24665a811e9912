/*
 * Pins down which code points count as symbols and how the string filters drop them. Single code
 * points go through is_symbol, whole strings go through both filters against one shared expected
 * result, and malformed UTF-8 goes to filter_log_symbols alone.
 */
#include "logging/symbols.h"

#include <gtest/gtest.h>

namespace logging {
namespace {

TEST(LoggingSymbolsTest, SymbolSetBoundaries) {
    struct Case {
        char32_t c;
        bool symbol;
    };
    // Many rows sit on either side of a range edge: 0x218F is out and 0x2190 in, 0x27FF in and
    // 0x2800 out, so a bound moved by one fails a row.
    const Case cases[] = {
        {0x00A1, false},  {0x00A2, true},   {0x00A3, true},  {0x00A9, true},  {0x00AA, false},
        {0x00AB, true},   {0x00B0, true},   {0x00B1, true},  {0x00B2, true},  {0x00B5, true},
        {0x00B7, true},   {0x00BB, true},   {0x00BC, false}, {0x00D6, false}, {0x00D7, true},
        {0x00D8, false},  {0x00F6, false},  {0x00F7, true},  {0x00F8, false}, {0x2013, false},
        {0x2014, false},  {0x2021, false},  {0x2022, true},  {0x2023, false}, {0x2025, false},
        {0x2026, true},   {0x2027, false},  {0x209F, false}, {0x20A0, true},  {0x20AC, true},
        {0x20CF, true},   {0x20D0, false},  {0x20FF, false}, {0x2100, true},  {0x2122, true},
        {0x214F, true},   {0x2150, false},  {0x218F, false}, {0x2190, true},  {0x2192, true},
        {0x243F, true},   {0x2440, false},  {0x24FF, false}, {0x2500, true},  {0x2713, true},
        {0x27FF, true},   {0x2800, false},  {0x28FF, false}, {0x2900, true},  {0x2BFF, true},
        {0x2C00, false},  {0x1EFFF, false}, {0x1F000, true}, {0x1F3B5, true}, {0x1FAFF, true},
        {0x1FB00, false}, {0xFE0F, false},  {'a', false},    {'-', false},    {0x00E9, false},
        {0x1EA1, false},
    };
    for (const Case& c : cases) {
        // The cast is needed because C++20 deletes the output of char32_t to a narrow stream.
        EXPECT_EQ(is_symbol(c.c), c.symbol) << std::hex << static_cast<std::uint32_t>(c.c);
    }
}

TEST(LoggingSymbolsTest, FiltersRemoveOnlySymbols) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Spaces are not collapsed: in the fourth row five symbols follow "song", each after a space,
    // so five trailing spaces stay.
    const Case cases[] = {
        {"\u2713 done \u2192", " done "}, // check mark and arrow go, both spaces stay
        {"\u00bc cup", "\u00bc cup"},     // one quarter is no symbol
        {"1\u00aa \u2014 \u2800 x\ufe0f", "1\u00aa \u2014 \u2800 x\ufe0f"},
        {"\U0001F3B5 song \u00b0 \u00b1 \u00d7 \u00f7 \u2026", " song     "},
        {"Ti\u1ebfng Vi\u1ec7t\n\u2500\u2500\n", "Ti\u1ebfng Vi\u1ec7t\n\n"},
        {"plain ascii", "plain ascii"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filter_symbols(c.in), c.out) << c.in;
        EXPECT_EQ(filter_log_symbols(c.in), c.out) << c.in;
    }
}

TEST(LoggingSymbolsTest, InvalidUtf8IsRepairedAndKeepsItsSymbols) {
    // The check mark is valid and comes before the bad byte, yet it stays.
    EXPECT_EQ(filter_log_symbols("\u2713 ok \xff\n"), "\u2713 ok \ufffd\n");
    // The text ends after two of the three bytes of U+2713 (e2 9c 93), and the cut sequence
    // becomes one U+FFFD, not one per byte.
    EXPECT_EQ(filter_log_symbols("a\xe2\x9c"), "a\ufffd");
    EXPECT_EQ(filter_log_symbols("\u2713\n"), "\n"); // a line of symbols keeps its break
}

} // namespace
} // namespace logging
