// Object-notation text read as a free value. What reads must write, read
// back, and write to the same text again.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "base/json_value.h"
#include "base/record_io.h"

int fuzz_object_notation(const std::uint8_t* data, std::size_t size) {
    auto value = base::from_object_notation<base::JsonValue>(fuzz::as_text(data, size));
    if (!value) {
        return 0;
    }
    auto text = base::to_object_notation(*value, {});
    if (!text) {
        return 0; // deeper than the writer goes
    }
    auto again = base::from_object_notation<base::JsonValue>(*text);
    fuzz::require(again.has_value(), "written object notation reads back");
    auto text_again = base::to_object_notation(*again, {});
    fuzz::require(text_again.has_value() && *text_again == *text, "an object-notation round trip is stable");
    return 0;
}
