/*
 * Answers whether a text is in the inventory by a linear scan of kEnginePhonemes.
 */
#include "language_protocol/phoneme_inventory.h"

#include <algorithm>

namespace language_protocol {

bool is_engine_phoneme(std::string_view phoneme) {
    return std::find(kEnginePhonemes.begin(), kEnginePhonemes.end(), phoneme) != kEnginePhonemes.end();
}

} // namespace language_protocol
