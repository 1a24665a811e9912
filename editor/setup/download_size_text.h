// The download size shown beside runtime builds and voice models: decimal
// units with one digit after the point, "1.0 GB" from 1,000,000,000 bytes
// up, else megabytes ("1000.0 MB" for 999,999,999 bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace editor::setup {

// An absent size counts as 0 ("0.0 MB").
std::string download_size_text(std::optional<std::uint64_t> bytes);

} // namespace editor::setup
