// The command-line rules, argument by argument, and the usage text.
#include "editor/ui/application/command_line.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;
using editor::ui::EditorMode;

// The byte 0xff occurs in no valid UTF-8 text, so this argument has the project extension and yet
// is not valid text.
const std::string kInvalid = "\xff.velmora";

// An option counts only when a whole argument equals it byte for byte: other case, an added "=1"
// or two letters joined as "-hV" do not match. Arguments that are not valid UTF-8 are simply no
// match and do not disturb the search.
TEST(CommandLine, InformationalOptionsCompareRawBytes) {
    struct Case {
        Args args;
        bool help;
        bool version;
        bool diagnostics;
    };
    const Case cases[] = {
        {{"velmora"}, false, false, false},
        {{"velmora", "-V", "--help"}, true, true, false},
        {{"-h"}, true, false, false}, // the program name counts
        {{"velmora", "--version", kInvalid}, false, true, false},
        {{"velmora", "--diagnostics", "\xfe"}, false, false, true},
        {{"velmora", "--HELP", "-v", "--diagnostics=1", "-hV"}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The three questions are answered independently, so "-V --help" says yes to two of them;
        // which one takes precedence is not decided by these functions.
        EXPECT_EQ(editor::ui::asks_for_help(c.args), c.help);
        EXPECT_EQ(editor::ui::asks_for_version(c.args), c.version);
        EXPECT_EQ(editor::ui::asks_for_diagnostics(c.args), c.diagnostics);
    }
}

// Renderer and capture path both pass over a value that is not valid UTF-8, but differ on an empty
// one: "--renderer=" yields an empty string, while "--debug-capture-screen=" is skipped in favour
// of a later value. The renderer value is returned as typed, so "Vulkan" keeps its capital and a
// caller has to judge it.
TEST(CommandLine, ValueRulesTakeTheFirstValidUtf8Match) {
    struct Case {
        Args args;
        std::optional<std::string> renderer;
        std::optional<std::string> capture;
        std::optional<std::string> project;
    };
    const Case cases[] = {
        {{"velmora", "--renderer=Vulkan", "--renderer=opengl"}, "Vulkan", std::nullopt, std::nullopt},
        {{"velmora", "--renderer=\xff", "--renderer=vulkan"}, "vulkan", std::nullopt, std::nullopt},
        {{"velmora", "--renderer="}, "", std::nullopt, std::nullopt},
        {{"velmora", "--debug-capture-screen=", "--debug-capture-screen=b.png"},
         std::nullopt,
         "b.png",
         std::nullopt},
        {{"velmora", "--debug-capture-screen=\xff.png", "--debug-capture-screen=ü.png"},
         std::nullopt,
         "ü.png",
         std::nullopt},
        {{"velmora", "--debug-capture-screen", "x.png"}, std::nullopt, std::nullopt, std::nullopt},
        {{"velmora", "Song.VELMORA", "b.velmora"}, std::nullopt, std::nullopt, "Song.VELMORA"},
        {{"velmora", kInvalid, "-a.velmora", "a=b.velmora", "", "ok.velmora"},
         std::nullopt,
         std::nullopt,
         "ok.velmora"},
        {{"dir/tune.velmora"}, std::nullopt, std::nullopt, "dir/tune.velmora"},
        {{"velmora", ".velmora.bak", "velmora"}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(editor::ui::renderer_value(c.args), c.renderer);
        EXPECT_EQ(editor::ui::capture_path(c.args), c.capture);
        // The extension matches in any case and the program name is looked at too. Arguments such
        // as "-a.velmora" and "a=b.velmora" are passed over even though they end in the extension.
        EXPECT_EQ(editor::ui::project_path(c.args), c.project);
    }
}

// The first readable value decides: an empty one or "Plan" is reported as unsupported, and a valid
// mode after it is not used. Only an argument that is not valid UTF-8 is passed over, which lets
// the later "timing" through.
TEST(CommandLine, CaptureModeTakesTheFirstArgumentWhateverItsValue) {
    struct Case {
        Args args;
        std::optional<EditorMode> mode;
        std::optional<std::string> unsupported;
    };
    const Case cases[] = {
        {{"velmora"}, std::nullopt, std::nullopt},
        {{"velmora", "--debug-capture-mode=plan"}, EditorMode::Plan, std::nullopt},
        {{"velmora", "--debug-capture-mode=timing"}, EditorMode::Timing, std::nullopt},
        {{"velmora", "--debug-capture-mode=pitch", "--debug-capture-mode=plan"},
         EditorMode::Pitch,
         std::nullopt},
        {{"velmora", "--debug-capture-mode=", "--debug-capture-mode=plan"}, std::nullopt, ""},
        {{"velmora", "--debug-capture-mode=Plan"}, std::nullopt, "Plan"},
        {{"velmora", "--debug-capture-mode=\xff", "--debug-capture-mode=timing"},
         EditorMode::Timing,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto got = editor::ui::capture_mode(c.args);
        EXPECT_EQ(got.mode, c.mode);
        // Both fields unset means the option was not given; an empty string in unsupported means
        // it was given without a value.
        EXPECT_EQ(got.unsupported, c.unsupported);
    }
}

// The whole text is compared, so a change to any character of it, the version included, has to be
// made here as well.
TEST(CommandLine, UsageTextGolden) {
    const std::string expected =
        "Velmora 0.1.0-beta.3\n"
        "\n"
        "Usage: velmora [OPTIONS] [FILE.velmora]\n"
        "\n"
        "Options:\n"
        "  [FILE.velmora]             Open the project document at startup (file association)\n"
        "  --renderer=opengl|vulkan   Select the renderer for this launch\n"
        "  --diagnostics              Print sanitized local support diagnostics\n"
        "  --debug-capture-screen=PATH  Save a deterministic first-frame capture\n"
        "  --debug-capture-mode=MODE    Capture plan, timing, or pitch with a 60-64-67 slur fixture\n"
        "  -h, --help                 Show this help\n"
        "  -V, --version              Show the app version\n"
        "\n"
        "The Vulkan renderer draws with Vulkan itself: --renderer=vulkan requests it, no environment "
        "variable is "
        "needed (including on Windows).\n"
        "VELMORA_LOG overrides the studio filter; by default the studio logs debug for quillstone targets "
        "and warn "
        "for onnxruntime.\n"
        "The private beta has no telemetry or updater. This build downloads no models or ONNX Runtime: they "
        "are copied into the data folder (see the README).\n";
    const std::string usage = editor::ui::usage_text();
    EXPECT_EQ(usage, expected);

    // Sixteen lines; the descriptions of lines 6 to 8, 11 and 12 begin at
    // column 30 (index 29).
    std::vector<std::string> lines;
    std::size_t from = 0;
    // from moves past each newline found. When it ends up equal to the length, the text closes
    // with a newline and no unfinished line was dropped.
    for (std::size_t at; (at = usage.find('\n', from)) != std::string::npos; from = at + 1) {
        lines.push_back(usage.substr(from, at - from));
    }
    EXPECT_EQ(from, usage.size());
    ASSERT_EQ(lines.size(), 16u);
    // The two capture options are left out because they are too long for the column: indent 2, 27
    // characters and a gap of 2 put their descriptions at index 31.
    for (int line : {6, 7, 8, 11, 12}) {
        const std::string& text = lines[static_cast<std::size_t>(line - 1)];
        // The search for the gap starts at index 2 to step over the indent. In the help line the
        // option ends at index 12, the double space is found there, and the first character after
        // the gap is at 29.
        EXPECT_EQ(text.find_first_not_of(' ', text.find("  ", 2)), 29u) << text;
    }
}

} // namespace
