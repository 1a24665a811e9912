/*
 * Converts reference placement settings to one line of object-notation text and back through the
 * generic base writer and reader, omitting the type name when writing.
 */
#include "project_store/reference_settings.h"

namespace project_store {

std::expected<std::string, base::ObjectNotationWriteError>
write_reference_settings(const ReferenceSettings& settings) {
    return base::to_object_notation(settings, {.layout = false, .depth_limit = 0, .type_names = false});
}

std::expected<ReferenceSettings, base::ObjectNotationError> read_reference_settings(std::string_view text) {
    return base::from_object_notation<ReferenceSettings>(text);
}

} // namespace project_store
