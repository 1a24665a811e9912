// The piano roll in the editor's window: first-frame captures of the capture
// fixture (three slurred notes, MIDI 60, 64 and 67, a beat each, "là" on the
// first) in each mode, read back by Debian's python3 with PIL (the notes, the
// slur, the lyric, the timing lanes' tint and the veils, against colours
// blended in Python) and compared with the committed pictures by
// ImageMagick's compare.
#include "editor/test_support/editor_run.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Where the phone bar's text lies in a capture (left, top, right, bottom):
// right of the key column, two lines about the strip's centre.
constexpr std::array<int, 4> kPhoneTextBand = {62, 403, 988, 435};

// Copies the picture in argv[1] to argv[2] with the rectangle argv[3]
// ("left,top,right,bottom") painted white.
constexpr std::string_view kBlankScript = R"PY(
import sys
from PIL import Image, ImageDraw

image = Image.open(sys.argv[1]).convert("RGB")
ImageDraw.Draw(image).rectangle([int(v) for v in sys.argv[3].split(",")], fill=(255, 255, 255))
image.save(sys.argv[2])
)PY";

// Finds the note rectangles by their fill colour (the veil of the Timing and
// Pitch modes darkens it), and measures them, the slur below them and the
// lyric's white pixels; prints one line of facts.
constexpr std::string_view kCheckScript = R"PY(
import sys
from PIL import Image

path, veiled = sys.argv[1], sys.argv[2] == "1"
img = Image.open(path).convert("RGB")
w, h = img.size
px = img.load()
k = (1 - 24 / 255) if veiled else 1.0

def near(c, ref, tol):
    return all(abs(a - b * k) <= tol for a, b in zip(c, ref))

pink = (0xF4, 0x72, 0xB6)
seen = set()
boxes = []
for y in range(h):
    for x in range(w):
        if (x, y) in seen or not near(px[x, y], pink, 6):
            continue
        stack = [(x, y)]
        seen.add((x, y))
        x0 = x1 = x
        y0 = y1 = y
        n = 0
        while stack:
            cx, cy = stack.pop()
            n += 1
            x0, x1, y0, y1 = min(x0, cx), max(x1, cx), min(y0, cy), max(y1, cy)
            for nx, ny in ((cx + 1, cy), (cx - 1, cy), (cx, cy + 1), (cx, cy - 1)):
                if 0 <= nx < w and 0 <= ny < h and (nx, ny) not in seen and near(px[nx, ny], pink, 6):
                    seen.add((nx, ny))
                    stack.append((nx, ny))
        if n > 200:
            boxes.append((x0, y0, x1, y1))
boxes.sort()
print("notes", len(boxes))
for b in boxes:
    print("note", b[0], b[1], b[2] + 1, b[3] + 1)
if len(boxes) == 3:
    bottom = max(b[3] for b in boxes)
    slur = (0x4F, 0x46, 0xE5)
    below = sum(1 for y in range(boxes[0][1], min(h, bottom + 40)) for x in range(boxes[0][0], boxes[2][2] + 1)
                if near(px[x, y], slur, 40) and y > boxes[2][3] - 2)
    print("slur", below)
    # White text raises the green of the pink fill (114) far above the
    # gloss strip's (169).
    for x0, y0, x1, y1 in boxes:
        print("lyric", sum(1 for y in range(y0, y1 + 1) for x in range(x0, x1 + 1) if px[x, y][1] >= 190 * k))
)PY";

// The longest vertical runs of two straight-alpha blends: the ENGINE lane's
// teal tint (#0F767A at alpha 20 over the strip's #F1F5F9) and the read-only
// veil (black at alpha 24 over white), each within one step per channel.
constexpr std::string_view kBlendScript = R"PY(
import sys
from PIL import Image

img = Image.open(sys.argv[1]).convert("RGB")
w, h = img.size
px = img.load()

def blend(under, rgb, alpha):
    return tuple(round(u + (c - u) * alpha / 255) for u, c in zip(under, rgb))

def longest_run(ref):
    best = 0
    for x in range(w):
        run = 0
        for y in range(h):
            run = run + 1 if all(abs(a - b) <= 1 for a, b in zip(px[x, y], ref)) else 0
            best = max(best, run)
    return best

print(longest_run(blend((0xF1, 0xF5, 0xF9), (0x0F, 0x76, 0x7A), 20)), longest_run(blend((255, 255, 255), (0, 0, 0), 24)))
)PY";

struct Facts {
    std::vector<std::array<int, 4>> notes;
    int slur = 0;
    std::vector<int> lyric; // whitish pixels in each note
};

Facts read_facts(const std::string& out) {
    Facts facts;
    std::istringstream lines(out);
    std::string word;
    while (lines >> word) {
        if (word == "note") {
            std::array<int, 4> b{};
            lines >> b[0] >> b[1] >> b[2] >> b[3];
            facts.notes.push_back(b);
        } else if (word == "slur") {
            lines >> facts.slur;
        } else if (word == "lyric") {
            int n = 0;
            lines >> n;
            facts.lyric.push_back(n);
        } else if (word == "notes") {
            int n = 0;
            lines >> n;
        }
    }
    return facts;
}

