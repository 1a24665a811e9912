// The label texts of one compiled voice: a line per engine row with its start
// and end in 100 ns, then its phoneme (mono) or its full-context label.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace editor::surface::dravito {

struct LabelExport {
    std::string mono_lab;                 // "{start} {end} {phoneme}\n" per row
    std::string full_context_lab;         // "{start} {end} {label}\n" per row
    std::vector<std::string> diagnostics; // the engine score's messages, every severity
    std::uint64_t row_count = 0;
};

} // namespace editor::surface::dravito
