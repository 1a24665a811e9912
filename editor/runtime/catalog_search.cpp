#include "editor/runtime/catalog_search.h"

#include "base/read_file.h"
#include "plugin_protocol/plugin_manifest.h"

namespace editor::runtime {

namespace {

// A catalogue is a few kilobytes of TOML; one of more than the cap of the
// small documents the editor downloads is not read.
constexpr base::FileLimit kCatalogFileLimit{plugin_protocol::kMaxManifestBytes, "a catalogue"};

} // namespace

std::optional<CatalogText> first_readable_catalog(std::span<const std::filesystem::path> candidates) {
    for (const std::filesystem::path& candidate : candidates) {
        if (auto text = base::read_text_file(candidate, kCatalogFileLimit)) {
            return CatalogText{candidate, std::move(*text)};
        }
    }
    return std::nullopt;
}

} // namespace editor::runtime