TEST(RollCapture, FixtureNotesSlurAndLyricInEveryMode) {
    ASSERT_TRUE(test_support::require_tool("compare"));
    const std::string modes[] = {"plan", "timing", "pitch"};
    for (const std::string& mode : modes) {
        SCOPED_TRACE(mode);
        test_support::TempDir root;
        const auto png = root / "roll.png";
        test_support::RunOptions options;
        options.extra_env = test_support::portable_env(root.path());
        options.extra_env.push_back("VELMORA_LOG=off");
        const test_support::RunResult run = test_support::run_velmora(
            {"--debug-capture-screen=" + png.string(), "--debug-capture-mode=" + mode}, options);
        ASSERT_EQ(run.status, 0) << run.err;

        const test_support::RunResult check =
            test_support::run_python(kCheckScript, {png.string(), mode == "plan" ? "0" : "1"});
        ASSERT_EQ(check.status, 0) << check.err;
        const Facts facts = read_facts(check.out);
        ASSERT_EQ(facts.notes.size(), 3u) << check.out;
        // Equal widths of 0.35 x 480 pixels (the fill inside a 1.5-pixel
        // outline), each starting where the last ends.
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& n = facts.notes[i];
            EXPECT_NEAR(n[2] - n[0], 168, 4) << check.out;
            if (i > 0) {
                EXPECT_NEAR(n[0] - facts.notes[i - 1][0], 168, 1) << check.out;
            }
        }
        // Rows of MIDI 60, 64 and 67: 72 and 54 pixels apart, rising (the
        // bottoms: the selected first note's outline is thicker at the top;
        // where the slur leaves the first note it may cover the fill's last
        // pixel row, while a wrong row would be 18 pixels off).
        EXPECT_NEAR(facts.notes[0][3] - facts.notes[1][3], 72, 1) << check.out;
        EXPECT_NEAR(facts.notes[1][3] - facts.notes[2][3], 54, 1) << check.out;
        EXPECT_GT(facts.slur, 20) << check.out;
        // "là" in white on the first note only.
        ASSERT_EQ(facts.lyric.size(), 3u) << check.out;
        EXPECT_GT(facts.lyric[0], 3) << check.out;
        EXPECT_EQ(facts.lyric[1], 0) << check.out;
        EXPECT_EQ(facts.lyric[2], 0) << check.out;

        // The Timing mode's ENGINE half (36 pixels less the separator and the
        // canvas's border) and the veil over the white rows of both
        // read-only modes (a row of 18 pixels less its lines; 16 where the
        // first layout's scroll puts the rows at half pixels).
        const test_support::RunResult blends = test_support::run_python(kBlendScript, {png.string()});
        ASSERT_EQ(blends.status, 0) << blends.err;
        std::istringstream runs(blends.out);
        int teal = -1;
        int veil = -1;
        runs >> teal >> veil;
        if (mode == "timing") {
            EXPECT_GE(teal, 30) << blends.out;
            EXPECT_LE(teal, 36) << blends.out;
        } else {
            EXPECT_EQ(teal, 0) << blends.out;
        }
        if (mode == "plan") {
            EXPECT_EQ(veil, 0) << blends.out;
        } else {
            EXPECT_GE(veil, 16) << blends.out;
        }

        // The committed picture of this mode, within a small fuzz. In Plan
        // and Pitch mode the phone bar's text names the run's own data
        // folder (no language package is installed there), so its line is
        // painted over in both pictures first.
        std::string golden =
            fmt::format("{}/editor/ui/piano_roll/gui_tests/goldens/roll_{}.png", VELMORA_SOURCE_DIR, mode);
        std::string shot = png.string();
        if (mode != "timing") {
            const auto blank = [&](const std::string& in, const std::string& name) {
                const std::string out = (root / name).string();
                const test_support::RunResult painted = test_support::run_python(
                    kBlankScript, {in, out,
                                   fmt::format("{},{},{},{}", kPhoneTextBand[0], kPhoneTextBand[1],
                                               kPhoneTextBand[2], kPhoneTextBand[3])});
                EXPECT_EQ(painted.status, 0) << painted.err;
                return out;
            };
            golden = blank(golden, "golden_blanked.png");
            shot = blank(shot, "roll_blanked.png");
        }
        const test_support::RunResult compare =
            test_support::run({"compare", "-metric", "AE", "-fuzz", "3%", golden, shot, "null:"});
        // compare prints the count of differing pixels (status 0 when there
        // are none, 1 when there are), or an error (status 2).
        ASSERT_LE(compare.status, 1) << compare.err;
        ASSERT_TRUE(!compare.err.empty() && compare.err[0] >= '0' && compare.err[0] <= '9') << compare.err;
        EXPECT_LE(std::atoi(compare.err.c_str()), 40) << compare.err;
    }
}

} // namespace
