// Which portrait belongs to a voice, and the portrait itself from the
// process-wide cache: read and decoded at most once per key and process.
#pragma once

#include "editor/models/model_catalog.h"
#include "editor/ui/editor/voice_rail/portrait_cache.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::ui::voice_rail {

// The portrait key of a voice; the first rule that gives one wins:
// 1. the id, as the catalogue writes it, of the first catalogue entry whose
//    id equals (ignoring ASCII case) the whole cast id or a piece of the cast
//    id or of the model path split at ".", "/" and "\";
// 2. the stem of the model path's last plain component in ASCII upper case,
//    unless that is "MODEL" (or empty, or not UTF-8);
// 3. the cast id's text after its last "." in ASCII upper case, when not
//    empty;
// 4. "NA".
std::string portrait_key(const models::ModelCatalog& catalog, std::string_view cast_id,
                         std::string_view model_path);

// The portrait of a voice from `cache`: on a miss it is loaded from
// `folders()` (asked only then) without the lock held and inserted. The file
// is the face file of the catalogue entry whose id equals the key ignoring
// ASCII case, else "{key}.png".
PortraitAsset portrait_asset(PortraitCache& cache, const models::ModelCatalog& catalog,
                             const std::function<std::vector<std::filesystem::path>()>& folders,
                             std::string_view cast_id, std::string_view model_path);

// The same from the process's cache and portrait_folders().
PortraitAsset portrait_asset(const models::ModelCatalog& catalog, std::string_view cast_id,
                             std::string_view model_path);

} // namespace editor::ui::voice_rail
