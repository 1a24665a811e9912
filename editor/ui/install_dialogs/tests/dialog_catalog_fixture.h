// A voice catalogue and models folder for the model dialog's tests and
// pictures: four models with licences (a repeated licence id, an id the
// licence list lacks, a model without licences), installed completely, in
// part, in another version, and not at all.
#pragma once

#include "editor/models/installed_model.h"
#include "editor/models/model_catalog.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace editor::ui::test {

inline constexpr std::string_view kDialogCatalogText = R"toml(format = 1

[[licenses]]
id = "velmora-voice"
name = "Velmora voice licence"
url = "https://example.org/licences/voice"

[[licenses]]
id = "cc-by-4.0"
name = "CC BY 4.0"
url = "https://example.org/licences/by-4.0"

[[licenses]]
id = "velmora-voice"
name = "Second entry of the voice licence"
url = "https://example.org/licences/second"

[[models]]
id = "MIRAL"
name = "Miral"
display_name = "ミラル"
version = "2.1.0"
archive_url = "https://example.org/miral.zip"
licenses = ["velmora-voice", "cc-by-4.0"]

[[models]]
id = "NOVA"
name = "Nova"
version = "1.0.0"
archive_url = "https://example.org/nova.zip"
default = true
licenses = ["cc-by-4.0", "missing-licence"]

[[models]]
id = "TONE"
name = "Tiny tone"
version = "1.0.0"
archive_url = ""
licenses = []

[[models]]
id = "KAI"
name = "Kai"
display_name = "Kai (Việt)"
version = "3.0.0"
archive_url = "https://example.org/kai.zip"
licenses = ["missing-licence"]
)toml";

// The catalogue above; a parse failure fails the test and gives an empty one.
inline models::ModelCatalog dialog_catalog() {
    auto catalog = models::parse_model_catalog(kDialogCatalogText);
    if (!catalog) {
        ADD_FAILURE() << catalog.error();
        return {};
    }
    return *catalog;
}

// A model folder with "info.toml" of `version` and the files of `parts`.
inline void write_dialog_model(const std::filesystem::path& folder, std::string_view version,
                               std::initializer_list<models::ModelPart> parts) {
    std::filesystem::create_directories(folder);
    test_support::write_file(folder / "info.toml", fmt::format("name = \"x\"\nversion = \"{}\"\n", version));
    for (const models::ModelPart part : parts) {
        test_support::write_file(folder / model_part_file_name(part), "bytes");
    }
}

// The models folder the pictures show: MIRAL complete (2.1.0), NOVA with two
// of its four files, TONE complete but in 0.9.0, KAI missing.
inline void write_dialog_models(const std::filesystem::path& models) {
    write_dialog_model(models / "MIRAL", "2.1.0",
                       {models::ModelPart::Timing, models::ModelPart::Pitch, models::ModelPart::Mel,
                        models::ModelPart::Wave});
    write_dialog_model(models / "NOVA", "1.0.0", {models::ModelPart::Timing, models::ModelPart::Mel});
    write_dialog_model(models / "TONE", "0.9.0",
                       {models::ModelPart::Timing, models::ModelPart::Pitch, models::ModelPart::Mel,
                        models::ModelPart::Wave});
}

} // namespace editor::ui::test
