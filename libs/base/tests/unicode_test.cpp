/*
 * Checks UTF-8 validation, decoding, cutting and encoding, then character properties and case
 * mapping. Ill-formed input is spelled as byte escapes, so that each case fixes the exact bytes a
 * function receives. Expected results are mostly written out by hand, while white space and ASCII
 * letters are compared with ICU's answers over whole ranges. The tests share no state and can run
 * in any order.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>

namespace {

// The refused cases cover each way to be ill-formed: longer encodings than needed (C0 80, C1 BF,
// E0 80 80), a surrogate (ED A0 80), values past U+10FFFF (F4 90 80 80, F5), a continuation byte
// alone, and a sequence cut short. F4 8F BF BF is U+10FFFF itself, the last value allowed.
TEST(Utf8, ValidationFollowsTheWellFormedTable) {
    struct Case {
        const char* bytes;
        bool valid;
    };
    const Case cases[] = {
        {"plain", true},
        {"\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x8E\xB5", true},
        {"\xC0\x80", false},
        {"\xC1\xBF", false},
        {"\xE0\x80\x80", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},
        {"\xE2\x82", false},
        {"\xEF\xBF\xBF", true},
        {"\xF4\x8F\xBF\xBF", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::is_valid_utf8(c.bytes), c.valid) << c.bytes;
    }
}

TEST(Utf8, ValidationFindsAFaultAnywhereInLongAsciiText) {
    // Long ASCII runs are checked many bytes at a time: a fault at or near
    // the edge of such a run must still be found, and a sequence across that
    // edge still pass.
    for (std::size_t at : {0u, 1u, 7u, 8u, 31u, 32u, 33u, 63u, 64u, 95u, 100u}) {
        const std::string before(at, 'a');
        const std::string after(70, 'b');
        EXPECT_FALSE(base::is_valid_utf8(before + "\x80" + after)) << at;
        EXPECT_FALSE(base::is_valid_utf8(before + "\xC0\x80" + after)) << at;
        // Nothing follows here, so the sequence is cut off by the end of the text and not by a
        // wrong byte.
        EXPECT_FALSE(base::is_valid_utf8(before + "\xE2\x82")) << at;
        EXPECT_TRUE(base::is_valid_utf8(before + "\xF0\x9F\x8E\xB5" + after)) << at;
    }
}

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
    // The classic example: each maximal subpart becomes one U+FFFD.
    const std::string input = "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64";
    // F1 80 80, E1 80 and C2 are each the start of a character that breaks off, so each becomes
    // one mark. The 80 and BF before "d" begin nothing and get one mark each.
    EXPECT_EQ(base::utf8_lossy(input), "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd");
    // A0 cannot follow ED, so no two of these bytes belong together and there are three marks. In
    // the next check the three bytes are a proper start of a four-byte character, which gives one.
    EXPECT_EQ(base::utf8_lossy("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(base::utf8_lossy("\xF0\x9F\x8E"), "\uFFFD");
    EXPECT_EQ(base::utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(Utf8, APrefixNeverEndsInsideACharacter) {
    // "a", e acute (2 bytes), the euro sign (3) and a note (4): every cut
    // point, the text's own end and beyond.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";
    // Indexed by the byte limit. Characters end at bytes 1, 3, 6 and 10, so a limit of 5 falls
    // inside the euro sign and keeps 3 bytes.
    const std::size_t kept[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10, 10};
    for (std::size_t max = 0; max < std::size(kept); ++max) {
        const std::string_view prefix = base::utf8_prefix(text, max);
        EXPECT_EQ(prefix.size(), kept[max]) << max;
        EXPECT_EQ(prefix, std::string_view(text).substr(0, kept[max])) << max;
        EXPECT_TRUE(base::is_valid_utf8(prefix)) << max;
    }
    EXPECT_EQ(base::utf8_prefix("", 5), "");
    // Stray continuation bytes count with the character before them.
    EXPECT_EQ(base::utf8_prefix("ab\x80\x80", 3), "a");
}

TEST(Utf8, ACutTextKeepsItsPrefixAndGivesBackItsMemory) {
    std::string text = "a\xC3\xA9" + std::string(1'000'000, 'x');
    // The limit of 2 falls inside the two-byte letter, so only "a" stays. The result tells whether
    // anything was cut.
    EXPECT_TRUE(base::cut_utf8(text, 2));
    EXPECT_EQ(text, "a");
    // Shortening a std::string normally keeps its buffer, so this fails if the cut only changes
    // the length.
    EXPECT_LT(text.capacity(), 1000u) << "the long text's memory is given back";
    EXPECT_FALSE(base::cut_utf8(text, 1));
    EXPECT_EQ(text, "a");
    std::string exact = "a\xC3\xA9";
    EXPECT_FALSE(base::cut_utf8(exact, 3)) << "a text of the bound's length stays";
    EXPECT_EQ(exact, "a\xC3\xA9");
}

TEST(Utf8, EncodingRoundTripsEveryScalarValueRange) {
    // Includes the values on both sides of a change in encoded length: U+07FF is the last of two
    // bytes, U+0800 the first of three and U+10000 the first of four.
    for (char32_t c :
         {U'\0', U'A', U'\u00E9', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
        std::string s;
        base::append_utf8(s, c);
        base::Utf8Step step = base::decode_utf8(s, 0);
        EXPECT_TRUE(step.valid);
        EXPECT_EQ(step.code_point, c);
        EXPECT_EQ(step.length, s.size());
    }
}

TEST(UnicodeProperties, AsciiAnswersAreTheUnicodeProperties) {
    for (char32_t c = 0; c < 0x80; ++c) {
        const auto code = static_cast<UChar32>(c);
        EXPECT_EQ(base::is_white_space(c), u_hasBinaryProperty(code, UCHAR_WHITE_SPACE) != 0) << code;
        EXPECT_EQ(base::is_alphabetic(c), u_hasBinaryProperty(code, UCHAR_ALPHABETIC) != 0) << code;
    }
}

TEST(UnicodeProperties, WhiteSpaceIsTheUnicodePropertyForEveryCodePoint) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // ASSERT stops at the first difference; EXPECT could report over a million.
        ASSERT_EQ(base::is_white_space(c),
                  u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0)
            << static_cast<unsigned>(c);
    }
}

TEST(UnicodeProperties, Predicates) {
    EXPECT_TRUE(base::is_white_space(U'\u3000'));
    EXPECT_TRUE(base::is_white_space(U'\u0085'));
    EXPECT_FALSE(base::is_white_space(U'\u200B'));
    // The two white space sets differ in both directions: the left-to-right mark is only in the
    // pattern set, the ideographic space only in the general one.
    EXPECT_TRUE(base::is_pattern_white_space(U'\u200E'));
    EXPECT_FALSE(base::is_pattern_white_space(U'\u3000'));
    EXPECT_TRUE(base::is_xid_start(U'\u1EA1')); // Vietnamese letter
    // An underscore may continue an identifier but not start one, so code that wants to allow a
    // leading underscore has to test for it separately.
    EXPECT_FALSE(base::is_xid_start(U'_'));
    EXPECT_TRUE(base::is_xid_continue(U'_'));
    EXPECT_TRUE(base::is_xid_continue(U'9'));
    EXPECT_TRUE(base::is_alphanumeric(U'\u00B2')); // superscript two: No
    EXPECT_TRUE(base::is_alphanumeric(U'\u2167')); // Roman numeral: Nl
    EXPECT_FALSE(base::is_alphanumeric(U'-'));
    // Alphabetic alone: letters, marks that are Other_Alphabetic, letter
    // numbers; never digits or other numbers.
    EXPECT_TRUE(base::is_alphabetic(U'a'));
    EXPECT_TRUE(base::is_alphabetic(U'\u1EA1'));
    EXPECT_TRUE(base::is_alphabetic(U'\u3042')); // hiragana a
    EXPECT_TRUE(base::is_alphabetic(U'\u2167')); // Roman numeral: Nl is Alphabetic
    EXPECT_TRUE(base::is_alphabetic(U'\u0345')); // combining ypogegrammeni: Other_Alphabetic
    EXPECT_FALSE(base::is_alphabetic(U'7'));
    // The same character passes is_alphanumeric above, which also takes number categories; the two
    // predicates are not interchangeable.
    EXPECT_FALSE(base::is_alphabetic(U'\u00B2'));
    EXPECT_FALSE(base::is_alphabetic(U'\u0301')); // combining acute: not Alphabetic
    EXPECT_FALSE(base::is_alphabetic(U'\uFFFD'));
    EXPECT_FALSE(base::is_alphabetic(U'\u2014'));
    EXPECT_TRUE(base::is_grapheme_extend(U'\u0301'));
    EXPECT_TRUE(base::is_default_ignorable(U'\u200B'));
    EXPECT_TRUE(base::is_format(U'\u200D'));
    EXPECT_TRUE(base::is_unassigned(U'\U000E0080'));
    EXPECT_TRUE(base::is_private_use(U'\uE000'));
}

TEST(UnicodeCase, LowerCasingUsesFullMappings) {
    EXPECT_EQ(base::unicode_lowercase("Alto"), "alto");
    EXPECT_EQ(base::unicode_lowercase("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9"); // ÉTÉ
    // The result is three bytes from two, so lowercasing can lengthen a text.
    EXPECT_EQ(base::unicode_lowercase("\xC4\xB0"), "i\xCC\x87");                  // İ -> i + dot above
    // The same capital sigma maps to two different letters depending on its place in the word, so
    // the text cannot be lowercased one character at a time.
    EXPECT_EQ(base::unicode_lowercase("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82"); // final sigma
    // An invalid byte becomes U+FFFD. The literals are split because "b" is a hex digit and would
    // be read as part of the escape.
    EXPECT_EQ(base::unicode_lowercase("a\xFF"
                                      "b"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(AsciiCase, LeavesNonAsciiBytesAlone) {
    EXPECT_EQ(base::ascii_lowercase("MiRAL-\xC3\x89"), "miral-\xC3\x89");
    EXPECT_EQ(base::ascii_uppercase("zephyron.miral"), "ZEPHYRON.MIRAL");
    EXPECT_TRUE(base::ascii_iequals("Song.VELMORA", "song.velmora"));
    // These are the capital and small forms of one letter, but only ASCII letters are folded, so
    // they stay different.
    EXPECT_FALSE(base::ascii_iequals("\xC3\x89", "\xC3\xA9"));
}

} // namespace
