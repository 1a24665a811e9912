// The window tests' picture helpers: a PNG's pixels as numbers that hold a
// difference without wrapping, and a colour's pixels within a tolerance.
#include "editor/test_support/picture_python.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace test_support {
namespace {

TEST(PicturePython, NearTakesEachChannelWithinTheToleranceWithoutWrapping) {
    struct Case {
        std::string pixel; // "r,g,b" of the one-pixel picture
        std::string colour;
        int tolerance;
        bool near;
    };
    const Case cases[] = {
        {"10,20,30", "10,20,30", 0, true},
        {"10,20,30", "10,20,31", 0, false},
        {"10,20,30", "12,18,32", 2, true},
        {"10,20,30", "13,20,30", 2, false},
        {"10,20,30", "10,17,30", 2, false},
        {"10,20,30", "10,20,27", 2, false},
        // Bytes would wrap: 0 - 255 is 1 in eight bits.
        {"0,0,0", "255,255,255", 1, false},
        {"255,255,255", "0,0,0", 1, false},
        {"255,0,255", "255,0,255", 0, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixel + " against " + c.colour);
        const auto png = dir / "p.png";
        const RunResult run = run_python(picture_script(R"PY(
import sys
pixel = tuple(int(v) for v in sys.argv[2].split(","))
Image.new("RGB", (1, 1), pixel).save(sys.argv[1])
img = picture(sys.argv[1])
print(img.dtype, int(near(img, [int(v) for v in sys.argv[3].split(",")], int(sys.argv[4]))[0, 0]))
)PY"),
                                         {png.string(), c.pixel, c.colour, std::to_string(c.tolerance)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, std::string("int16 ") + (c.near ? "1" : "0") + "\n");
    }
}

} // namespace
} // namespace test_support
