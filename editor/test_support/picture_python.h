// Python that window tests put before their looks at a screenshot: the
// picture as numbers and the pixels of a colour.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

// Defines, with numpy as np and PIL's Image imported:
//  picture(path): the PNG `path` as rows of RGB pixels in int16, in which
//   the difference of two channels or of a channel and a colour fits
//   (unsigned bytes would wrap; int64 arrays of a whole screen spent most of
//   a look zeroing fresh memory);
//  near(img, rgb, tol=0): where the pixels of `img` lie within `tol` of the
//   colour `rgb` (three ints) in every channel, compared a channel at a time
//   (an all() over the three-wide colour axis costs several times more).
inline constexpr std::string_view kPicturePython = R"PY(
import numpy as np
from PIL import Image

def picture(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(np.int16)

def near(img, rgb, tol=0):
    mask = np.abs(img[..., 0] - int(rgb[0])) <= tol
    mask &= np.abs(img[..., 1] - int(rgb[1])) <= tol
    mask &= np.abs(img[..., 2] - int(rgb[2])) <= tol
    return mask
)PY";

// `script` after kPicturePython, for run_python.
inline std::string picture_script(std::string_view script) {
    return std::string(kPicturePython) + std::string(script);
}

} // namespace test_support
