// The engine's phone set: the 40 phonemes the models accept, in index order.
//
// A label stores its central phoneme as an index into `PHONE_SET`; the models'
// phoneme identifier is that index plus one. The order matters and differs
// from the editor's phone list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace engine::score {

inline constexpr std::array<std::string_view, 40> PHONE_SET = {
    "a",  "b",   "br", "by", "ch", "cl",  "d",  "dy", "e",  "f",  //
    "g",  "gy",  "h",  "hy", "i",  "j",   "k",  "ky", "m",  "my", //
    "n",  "N",   "ny", "o",  "p",  "pau", "py", "r",  "ry", "s",  //
    "sh", "sil", "t",  "ts", "ty", "u",   "v",  "w",  "y",  "z",  //
};

// The index of a phoneme in `PHONE_SET`; exact and case-sensitive ("N" is not "n").
constexpr std::optional<std::uint8_t> phone_set_index(std::string_view phoneme) {
    for (std::size_t i = 0; i < PHONE_SET.size(); ++i) {
        if (PHONE_SET[i] == phoneme) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return std::nullopt;
}

// The text of a phone-set index; "" for an index outside the set.
constexpr std::string_view phone_set_name(std::uint8_t index) {
    return index < PHONE_SET.size() ? PHONE_SET[index] : std::string_view{};
}

} // namespace engine::score
