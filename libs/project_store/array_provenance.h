// The provenance record stored with every cached float array.
#pragma once

#include "project_store/store_error.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace project_store {

struct ArrayProvenance {
    std::string dtype = "f32_le";
    std::vector<std::uint64_t> shape; // the dimensions as the caller states them
    std::string details_ron;          // the caller's own description of how the array was made
};

// The stored form: pretty object-notation text without the record name, two
// spaces of indentation per level, a comma after every field and element:
//
//     (
//       dtype: "f32_le",
//       shape: [
//         480,
//       ],
//       details_ron: "...",
//     )
//
// A writer failure is the store's Ron error.
std::expected<std::string, StoreError> write_array_provenance(const ArrayProvenance& provenance);

} // namespace project_store
