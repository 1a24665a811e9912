// Phone-label text (start, end and full-context label per line) and
// timing-label text, as the engine reads them from files and artifacts.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "engine/score/label_text.h"

int fuzz_label_text(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::as_text(data, size);
    auto labels = engine::score::read_label_text(text, "fuzz.lab");
    if (labels) {
        (void)engine::score::timing_lab_bytes(*labels);
    }
    (void)engine::score::read_timing_label_text(text);
    return 0;
}
