#include "editor/runtime/catalog_search.h"

#include "base/read_file.h"

namespace editor::runtime {

std::optional<CatalogText> first_readable_catalog(std::span<const std::filesystem::path> candidates) {
    for (const std::filesystem::path& candidate : candidates) {
        if (auto text = base::read_text_file(candidate)) {
            return CatalogText{candidate, std::move(*text)};
        }
    }
    return std::nullopt;
}

} // namespace editor::runtime
