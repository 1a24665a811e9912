/*
 * Checks the display forms of paths and log targets and the lookup of the home directory. Tables
 * of fixed cases pin the rules, with the home passed in as a function so that the results do not
 * depend on the machine. The environment test sets the real variables through scoped guards. At
 * the end, thousands of random texts are shortened and written as JSON, and a separate Python
 * script judges the results.
 */
#include "editor/ui/shell/render_log/path_shortening.h"

#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace editor::ui::render_log {
namespace {

// The home is captured by value, so the lookup stays valid after the argument is gone.
HomeLookup fixed_home(std::optional<std::string> home) {
    return [home] { return home; };
}

struct ShortenCase {
    const char* text;
    std::optional<std::string> home;
    const char* shown;
};

TEST(ShortenPaths, HomeAndLongPathsAreCutDown) {
    // In the second row the home becomes "~", which leaves "~/a/b/c/d.wav"; that is long enough to
    // keep just its last two parts, giving "~/.../c/d.wav". "/home/anabel" shows that the home
    // must end at a part boundary, since a plain prefix test would turn it into "~bel". In
    // "a~/b/c/d/e" the "~" follows a letter, so the path starts at the slash after it and the "a~"
    // stays in front.
    const ShortenCase cases[] = {
        // The home itself, and paths below it.
        {"/home/ana", "/home/ana", "~"},
        {"wrote /home/ana/a/b/c/d.wav ok", "/home/ana", "wrote ~/.../c/d.wav ok"},
        {"/home/ana/x/y", "/home/ana", "~/x/y"},
        {"/home/anabel/a/b", "/home/ana", ".../a/b"},
        // Outside the home: two parts stay, four or more lose their head.
        {"/tmp/x", "/home/ana", "/tmp/x"},
        {"/var/lib/velmora/cache/x.bin", "/home/ana", ".../cache/x.bin"},
        {"/var/lib/velmora/cache/x.bin", std::nullopt, ".../cache/x.bin"},
        {"/a/b/c", std::nullopt, "/a/b/c"},
        {"(/x/y/z/w), then /p/q/r/s.", std::nullopt, "(.../z/w), then .../r/s."},
        // Not paths: one separator, or a slash after a name character.
        {"/", std::nullopt, "/"},
        {"a/b", std::nullopt, "a/b"},
        {"x/a/b/c/d", std::nullopt, "x/a/b/c/d"},
        {"9/a/b/c/d _/a/b/c/d ./a/b/c/d", std::nullopt, "9/a/b/c/d _/a/b/c/d ./a/b/c/d"},
        {"/a b/c/d/e", std::nullopt, "/a b/c/d/e"},
        // "~/" paths, with and without a home.
        {"~/a/b/c/d.wav", std::nullopt, "~/.../c/d.wav"},
        {"~/x", std::nullopt, "~/x"},
        {"a~/b/c/d/e", std::nullopt, "a~.../d/e"},
        // Drive paths with either separator.
        {"D:/a/b/c/d", std::nullopt, ".../c/d"},
        {"C:\\Program Files", std::nullopt, "C:\\Program Files"},
        {"C:\\a\\b\\c\\d.wav", std::nullopt, "...\\c\\d.wav"},
        {"C:\\Users\\ana\\Music\\song.wav", "C:\\Users\\ana", "~/Music\\song.wav"},
        {"C:\\Users\\ana", "C:\\Users\\ana", "~"},
        // Path bytes and the text around them.
        {"mở /srv/a%20b/c+d/e-f/g_h~.wav xong", std::nullopt, "mở .../e-f/g_h~.wav xong"},
        {"", "/home/ana", ""},
    };
    for (const ShortenCase& c : cases) {
        // Prints the input on failure, as the loop would otherwise not tell which row differed.
        EXPECT_EQ(shorten_paths(c.text, fixed_home(c.home)), c.shown) << c.text;
    }
}

TEST(ShortenPaths, HomeIsAskedOncePerShortenedPathAndEmptyMeansNone) {
    int asked = 0;
    const HomeLookup counting = [&asked]() -> std::optional<std::string> {
        ++asked;
        return "/home/ana";
    };
    // "a/b" starts no path because its slash follows a letter, and "/x" has one separator, so
    // neither asks for the home. The other two paths ask once each, even though "/tmp/y/z" comes
    // out unchanged.
    EXPECT_EQ(shorten_paths("a/b /x /home/ana/p/q/r/s and /tmp/y/z", counting),
              "a/b /x ~/.../r/s and /tmp/y/z");
    EXPECT_EQ(asked, 2);
    // An empty home would be a prefix of any path; it has to act like no home.
    EXPECT_EQ(shorten_paths("/home/ana/p", fixed_home("")), "/home/ana/p");
}

struct HomeCase {
    std::optional<std::string> home;
    std::optional<std::string> profile;
    std::optional<std::string> found;
};

TEST(EnvironmentHome, HomeElseUserProfileReadEachTime) {
    // An empty HOME ends the search instead of falling back to USERPROFILE. In the last row the
    // byte 0xFF is not valid UTF-8 and becomes U+FFFD, the three bytes EF BF BD.
    const HomeCase cases[] = {
        {"/home/ana", "C:\\Users\\ana", "/home/ana"}, {std::nullopt, "C:\\Users\\ana", "C:\\Users\\ana"},
        {"", "C:\\Users\\ana", std::nullopt},         {std::nullopt, "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},   {"/home/\xff", std::nullopt, "/home/\xEF\xBF\xBD"},
    };
    for (const HomeCase& c : cases) {
        test_support::ScopedEnv home("HOME", c.home);
        test_support::ScopedEnv profile("USERPROFILE", c.profile);
        EXPECT_EQ(environment_home(), c.found)
            << c.home.value_or("(unset)") << " " << c.profile.value_or("(unset)");
    }
    // The default lookup follows the environment from call to call.
    test_support::ScopedEnv profile("USERPROFILE", std::nullopt);
    // USERPROFILE is unset above and HOME is set twice in nested guards, so the second value is in
    // force for the last two checks.
    test_support::ScopedEnv first("HOME", "/home/ana");
    EXPECT_EQ(shorten_paths("/home/ana/a"), "~/a");
    test_support::ScopedEnv second("HOME", "/home/bo");
    // With the other home in force this path is outside it, and its three parts are too few to be
    // cut.
    EXPECT_EQ(shorten_paths("/home/ana/a"), "/home/ana/a");
    EXPECT_EQ(shorten_paths("/home/bo/x/y"), "~/x/y");
}

TEST(ShortenDetail, LastTwoPartsFromThreeOn) {
    // Empty parts count: "::::" splits into three empty ones, so "...::" is followed by two empty
    // parts joined by "::", which gives "...::::". For "a::b::" the last two parts are "b" and an
    // empty one.
    const std::pair<const char*, const char*> cases[] = {
        {"a::b::c::d", "...::c::d"},
        {"quillstone::studio::server", "...::studio::server"},
        {"a::b", "a::b"},
        {"onnxruntime", "onnxruntime"},
        {"", ""},
        {"::::", "...::::"},
        {"a::b::", "...::b::"},
    };
    for (const auto& [detail, shown] : cases) {
        EXPECT_EQ(shorten_detail(detail), shown) << detail;
    }
}

// Texts built from the bytes that matter to the scan, around a few homes.
std::string random_text(std::mt19937& random) {
    // "/" is listed twice to make separators more frequent. Whole homes and drive prefixes are
    // included because single characters would rarely form them, and the multi-byte letters test
    // the byte scan around non-ASCII text.
    static constexpr std::string_view kPieces[] = {
        "/", "/",  "\\", "~", "~/",        "a",          "Z",
        "9", "_",  ".",  ":", "C:",        "C:\\",       "d:/",
        " ", "%",  "+",  "-", "home",      "ana",        "x.wav",
        "ở", "音", "(",  ")", "/home/ana", "/home/ana/", "C:\\Users\\ana",
    };
    // The distribution includes its upper bound, hence the minus one.
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    // Zero pieces is allowed, so empty texts are covered too.
    std::uniform_int_distribution<int> length(0, 14);
    std::string text;
    for (int n = length(random); n > 0; --n) {
        text += kPieces[piece(random)];
    }
    return text;
}

TEST(ShortenPaths, AgreesWithAnIndependentOracle) {
    // A fixed seed makes a failing case come back on the next run.
    std::mt19937 random(20261214);
    // "/" and "~" are homes that clash with the path syntax itself. The loop takes the five homes
    // in turn, so 6000 cases give 1200 for each.
    const std::optional<std::string> homes[] = {std::nullopt, "/home/ana", "C:\\Users\\ana", "/", "~"};
    nlohmann::json cases = nlohmann::json::array();
    for (int k = 0; k < 6000; ++k) {
        const std::optional<std::string>& home = homes[static_cast<std::size_t>(k) % std::size(homes)];
        const std::string text = random_text(random);
        // The expected side is not computed here: the script gets text, home and our result. A
        // missing home is written as JSON null, which keeps it apart from an empty string.
        cases.push_back({{"text", text},
                         {"home", home ? nlohmann::json(*home) : nlohmann::json()},
                         {"shown", shorten_paths(text, fixed_home(home))}});
    }
    test_support::TempDir dir;
    const auto table = dir / "cases.json";
    // dump() throws on invalid UTF-8 by default, so the pieces must stay whole characters.
    test_support::write_file(table, cases.dump());
    const test_support::RunResult oracle = test_support::run(
        {test_support::kPython3,
         VELMORA_SOURCE_DIR "/editor/ui/shell/render_log/tests/path_shortening_oracle.py", table.string()});
    EXPECT_EQ(oracle.status, 0) << oracle.out << oracle.err;
    // The number is checked with the exit status, so a script that read fewer cases would fail the
    // test. It must change together with the loop count above.
    EXPECT_NE(oracle.out.find("6000 cases, 0 differ"), std::string::npos) << oracle.out;
}

} // namespace
} // namespace editor::ui::render_log
