// Bytes kept as pieces: ranges of a buffer joined where they touch, owned
// bytes that survive the object they were appended to, and the whole as one
// string.
#include "engine/onnx/byte_pieces.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using engine::onnx::BytePieces;

TEST(BytePieces, RangesThatTouchBecomeOnePieceAndOwnedBytesFollowInOrder) {
    const std::string source = "0123456789abcdef";
    const std::string_view all = source;
    BytePieces pieces;
    pieces.append_view(all.substr(0, 4));
    pieces.append_view(all.substr(4, 3)); // continues the last range
    pieces.append_view(all.substr(7, 0)); // nothing
    pieces.append("XY");
    pieces.append("Z"); // extends the owned bytes before it
    pieces.append_view(all.substr(7, 2));
    pieces.append_view(all.substr(12, 4)); // a gap: a new piece
    EXPECT_EQ(pieces.joined(), "0123456XYZ78cdef");
    EXPECT_EQ(pieces.size(), 16u);
    ASSERT_EQ(pieces.pieces().size(), 4u);
    EXPECT_EQ(pieces.pieces()[0], "0123456");
    EXPECT_EQ(pieces.pieces()[1], "XYZ");
    // The owned bytes are a copy: the source's pieces stay pointing into it.
    EXPECT_EQ(pieces.pieces()[2].data(), source.data() + 7);
}

TEST(BytePieces, PiecesTakenOverOutliveTheObjectTheyCameFrom) {
    // Short owned strings sit inside the string object itself: taking them
    // over must not move them, or the pieces that point at them would dangle.
    BytePieces whole;
    whole.append("head:");
    {
        BytePieces part;
        for (int i = 0; i < 40; ++i) {
            part.append(std::to_string(i));
            part.append_view(i % 2 == 0 ? std::string_view("-") : std::string_view("+"));
        }
        whole.append(std::move(part));
    }
    whole.append(":tail");
    std::string expected = "head:";
    for (int i = 0; i < 40; ++i) {
        expected += std::to_string(i) + (i % 2 == 0 ? "-" : "+");
    }
    expected += ":tail";
    EXPECT_EQ(whole.joined(), expected);
    EXPECT_EQ(whole.size(), expected.size());
}

} // namespace
