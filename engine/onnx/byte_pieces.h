// A byte string kept as the pieces it is made of: ranges of buffers that
// outlive it, and bytes of its own. A 64 MB model rewritten in a few places
// is the source's own bytes with a few new ones between them; kept and
// written as pieces (base::write_file_atomically takes them in one gathered
// write) it is never copied in memory.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::onnx {

class BytePieces {
public:
    // Appends bytes that the caller keeps alive and unchanged as long as this
    // object is used. A range that continues the last piece extends it.
    void append_view(std::string_view bytes);
    // Appends a copy of `bytes`, owned by this object.
    void append(std::string_view bytes);
    // Appends the pieces of `other`, taking over the bytes it owns.
    void append(BytePieces&& other);

    std::size_t size() const { return size_; }
    std::span<const std::string_view> pieces() const { return pieces_; }
    // The pieces joined into one string.
    std::string joined() const;

private:
    // Owned bytes live behind pointers: moving them between objects leaves
    // every piece that points into them valid.
    std::vector<std::unique_ptr<std::string>> owned_;
    std::vector<std::string_view> pieces_;
    std::size_t size_ = 0;
    // Whether the last piece is the whole of the last owned string, which the
    // next owned bytes may then extend.
    bool last_is_owned_ = false;
};

} // namespace engine::onnx
