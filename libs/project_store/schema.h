// The schema of a project file: its version and the statements that create it.
#pragma once

#include <cstdint>
#include <string_view>

namespace project_store {

// The schema version this program writes; newer files are refused.
inline constexpr std::uint32_t kSchemaVersion = 3;

// The eleven statements that create every table and index of version 3, run
// as one batch. Each carries IF NOT EXISTS, so the batch also completes a
// file that holds some of the objects already; an existing table is never
// altered.
extern const std::string_view kSchemaBatch;

} // namespace project_store
