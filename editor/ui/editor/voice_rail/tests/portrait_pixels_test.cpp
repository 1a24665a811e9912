/*
 * Checks PNG decoding to premultiplied 8-bit RGBA and the accent colour taken from such pixels.
 * Decoding is compared with a second reader: ImageMagick writes files of several colour types, PIL
 * reads them in straight alpha, and the test premultiplies PIL's values itself. Damaged files and
 * a header that declares a huge picture must come back as errors with a message. The accent cases
 * build one-row images by hand, so each expected colour can be worked out from the weights.
 */
#include "editor/ui/editor/voice_rail/portrait_pixels.h"

#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace editor::ui::voice_rail {
namespace {

// A view and not a copy: the string must stay alive and unchanged while the span is in use.
std::span<const std::uint8_t> pixel_test_bytes(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The file's pixels as PIL reads them, in straight RGBA.
std::vector<int> pil_rgba(const std::filesystem::path& file) {
    // Prints the pixels row by row as plain numbers, four for each pixel, in the same order as the
    // decoder's buffer.
    const test_support::RunResult run =
        test_support::run_python("import sys\nfrom PIL import Image\n"
                                 "image = Image.open(sys.argv[1]).convert('RGBA')\n"
                                 "print(' '.join(str(v) for p in image.getdata() for v in p))\n",
                                 {file.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<int> values;
    std::istringstream in(run.out);
    // Stops at the end of the output or at the first thing that is not a number, so a broken run
    // shows up later as a wrong count.
    for (int v; in >> v;) {
        values.push_back(v);
    }
    return values;
}

TEST(DecodePng, ImageMagickFilesOfEveryColourTypeDecodeToPremultipliedRgba) {
    ASSERT_TRUE(test_support::require_tool("convert"));
    struct PngCase {
        const char* label;
        std::vector<std::string> args; // convert's arguments before the output name
        std::string output;            // with its format prefix
        int bit_depth;                 // IHDR as written
        int colour_type;
    };
    // An opaque, a half-transparent and a fully transparent pixel, joined side by side into a 3 x
    // 1 picture, so alpha is tested at both ends and in between.
    const std::vector<std::string> pixels = {
        "-size", "1x1", "xc:#FF8000", "xc:rgba(20,200,60,0.5)", "xc:rgba(0,0,255,0)", "+append"};
    // Appends to a copy, so the shared pixel arguments stay the same for each case. The added
    // options come after the pixels because convert applies them to the images read so far.
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> args = pixels;
        args.insert(args.end(), tail.begin(), tail.end());
        return args;
    };
    // The output prefix or the png:color-type option fixes the stored format. Without it
    // ImageMagick picks one that suits the picture, and a case could test another colour type than
    // its label says.
    const PngCase cases[] = {
        {"16-bit RGBA", with({"-depth", "16"}), "PNG64:", 16, 6},
        {"16-bit RGB", with({"-alpha", "off", "-depth", "16"}), "PNG48:", 16, 2},
        {"palette with tRNS",
         {"-size", "1x1", "xc:#FF8000", "xc:rgba(0,0,255,0)", "xc:#112233", "+append"},
         "PNG8:",
         8,
         3},
        {"grey",
         {"-size", "3x1", "gradient:gray(10)-gray(240)", "-colorspace", "Gray", "-depth", "8", "-define",
          "png:color-type=0"},
         "PNG:",
         8,
         0},
        {"grey with alpha", with({"-colorspace", "Gray", "-depth", "8", "-define", "png:color-type=4"}),
         "PNG:", 8, 4},
        {"RGB", with({"-alpha", "off", "-depth", "8", "-define", "png:color-type=2"}), "PNG:", 8, 2},
    };
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.label);
        test_support::TempDir dir;
        const auto file = dir / "portrait.png";
        std::vector<std::string> argv = {"convert"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(c.output + file.string());
        const test_support::RunResult made = test_support::run(argv);
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string bytes = test_support::read_file(file);
        // The signature takes 8 bytes, the chunk length and type 8 more, and width and height
        // another 8. Bit depth is therefore at offset 24 and colour type at 25, which needs at
        // least 26 bytes.
        ASSERT_GT(bytes.size(), 26u);
        // The IHDR says what ImageMagick wrote.
        EXPECT_EQ(static_cast<unsigned char>(bytes[24]), c.bit_depth);
        EXPECT_EQ(static_cast<unsigned char>(bytes[25]), c.colour_type);

        const auto decoded = decode_png(pixel_test_bytes(bytes));
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        const std::vector<int> reference = pil_rgba(file);
        ASSERT_EQ(decoded->rgba.size(), reference.size());
        EXPECT_EQ(decoded->rgba.size(), std::size_t{decoded->width} * decoded->height * 4);
        for (std::size_t i = 0; i < reference.size(); i += 4) {
            const int a = reference[i + 3];
            for (std::size_t k = 0; k < 3; ++k) {
                // Multiplies by alpha and rounds to the nearest value: 200 at alpha 128 gives
                // (25600 + 127) / 255 = 100. At alpha 0 each colour becomes 0, whatever the file
                // stored.
                EXPECT_EQ(decoded->rgba[i + k], (reference[i + k] * a + 127) / 255) << "pixel " << i / 4;
            }
            EXPECT_EQ(decoded->rgba[i + 3], a) << "pixel " << i / 4;
        }
    }
}

TEST(DecodePng, BrokenFilesFail) {
    ASSERT_TRUE(test_support::require_tool("convert"));
    test_support::TempDir dir;
    const auto file = dir / "good.png";
    ASSERT_EQ(test_support::run({"convert", "-size", "8x8", "xc:red", "PNG24:" + file.string()}).status, 0);
    const std::string good = test_support::read_file(file);
    // The undamaged file must decode first; otherwise the failures below would say nothing about
    // the damage.
    ASSERT_TRUE(decode_png(pixel_test_bytes(good)).has_value());

    std::string bad_signature = good;
    // Replaces the P of the signature's "PNG".
    bad_signature[1] = 'Q';
    std::string bad_crc = good;
    // The IHDR data covers offsets 16 to 28, so its four checksum bytes begin at 29.
    bad_crc[29] ^= 0x01; // the IHDR checksum
    const std::string truncated = good.substr(0, good.size() / 2);
    std::string bad_data = good;
    // find gives the chunk's type field and the data begins 4 bytes later, so this is the fifth
    // data byte, past the two-byte zlib header. The chunk's checksum is left as it was and no
    // longer fits.
    bad_data[good.find("IDAT") + 8] ^= 0x5A; // inside the compressed data
    for (const std::string* bytes :
         std::initializer_list<const std::string*>{&bad_signature, &bad_crc, &truncated, &bad_data}) {
        const auto decoded = decode_png(pixel_test_bytes(*bytes));
        ASSERT_FALSE(decoded.has_value());
        EXPECT_FALSE(decoded.error().empty());
    }
    EXPECT_FALSE(decode_png({}).has_value());
}

TEST(DecodePng, AHugeDeclaredPictureIsRefusedByTheMemoryLimit) {
    // A 30000 x 30000 RGBA header (3.6 GB of rows) over a few bytes of data,
    // made with Python's zlib for the checksums.
    test_support::TempDir dir;
    const auto file = dir / "huge.png";
    // The checksums are correct, so the header itself is valid and the declared size is what has
    // to stop the decoder.
    const test_support::RunResult made = test_support::run_python(
        "import sys, struct, zlib\n"
        "def chunk(kind, data):\n"
        "    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))\n"
        "ihdr = struct.pack('>IIBBBBB', 30000, 30000, 8, 6, 0, 0, 0)\n"
        "body = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(b'\\0' * 64))"
        " + chunk(b'IEND', b'')\n"
        "open(sys.argv[1], 'wb').write(body)\n",
        {file.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    // The temporary string lives until the end of this full expression, long enough for the
    // decoder to read through the span.
    const auto decoded = decode_png(pixel_test_bytes(test_support::read_file(file)));
    ASSERT_FALSE(decoded.has_value());
    // The data is also far too short for the picture, so the message is checked to tell this
    // refusal from a plain decoding error.
    EXPECT_NE(decoded.error().find("memory limit"), std::string::npos) << decoded.error();
}

// Builds a one-row image. The values go in as given, so they count as already premultiplied.
PortraitPixels accent_test_pixels(std::initializer_list<Rgba8> pixels) {
    PortraitPixels image;
    image.width = static_cast<std::uint32_t>(pixels.size());
    image.height = 1;
    for (const Rgba8& p : pixels) {
        image.rgba.insert(image.rgba.end(), {p.r, p.g, p.b, p.a});
    }
    return image;
}

TEST(AccentColor, WeightsVividAndOpaquePixels) {
    struct AccentCase {
        const char* label;
        PortraitPixels image;
        Rgba8 expected;
    };
    // The mean is cut down, not rounded. For the half-transparent grey, 19140 / 383 = 49.97 gives
    // 49. In the vivid case the shared alpha cancels out: red is (255 x 319 + 128 x 64) / 383 =
    // 233.8, so 233, and the others are 128 x 64 / 383 = 21.4, so 21. The result's alpha is 255 in
    // each row, and an image without visible pixels falls back to the default accent.
    const AccentCase cases[] = {
        {"empty", PortraitPixels{}, kDefaultAccent},
        {"fully transparent", accent_test_pixels({{0, 0, 0, 0}, {0, 0, 0, 0}}), kDefaultAccent},
        // Grey pixels weigh 64 x alpha: the alpha-weighted mean grey.
        {"grey", accent_test_pixels({{50, 50, 50, 255}, {200, 200, 200, 255}}), {125, 125, 125, 255}},
        {"grey, one half transparent",
         accent_test_pixels({{60, 60, 60, 255}, {30, 30, 30, 128}}),
         {(60 * 255 + 30 * 128) / (255 + 128), (60 * 255 + 30 * 128) / (255 + 128),
          (60 * 255 + 30 * 128) / (255 + 128), 255}},
        // Red weighs (255 + 64) x 255, grey 64 x 255.
        {"vivid", accent_test_pixels({{255, 0, 0, 255}, {128, 128, 128, 255}}), {233, 21, 21, 255}},
        {"transparent pixels skipped",
         accent_test_pixels({{0, 0, 255, 0}, {10, 200, 30, 255}}),
         {10, 200, 30, 255}},
    };
    for (const AccentCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(accent_color(c.image), c.expected);
    }
}

} // namespace
} // namespace editor::ui::voice_rail
