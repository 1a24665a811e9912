// The phones a user may type into a note's phoneme override.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace editor::phoneme {

// The 40 phone symbols of the override vocabulary: the five vowels, the
// consonants and palatalised consonants, "v", "dy", "ty", the moraic nasal
// "N", the closure "cl", the breath "br" and the pauses "pau" and "sil".
// Membership is exact and case-sensitive ("N" and "n" are both members, "A"
// is none). Built once, on first use, and shared read-only by all threads.
const std::unordered_set<std::string_view>& SINSY_PHONE_SET();

// The phones that are not members, copied in input order (repeats kept).
// Empty when every phone is accepted. Nothing is trimmed or case-folded.
std::vector<std::string> validate_sinsy_phones(const std::vector<std::string>& phones);

} // namespace editor::phoneme
