/*
 * Collects views and owned copies into one ordered list of pieces, merging neighbours where it can
 * to keep the list short.
 */
#include "engine/onnx/byte_pieces.h"

namespace engine::onnx {

void BytePieces::append_view(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    size_ += bytes.size();
    // Only a view may grow here: 10 bytes at p followed by 5 at p + 10 become one piece of 15.
    if (!last_is_owned_ && !pieces_.empty() &&
        pieces_.back().data() + pieces_.back().size() == bytes.data()) {
        pieces_.back() = std::string_view(pieces_.back().data(), pieces_.back().size() + bytes.size());
        return;
    }
    pieces_.push_back(bytes);
    last_is_owned_ = false;
}

void BytePieces::append(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    size_ += bytes.size();
    if (last_is_owned_) {
        std::string& last = *owned_.back();
        last.append(bytes);
        // Growing the string may move its bytes, so the piece is taken anew.
        pieces_.back() = last;
        return;
    }
    owned_.push_back(std::make_unique<std::string>(bytes));
    pieces_.push_back(*owned_.back());
    last_is_owned_ = true;
}

void BytePieces::append(BytePieces&& other) {
    for (auto& owned : other.owned_) {
        owned_.push_back(std::move(owned));
    }
    pieces_.insert(pieces_.end(), other.pieces_.begin(), other.pieces_.end());
    size_ += other.size_;
    // The last piece may now be another object's last owned string: only
    // ever extend strings appended here.
    last_is_owned_ = false;
    // The moved-from pointers are null while the views remain, so `other` is reset to empty.
    other = BytePieces{};
}

std::string BytePieces::joined() const {
    std::string out;
    out.reserve(size_);
    for (const std::string_view piece : pieces_) {
        out.append(piece);
    }
    return out;
}

} // namespace engine::onnx
