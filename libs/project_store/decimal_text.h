// Unsigned decimal numbers stored as text in the metadata table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace project_store {

// One or more ASCII digits with an optional leading "+", nothing else (no
// "-", no blanks), within the range of a 64-bit unsigned value.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

} // namespace project_store
