// The file name proposed when a pitch-effect preset is saved.
#include "editor/ui/application/preset_file_name.h"

#include <gtest/gtest.h>

namespace editor::ui {
namespace {

TEST(PresetFileName, TheDocumentNameWithThePresetEndingOrTheFallback) {
    struct Case {
        std::string document_name;
        std::string suggested;
    };
    // An ending already there is completed, not doubled: "lead.f0fxp" gains only ".ron", "mix.RON"
    // gives up its ".RON" first, and "done.F0FXP.RON" keeps its capitals. Only the part after the
    // last slash counts, so "voice.f0fxp.ron/" leaves nothing and gets the fallback, as do ".."
    // and bytes that are not UTF-8.
    const std::vector<Case> cases = {
        {"Untitled", "Untitled.f0fxp.ron"},
        {"Bài hát", "Bài hát.f0fxp.ron"},
        {"mix.RON", "mix.f0fxp.ron"},
        {"lead.f0fxp", "lead.f0fxp.ron"},
        {"done.F0FXP.RON", "done.F0FXP.RON"},
        {"song.txt", "song.txt.f0fxp.ron"},
        {"albums/first/track", "track.f0fxp.ron"},
        {"", "preset.f0fxp.ron"},
        {"..", "preset.f0fxp.ron"},
        {"/", "preset.f0fxp.ron"},
        {"voice.f0fxp.ron/", "preset.f0fxp.ron"},
        {std::string("bad\xff", 4), "preset.f0fxp.ron"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(suggested_preset_name(test.document_name), test.suggested) << test.document_name;
    }
}

} // namespace
} // namespace editor::ui
