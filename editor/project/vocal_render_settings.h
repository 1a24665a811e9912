// The inference choices that travel with every staging and preview: the
// provider of each engine stage, the runtime that serves them, the worker
// count and whether inference metrics are collected.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace editor::project {

struct VocalRenderSettings {
    std::string timing_provider = "cpu";
    std::string pitch_provider = "cpu";
    std::string melspec_provider = "cpu";
    std::string vocoder_provider = "cpu";
    std::optional<std::string> runtime_id;
    std::optional<std::string> runtime_version;
    std::size_t threads = 1; // at least 1
    bool diagnostic_collection = true;

    // Every stage on the CPU provider, no runtime named, metrics collected,
    // `threads` workers (0 is read as 1).
    static VocalRenderSettings cpu(std::size_t threads);

    friend bool operator==(const VocalRenderSettings&, const VocalRenderSettings&) = default;
};

} // namespace editor::project
