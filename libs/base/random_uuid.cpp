/*
 * Draws and formats random identifiers through libuuid.
 */
#include "base/random_uuid.h"

#include <uuid/uuid.h>

namespace base {

std::string random_uuid_v4() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    // Holds 36 characters plus the terminating NUL libuuid writes.
    char text[37];
    uuid_unparse_lower(uuid, text);
    return std::string(text, 36);
}

} // namespace base
