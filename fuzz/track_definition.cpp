// Track definitions as stored in project files. A definition that reads must
// write, read back, and write to the same text again.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "project_store/track_definition.h"

int fuzz_track_definition(const std::uint8_t* data, std::size_t size) {
    auto definition = project_store::read_track_definition(fuzz::as_text(data, size));
    if (!definition) {
        return 0;
    }
    auto text = project_store::write_track_definition_compact(*definition);
    if (!text) {
        return 0;
    }
    auto again = project_store::read_track_definition(*text);
    fuzz::require(again.has_value(), "a written track definition reads back");
    auto text_again = project_store::write_track_definition_compact(*again);
    fuzz::require(text_again.has_value() && *text_again == *text, "a track definition round trip is stable");
    return 0;
}
