// The rich-presence messages the worker sends: the activity with one of four
// phrases, or a null activity that clears it. Keys are written in ascending
// order; every message carries a fresh random UUID as its nonce.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace editor::discord_presence {

inline constexpr std::array<std::string_view, 4> kPhrases{
    "Making angelical voices",
    "Singing alone with computer",
    "Synthenizing a song",
    "Cooking a masterpiece",
};

inline constexpr std::string_view kActivityName = "Velmora SVS";
inline constexpr std::string_view kLargeImage = "ic-macos-1024";

// A random version-4 UUID, hyphenated, lower case.
std::string new_nonce();

// {"args":{"activity":{...},"pid":pid},"cmd":"SET_ACTIVITY","nonce":...}
nlohmann::json set_activity_message(std::string_view phrase, std::int64_t pid, std::string nonce);
// The same with "activity": null.
nlohmann::json clear_activity_message(std::int64_t pid, std::string nonce);

// The first phrase: (pid XOR the nanoseconds of the wall clock's second) & 3;
// a clock before 1970 counts as 0 nanoseconds.
std::size_t start_phrase_index(std::int64_t pid, std::chrono::system_clock::time_point now);

} // namespace editor::discord_presence
