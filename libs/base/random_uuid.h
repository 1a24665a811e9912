// Random identifiers: UUID version 4 in its hyphenated lower-case text form.
#pragma once

#include <string>

namespace base {

// A fresh random UUID version 4, 36 characters, e.g.
// "3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b".
std::string random_uuid_v4();

} // namespace base
