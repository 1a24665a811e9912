// The licence listing reader on small listings compressed by the zstd
// program, and the rows' order checked against Python's lower-casing.
#include "editor/ui/shell/about/license_catalog.h"

#include "test_support/oracles.h"
#include "test_support/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor::ui {
namespace {

// Runs the zstd program on the text and returns its standard output as bytes; the extra flags
// follow -q and -c. A missing tool or failed run is recorded with EXPECT, because ASSERT needs a
// void function, so whatever bytes came out are still returned.
std::vector<std::uint8_t> zstd_block(const std::string& text, const std::vector<std::string>& flags = {}) {
    EXPECT_TRUE(test_support::require_tool("zstd"));
    std::vector<std::string> argv{"zstd", "-q", "-c"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    const test_support::RunResult done = test_support::run(argv, {.input = text});
    EXPECT_EQ(done.status, 0) << done.err;
    return {done.out.begin(), done.out.end()};
}

std::expected<LicenseCatalog, std::string> parse_text(const std::string& json) {
    return parse_license_listing(zstd_block(json));
}

// Keeps the catalogue's row order, so comparing the result checks the sorting as well as the
// wording.
std::vector<std::string> labels(const LicenseCatalog& catalog) {
    std::vector<std::string> out;
    for (const LicensePackageRow& row : catalog.rows) {
        out.push_back(row.label);
    }
    return out;
}

std::vector<std::string> ids(const LicensePackageRow& row) {
    std::vector<std::string> out;
    for (const auto& [id, text] : row.licenses) {
        out.push_back(id);
    }
    return out;
}

// Nothing is escaped, and authors is pasted between the brackets as raw JSON, so names bring their
// own quotes: "A", "B" gives a list of two, the default an empty list, and a bare 7 an array
// holding a number.
std::string package(const std::string& name, const std::string& version, const std::string& authors = "",
                    const std::string& license = "MIT") {
    return R"({"package": {"name": ")" + name + R"(", "version": ")" + version + R"(", "authors": [)" +
           authors + R"(]}, "license": ")" + license + R"("})";
}

// Each user is written with version "0", which no package in these tests has, so a row gets its
// licences only if the join goes by name alone.
std::string license(const std::string& id, const std::string& text, const std::vector<std::string>& users) {
    std::string used;
    for (const std::string& user : users) {
        used += (used.empty() ? "" : ", ") + std::string(R"({"package": {"name": ")") + user +
                R"(", "version": "0"}})";
    }
    return R"({"id": ")" + id + R"(", "text": ")" + text + R"(", "used_by": [)" + used + "]}";
}

// Record order matters to the tests: the first entry of a repeated id supplies the text, and
// labels that sort as equal keep their document order.
std::string listing(const std::vector<std::string>& licenses, const std::vector<std::string>& packages) {
    std::string out = R"({"licenses": [)";
    for (std::size_t i = 0; i < licenses.size(); ++i) {
        out += (i ? ", " : "") + licenses[i];
    }
    out += R"(], "packages": [)";
    for (std::size_t i = 0; i < packages.size(); ++i) {
        out += (i ? ", " : "") + packages[i];
    }
    return out + "]}";
}

// The awkward joins: zlib uses MIT but has no package, so it makes no row; b is named twice under
// MIT; c is named only by the second MIT entry; BSD has no user; no entry names lonely, so its
// licence list is empty although its label says MIT.
TEST(LicenseCatalog, RowsJoinLicencesByPackageName) {
    const std::string json =
        listing({license("MIT", "mit text", {"zlib", "b", "b"}), license("Apache-2.0", "apache", {"b"}),
                 license("MIT", "second mit text", {"c"}), license("apache-2.0", "lower", {"b"}),
                 license("BSD", "bsd", {})},
                {package("b", "1.0", R"("A", "B")", "MIT OR Apache-2.0"), package("b", "2.0"),
                 package("c", "3"), package("lonely", "0.1")});
    auto catalog = parse_text(json);
    ASSERT_TRUE(catalog) << catalog.error();
    // A label is name, space, version, two spaces, licence expression and two more spaces. Authors
    // add " - A, B" after those, hence three spaces before the dash.
    ASSERT_EQ(labels(*catalog), (std::vector<std::string>{"b 1.0  MIT OR Apache-2.0   - A, B", "b 2.0  MIT  ",
                                                          "c 3  MIT  ", "lonely 0.1  MIT  "}));
    // Both versions of b share one list: byte order, each id once.
    const std::vector<std::string> b_ids{"Apache-2.0", "MIT", "apache-2.0"};
    // In bytes, A (0x41) comes before M (0x4D) and M before a (0x61), so the two spellings of the
    // Apache id stay separate and stand at opposite ends.
    EXPECT_EQ(ids(catalog->rows[0]), b_ids);
    EXPECT_EQ(ids(catalog->rows[1]), b_ids);
    // The first entry of an id gives its text everywhere, held once.
    ASSERT_EQ(ids(catalog->rows[2]), std::vector<std::string>{"MIT"});
    EXPECT_EQ(*catalog->rows[2].licenses[0].second, "mit text");
    // Index 1 is MIT in b's sorted list. Equal addresses, not just equal text, show that both rows
    // hold the same string object.
    EXPECT_EQ(catalog->rows[2].licenses[0].second.get(), catalog->rows[0].licenses[1].second.get());
    EXPECT_TRUE(catalog->rows[3].licenses.empty());
}

