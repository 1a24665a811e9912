// What the object-notation reader's three files share. Only they include
// this header.
#pragma once

#include "base/object_notation_reader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base::object_notation_detail {

using Kind = ObjectNotationErrorKind;

// A name in a message: between backquotes, in its raw form when it is not a
// plain identifier.
std::string quote_name(std::string_view name);
// "expected `a` instead", "expected either `a` or `b` instead", ...; `none`
// when there are no names.
std::string expected_one_of(const std::vector<std::string_view>& names, std::string_view none);
// Does the integer of this magnitude and sign lie in [min, max]?
bool fits(std::uint64_t magnitude, bool negative, std::int64_t min, std::uint64_t max);

} // namespace base::object_notation_detail
