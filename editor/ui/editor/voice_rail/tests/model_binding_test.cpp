/*
 * Checks what binding a model to a cast changes. apply_model sets the name, cast id and model path
 * and clears the selected F0 artifact; the comparison with a whole expected cast shows that the
 * remaining fields survive. The name must also agree with model_label, and the id with
 * cast_id_from_model_id.
 */
#include "editor/ui/editor/voice_rail/model_binding.h"

#include "editor/score/voices.h"

#include <gtest/gtest.h>

#include <string>

namespace editor::ui::voice_rail {
namespace {

models::ModelMetadata binding_test_model(std::string id, std::string name,
                                         std::optional<std::string> display_name) {
    models::ModelMetadata model;
    model.id = std::move(id);
    model.name = std::move(name);
    model.display_name = std::move(display_name);
    return model;
}

TEST(ApplyModel, BindsIdNameAndPathAndKeepsEverythingElse) {
    // The fields get distinctive values so that one reset or overwritten by apply_model would show
    // up in the comparison.
    score::VocalCast cast;
    cast.name = "Old";
    cast.cast_id = "zephyron.old";
    cast.model_path = "/old";
    cast.gain = 1.5f;
    cast.pan = -0.25f;
    cast.mute = true;
    cast.solo = true;
    cast.selected_f0_artifact = "f0-artifact";
    cast.pitch_seed = 7;
    cast.pitch_influence_enabled = true;
    cast.pitch_influence_amount = 0.4f;
    cast.vietnamese_tone_weight = 0.3f;
    cast.language = LanguageId{"ja"};
    cast.language_plugin_id = "lang.ja";
    cast.language_fallbacks = {LanguageId{"en"}};
    cast.plugin_layers = {{"hook.a", true}};
    cast.plugin_layers_explicit = true;
    cast.timing_edits.resize(1);

    struct BindCase {
        const char* label;
        models::ModelMetadata model;
        bool localized;
        const char* name;
        const char* cast_id;
        const char* path;
    };
    // The cast id takes the model id in lower case, while the path keeps its case: "ALTO" ends in
    // "alto" in one and "ALTO" in the other. A missing display name falls back to the plain name,
    // but an empty one is used as it is.
    const BindCase cases[] = {
        {"romanized", binding_test_model("Miral", "Miral", "ミラル"), false, "Miral", "zephyron.miral",
         "/data/models/Miral"},
        {"localized", binding_test_model("Miral", "Miral", "ミラル"), true, "ミラル", "zephyron.miral",
         "/data/models/Miral"},
        {"localized without display name", binding_test_model("TONE", "Tone", std::nullopt), true, "Tone",
         "zephyron.tone", "/data/models/TONE"},
        {"localized, empty display name", binding_test_model("TONE", "Tone", ""), true, "", "zephyron.tone",
         "/data/models/TONE"},
        {"upper-case id", binding_test_model("ALTO", "Alto", std::nullopt), false, "Alto", "zephyron.alto",
         "/data/models/ALTO"},
    };
    for (const BindCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case binds a fresh copy, so nothing carries over from the case before.
        score::VocalCast bound = cast;
        apply_model(bound, c.model, "/data/models", c.localized);
        score::VocalCast expected = cast;
        expected.name = c.name;
        expected.cast_id = c.cast_id;
        expected.model_path = c.path;
        // The one field that is cleared, where the others are set or kept.
        expected.selected_f0_artifact.reset();
        EXPECT_EQ(bound, expected);
        // The menu marks the entry of a bound cast selected.
        EXPECT_EQ(bound.cast_id, score::cast_id_from_model_id(c.model.id));
        EXPECT_EQ(model_label(c.model, c.localized), c.name);
    }
}

TEST(ApplyModel, ModelsDirectoryOfInvalidUtf8IsReplaced) {
    score::VocalCast cast;
    apply_model(cast, binding_test_model("TONE", "Tone", std::nullopt), "/data/\xff/models", false);
    // The byte 0xFF never occurs in valid UTF-8. It becomes EF BF BD, the encoding of the
    // replacement character U+FFFD, and the rest of the path stays intact.
    EXPECT_EQ(cast.model_path, "/data/\xEF\xBF\xBD/models/TONE");
}

} // namespace
} // namespace editor::ui::voice_rail
