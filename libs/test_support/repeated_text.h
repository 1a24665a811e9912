// Long texts for tests of bounds: a piece (a letter of one, two or three
// bytes) repeated until the text has at least a given length.
//
//   const std::string name = test_support::repeated("\u1EA7", 1024); // 342 letters, 1026 bytes
#pragma once

#include <string>
#include <string_view>

namespace test_support {

// `piece` repeated up to at least `bytes` bytes.
inline std::string repeated(std::string_view piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

} // namespace test_support
