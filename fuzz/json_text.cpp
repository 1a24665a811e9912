// JSON text, read by the value parser and by the record reader. What parses
// must write, parse back, and write to the same text again.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/record_io.h"

int fuzz_json_text(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::as_text(data, size);
    (void)base::from_json_text<base::JsonValue>(text);
    auto value = base::parse_json_text(text);
    if (!value) {
        return 0;
    }
    std::string written = base::to_json(*value);
    auto again = base::parse_json_text(written);
    fuzz::require(again.has_value(), "written JSON parses back");
    fuzz::require(base::to_json(*again) == written, "a JSON round trip is stable");
    return 0;
}
