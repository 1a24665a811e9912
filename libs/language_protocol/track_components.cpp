/*
 * Spells each gap kind as the text write_value puts out; a value outside the enum gives "pau".
 */
#include "language_protocol/track_components.h"

namespace language_protocol {

std::string_view name(GapKind kind) {
    switch (kind) {
    case GapKind::Pau:
        return "pau";
    case GapKind::Sil:
        return "sil";
    case GapKind::Br:
        return "br";
    }
    return "pau";
}

} // namespace language_protocol
