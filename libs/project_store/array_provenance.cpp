/*
 * Drives one writer through a fixed sequence, each field name followed by its value; the writer's
 * error is looked at once, after finish, so no step in between is checked.
 */
#include "project_store/array_provenance.h"

#include "base/object_notation_writer.h"

namespace project_store {

std::expected<std::string, StoreError> write_array_provenance(const ArrayProvenance& provenance) {
    base::ObjectNotationWriter writer({.layout = true, .depth_limit = 8, .type_names = false});
    writer.begin_record("ArrayProvenance");
    writer.field("dtype");
    writer.write(provenance.dtype);
    writer.field("shape");
    writer.begin_list();
    // An empty shape runs no iterations and is written as an empty list.
    for (std::uint64_t dimension : provenance.shape) {
        writer.element();
        writer.write(dimension);
    }
    writer.end_list();
    writer.field("details_ron");
    writer.write(provenance.details_ron);
    writer.end_record();
    auto text = writer.finish();
    if (!text) {
        return std::unexpected(StoreError::ron(std::string(base::message(text.error()))));
    }
    return std::move(*text);
}

} // namespace project_store