// Keys the reader does not use are skipped at the top, in licence entries, in their users and in
// packages, whatever the type of their value. White space after the closing brace is accepted,
// unlike other trailing text.
TEST(LicenseCatalog, EmptyPackagesAndExtraKeys) {
    auto empty = parse_text(R"({"licenses": [], "packages": [], "overview": {"x": [1, 2]}})");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->rows.empty());
    auto extra = parse_text(
        R"({"licenses": [{"id": "MIT", "name": "MIT License", "first_of_a_kind": true, "text": "t",
              "used_by": [{"package": {"name": "a", "version": "1", "source": "x"}, "path": "/"}]}],
            "packages": [{"package": {"name": "a", "version": "1", "authors": [], "repository": null},
                          "license": "MIT", "extra": 5}]}  )"
        "\n\t ");
    ASSERT_TRUE(extra) << extra.error();
    EXPECT_EQ(labels(*extra), std::vector<std::string>{"a 1  MIT  "});
    EXPECT_EQ(ids(extra->rows[0]), std::vector<std::string>{"MIT"});
}

// Case-blind order by full lower-casing ("İ" becomes two code points, "ẞ"
// becomes "ß"), ties kept in document order; Python's str.lower and its
// stable sort on the same labels are the reference.
TEST(LicenseCatalog, OrderFollowsFullLowerCasing) {
    // Three pairs are equal once lowered, İx with i̇x, ẞa with ßa and Zeta with zeta, and so
    // exercise the tie rule. Keys compare as UTF-8 bytes, which puts ß (0xC3 0x9F) and ä (0xC3
    // 0xA4) after z (0x7A).
    const std::vector<std::string> names{"Beta", "alpha", "İx", "i̇x", "ẞa", "ßa",
                                         "Zeta", "zeta",  "Ä",  "a",  "ia"};
    std::vector<std::string> packages;
    for (const std::string& name : names) {
        packages.push_back(package(name, "1"));
    }
    auto catalog = parse_text(listing({}, packages));
    ASSERT_TRUE(catalog) << catalog.error();
    // Rebuilds the expected labels in document order. Each ends in a newline, so the script's
    // split leaves an empty last piece, which [:-1] drops.
    std::string input;
    for (const std::string& name : names) {
        input += name + " 1  MIT  \n";
    }
    const test_support::RunResult expected =
        test_support::run_python("import sys\n"
                                 "labels = sys.stdin.read().split('\\n')[:-1]\n"
                                 "for label in sorted(labels, key=lambda s: s.lower().encode('utf-8')):\n"
                                 "    print(label)\n",
                                 {}, {.input = input});
    ASSERT_EQ(expected.status, 0) << expected.err;
    std::string got;
    for (const std::string& label : labels(*catalog)) {
        got += label + "\n";
    }
    EXPECT_EQ(got, expected.out);
}

