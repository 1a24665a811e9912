// The inference-metrics file "ipm.csv.zst": engine speed figures as CSV, one
// zstd frame per append, shared between processes through an advisory lock
// on the whole file.
#pragma once

#include "base/io_error.h"
#include "studio_protocol/records.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace editor::diagnostics {

struct InferenceMetricRow {
    std::string engine;
    std::string device;
    studio_protocol::InferenceProcess process = studio_protocol::InferenceProcess::Timing;
    std::uint64_t notes = 0;
    std::uint64_t frames = 0;
    std::uint64_t phones = 0;
    std::uint64_t elapsed_us = 0;
};

inline constexpr std::string_view kIpmHeader = "engine,device,process,notes,frames,phones,elapsed\n";

// Appends `text` as one CSV field: between double quotes, with inner quotes
// doubled, when it holds a comma, a double quote, a line feed or a carriage
// return; else as it is.
void write_csv_field(std::string& out, std::string_view text);

// One CSV line of a row, with its line feed; elapsed in milliseconds with
// three decimals.
std::string ipm_csv_line(const InferenceMetricRow& row);

// Appends `rows` to `path` as one zstd frame (level 3) under an exclusive
// lock, the header first when the file was empty. No rows and a non-empty
// file: nothing is written.
std::expected<void, base::IoError> append_ipm_metrics(const std::filesystem::path& path,
                                                      std::span<const InferenceMetricRow> rows);

} // namespace editor::diagnostics
