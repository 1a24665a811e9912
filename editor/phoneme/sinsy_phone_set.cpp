/*
 * Checks phone lists against one static vocabulary set, with a single lookup per phone.
 */
#include "editor/phoneme/sinsy_phone_set.h"

namespace editor::phoneme {

// The elements are views that own no text, so each entry must stay a string literal; a view of a
// temporary would dangle.
const std::unordered_set<std::string_view>& SINSY_PHONE_SET() {
    // A function-local static: initialised exactly once, thread-safely.
    static const std::unordered_set<std::string_view> set{
        "a",  "i",  "u",  "e",   "o",                                 //
        "k",  "g",  "s",  "z",   "sh",  "j",  "t",  "d",  "ch", "ts", //
        "n",  "h",  "f",  "b",   "p",   "m",  "y",  "r",  "w",        //
        "ky", "gy", "ny", "hy",  "my",  "ry", "by", "py",             //
        "v",  "dy", "ty",                                             //
        "N",  "cl", "br", "pau", "sil",
    };
    return set;
}

std::vector<std::string> validate_sinsy_phones(const std::vector<std::string>& phones) {
    const auto& set = SINSY_PHONE_SET();
    std::vector<std::string> rejected;
    for (const std::string& phone : phones) {
        // The string converts to a view for the lookup, so only rejected phones are copied.
        if (!set.contains(phone)) {
            rejected.push_back(phone);
        }
    }
    return rejected;
}

} // namespace editor::phoneme