TEST(LicenseCatalog, AnyZstdStreamIsRead) {
    const std::string json = listing({license("MIT", "t", {"a"})}, {package("a", "1")});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> block;
    };
    // The first 20 bytes end right after "id": in the licence entry, so neither frame holds
    // complete JSON and the reader must join both outputs before parsing.
    std::vector<std::uint8_t> two_frames = zstd_block(json.substr(0, 20));
    const std::vector<std::uint8_t> rest = zstd_block(json.substr(20), {"--no-content-size"});
    two_frames.insert(two_frames.end(), rest.begin(), rest.end());
    const std::vector<Case> cases{
        {"one frame with size and checksum", zstd_block(json, {"-19", "--check"})},
        {"no content size", zstd_block(json, {"--no-content-size"})},
        {"two frames", two_frames},
    };
    for (const Case& c : cases) {
        auto catalog = parse_license_listing(c.block);
        ASSERT_TRUE(catalog) << c.name << ": " << catalog.error();
        EXPECT_EQ(labels(*catalog), std::vector<std::string>{"a 1  MIT  "}) << c.name;
    }
}

// The fixed start of a message tells which stage failed: "JSON.zst" for decompression, "JSON" for
// the text's encoding or its parsing.
TEST(LicenseCatalog, DefectsGiveTheFatalMessages) {
    const std::string good = listing({license("MIT", "t", {"a"})}, {package("a", "1")});
    std::vector<std::uint8_t> damaged = zstd_block(good, {"--check"});
    // The mask flips four bits of the middle byte, so the byte is sure to change whatever zstd
    // wrote there.
    damaged[damaged.size() / 2] ^= 0x55;
    std::vector<std::uint8_t> truncated = zstd_block(good);
    truncated.resize(truncated.size() - 3);
    // Starts with valid JSON, so this also checks that uncompressed text is refused.
    const std::vector<std::uint8_t> not_zstd{'{', '}', '\n', 0, 1, 2, 3, 4};
    struct BlockCase {
        const char* name;
        std::vector<std::uint8_t> block;
    };
    // The empty block fails here for want of a frame. The empty text further down is a real frame
    // without content, which passes decompression and fails only as JSON.
    for (const BlockCase& c : std::vector<BlockCase>{
             {"damaged byte", damaged}, {"truncated", truncated}, {"not zstd", not_zstd}, {"empty", {}}}) {
        auto catalog = parse_license_listing(c.block);
        ASSERT_FALSE(catalog) << c.name;
        EXPECT_TRUE(catalog.error().starts_with("embedded about JSON.zst is valid: ")) << catalog.error();
    }

    // 0xE9 opens a three-byte UTF-8 sequence, but a quote follows it. 42 bytes stand before it, so
    // the reported offset counts from zero.
    auto latin1 = parse_text("{\"licenses\": [], \"packages\": [], \"x\": \"caf\xe9\"}");
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error(), "embedded about JSON is valid UTF-8: invalid UTF-8 sequence at byte 42");

    struct TextCase {
        const char* name;
        std::string json;
        const char* cause; // part of the message after the fixed text
    };
    // An unused key may be present but not repeated, and a value of the wrong type is refused
    // rather than converted.
    const std::vector<TextCase> texts{
        {"packages missing", R"({"licenses": []})", "missing field `packages`"},
        {"authors missing",
         R"({"licenses": [], "packages": [{"package": {"name": "a", "version": "1"}, "license": "MIT"}]})",
         "missing field `authors`"},
        {"repeated key", R"({"licenses": [], "packages": [], "licenses": []})", "duplicate field `licenses`"},
        {"repeated unlisted key", R"({"licenses": [], "packages": [], "x": 1, "x": 2})",
         "duplicate field `x`"},
        {"repeated id",
         R"({"licenses": [{"id": "a", "id": "b", "text": "", "used_by": []}], "packages": []})",
         "duplicate field `id`"},
        {"author not text", R"({"licenses": [], "packages": [)" + package("a", "1", "7") + "]}",
         "invalid type"},
        {"version a number",
         R"({"licenses": [], "packages": [{"package": {"name": "a", "version": 1, "authors": []}, "license": "M"}]})",
         "invalid type"},
        {"record as array", R"({"licenses": [], "packages": [[{"name": "a"}, "MIT"]]})", "invalid type"},
        {"trailing text", R"({"licenses": [], "packages": []} x)", "trailing characters"},
        {"not JSON", "licenses", "expected"},
        {"empty text", "", "EOF"},
    };
    for (const TextCase& c : texts) {
        auto catalog = parse_text(c.json);
        ASSERT_FALSE(catalog) << c.name;
        EXPECT_TRUE(catalog.error().starts_with("embedded about JSON is valid: "))
            << c.name << ": " << catalog.error();
        EXPECT_NE(catalog.error().find(c.cause), std::string::npos) << c.name << ": " << catalog.error();
    }
}

} // namespace
} // namespace editor::ui
