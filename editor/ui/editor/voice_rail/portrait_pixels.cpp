/*
 * Decodes a PNG held in memory into premultiplied RGBA with libpng, and averages such pixels into
 * an accent colour. decode_png owns the PngDecoding state, run_png_decoder fills it, and libpng
 * pulls its input through read_png_input. On an error libpng calls png_decoding_failed, which
 * stores the message and jumps back into run_png_decoder, so that failures reach the caller as
 * ordinary return values. Channels are widened to four and premultiplied only after all rows have
 * been decoded.
 */
#include "editor/ui/editor/voice_rail/portrait_pixels.h"

#include <png.h>

#include <fmt/format.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace editor::ui::voice_rail {

namespace {

// Everything one decoding touches, made before the decoder can jump back on
// an error, so that the jump skips no constructor or destructor.
struct PngDecoding {
    std::span<const std::uint8_t> input;
    std::size_t offset = 0;
    std::string error;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t> buffer;
    std::vector<png_bytep> rows;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    std::size_t row_bytes = 0;
    int color_type = 0;

    // Runs on every return from decode_png, also when a creation step failed: libpng does nothing
    // for a null `png`.
    ~PngDecoding() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// libpng requires that an error handler does not return. The message is therefore copied into the
// decoding state first, and the jump comes last.
void png_decoding_failed(png_structp png, png_const_charp message) {
    auto* decoding = static_cast<PngDecoding*>(png_get_error_ptr(png));
    decoding->error = message != nullptr ? message : "PNG decoding failed";
    png_longjmp(png, 1);
}

// Left empty so that warnings are dropped; libpng's default handler would print them to stderr.
void png_decoding_warning(png_structp, png_const_charp) {}

void read_png_input(png_structp png, png_bytep out, std::size_t length) {
    auto* decoding = static_cast<PngDecoding*>(png_get_io_ptr(png));
    // `offset` never passes the input's size, so this subtraction cannot wrap, whereas offset +
    // length might. png_error does not return, so the copy below runs only with enough bytes left.
    if (decoding->input.size() - decoding->offset < length) {
        png_error(png, "unexpected end of PNG data");
    }
    std::memcpy(out, decoding->input.data() + decoding->offset, length);
    decoding->offset += length;
}

// Reads the header, sets the transformations and decodes the rows into
// `buffer`. False on any error, with `error` set. Only this function calls
// setjmp; it constructs no object that a jump back would have to destroy.
bool run_png_decoder(PngDecoding& d) {
    // Set before the reading calls, because an error in any of them jumps here and makes setjmp
    // return 1.
    if (setjmp(png_jmpbuf(d.png)) != 0) {
        return false;
    }
    png_set_read_fn(d.png, &d, read_png_input);
    png_set_chunk_malloc_max(d.png, kPngMemoryLimit);
    png_read_info(d.png, d.info);
    // Transformations must be requested between png_read_info and png_read_update_info. The latter
    // recomputes the layout, so the getters below describe the rows as delivered and not as stored
    // in the file.
    png_set_expand(d.png);
    png_set_strip_16(d.png);
    png_set_add_alpha(d.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);
    if (png_get_bit_depth(d.png, d.info) != 8) {
        d.error = "PNG output bit depth is not 8";
        return false;
    }
    d.width = png_get_image_width(d.png, d.info);
    d.height = png_get_image_height(d.png, d.info);
    d.row_bytes = png_get_rowbytes(d.png, d.info);
    d.color_type = png_get_color_type(d.png, d.info);
    // Dividing the limit avoids an overflow in row_bytes * height. With four bytes a pixel, 4000 x
    // 4000 passes (16000 against 16777) and 5000 x 5000 is refused (20000 against 13421).
    if (d.height == 0 || d.row_bytes == 0 || d.row_bytes > kPngMemoryLimit / d.height) {
        d.error = "PNG image exceeds the decoder's memory limit";
        return false;
    }
    d.buffer.assign(d.row_bytes * d.height, 0);
    d.rows.resize(d.height);
    // The row pointers lead into `buffer`, which must not be resized from here until decode_png
    // has read the rows.
    for (png_uint_32 y = 0; y < d.height; ++y) {
        d.rows[y] = d.buffer.data() + y * d.row_bytes;
    }
    png_read_image(d.png, d.rows.data());
    return true;
}

// Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100. At alpha 255 a
// channel is unchanged, at 0 it becomes 0.
std::uint8_t premultiplied_channel(std::uint8_t c, std::uint8_t a) {
    return static_cast<std::uint8_t>((static_cast<unsigned>(c) * a + 127u) / 255u);
}

} // namespace

std::expected<PortraitPixels, std::string> decode_png(std::span<const std::uint8_t> bytes) {
    PngDecoding d;
    d.input = bytes;
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, png_decoding_failed, png_decoding_warning);
    if (d.png == nullptr) {
        return std::unexpected(std::string("PNG decoder could not be created"));
    }
    d.info = png_create_info_struct(d.png);
    if (d.info == nullptr) {
        return std::unexpected(std::string("PNG decoder could not be created"));
    }
    if (!run_png_decoder(d)) {
        return std::unexpected(d.error);
    }

