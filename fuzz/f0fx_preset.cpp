// Pitch-effect preset files, checked against a catalogue that knows one
// package. A preset that reads must write and read back to the same text.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "editor/f0fxp/f0fx_preset.h"

int fuzz_f0fx_preset(const std::uint8_t* data, std::size_t size) {
    static const editor::f0fxp::F0FxCatalog catalog = [] {
        editor::f0fxp::F0FxCatalog c;
        c.insert_package("velmora.vibrato");
        return c;
    }();
    auto preset = editor::f0fxp::F0FxPreset::parse(fuzz::as_text(data, size), catalog);
    if (!preset) {
        return 0;
    }
    auto text = preset->to_text();
    if (!text) {
        return 0;
    }
    auto again = editor::f0fxp::F0FxPreset::parse(*text, catalog);
    fuzz::require(again.has_value(), "a written preset reads back");
    auto text_again = again->to_text();
    fuzz::require(text_again.has_value() && *text_again == *text, "a preset round trip is stable");
    return 0;
}