    std::size_t channels = 0;
    switch (d.color_type) {
    case PNG_COLOR_TYPE_RGBA:
        channels = 4;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        channels = 2;
        break;
    case PNG_COLOR_TYPE_RGB:
        channels = 3;
        break;
    case PNG_COLOR_TYPE_GRAY:
        channels = 1;
        break;
    default:
        return std::unexpected(fmt::format("PNG output colour type {} is not supported", d.color_type));
    }
    // The loop below reads channels * width bytes from each row, so a shorter row has to be
    // refused here.
    if (d.row_bytes < channels * d.width) {
        return std::unexpected(std::string("PNG rows are shorter than their pixels"));
    }
    PortraitPixels pixels;
    pixels.width = d.width;
    pixels.height = d.height;
    pixels.rgba.resize(std::size_t{d.width} * d.height * 4);
    std::uint8_t* out = pixels.rgba.data();
    for (png_uint_32 y = 0; y < d.height; ++y) {
        const std::uint8_t* in = d.rows[y];
        for (png_uint_32 x = 0; x < d.width; ++x, in += channels, out += 4) {
            // All three colours start from the first sample, which is already right for grey. With
            // two channels the second sample is alpha and not green.
            std::uint8_t r = in[0];
            std::uint8_t g = in[0];
            std::uint8_t b = in[0];
            std::uint8_t a = 255;
            if (channels >= 3) {
                g = in[1];
                b = in[2];
            }
            if (channels == 4) {
                a = in[3];
            } else if (channels == 2) {
                a = in[1];
            }
            out[0] = premultiplied_channel(r, a);
            out[1] = premultiplied_channel(g, a);
            out[2] = premultiplied_channel(b, a);
            out[3] = a;
        }
    }
    return pixels;
}

Rgba8 accent_color(const PortraitPixels& pixels) {
    std::uint64_t sum_r = 0;
    std::uint64_t sum_g = 0;
    std::uint64_t sum_b = 0;
    std::uint64_t sum_w = 0;
    for (std::size_t i = 0; i + 4 <= pixels.rgba.size(); i += 4) {
        const std::uint8_t r = pixels.rgba[i];
        const std::uint8_t g = pixels.rgba[i + 1];
        const std::uint8_t b = pixels.rgba[i + 2];
        const std::uint8_t a = pixels.rgba[i + 3];
        if (a == 0) {
            continue;
        }
        // Vivid pixels count for more: opaque pure red weighs (255 + 64) x 255 = 81345, opaque
        // grey 64 x 255 = 16320, about a fifth. The 64 keeps an entirely grey picture from having
        // no weight at all.
        const std::uint64_t w = static_cast<std::uint64_t>(std::max({r, g, b}) - std::min({r, g, b}) + 64) *
                                static_cast<std::uint64_t>(a);
        sum_r += r * w;
        sum_g += g * w;
        sum_b += b * w;
        sum_w += w;
    }
    // Reached with a picture that has no pixels or only transparent ones; it also keeps the
    // division below from dividing by zero.
    if (sum_w == 0) {
        return kDefaultAccent;
    }
    auto channel = [&](std::uint64_t sum) {
        return static_cast<std::uint8_t>(std::min<std::uint64_t>(sum / sum_w, 255));
    };
    return Rgba8{channel(sum_r), channel(sum_g), channel(sum_b), 255};
}

} // namespace editor::ui::voice_rail
