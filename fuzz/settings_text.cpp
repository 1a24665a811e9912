// The settings file's text over the default record. Settings that read must
// write, read back, and write to the same text again.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "editor/settings/settings_text.h"

int fuzz_settings_text(const std::uint8_t* data, std::size_t size) {
    static const editor::settings::AppSettings defaults = editor::settings::AppSettings::defaults();
    auto settings = editor::settings::read_settings_text(fuzz::as_text(data, size), defaults);
    if (!settings) {
        return 0;
    }
    auto text = editor::settings::write_settings_text(*settings);
    if (!text) {
        return 0;
    }
    auto again = editor::settings::read_settings_text(*text, defaults);
    fuzz::require(again.has_value(), "written settings read back");
    auto text_again = editor::settings::write_settings_text(*again);
    fuzz::require(text_again.has_value() && *text_again == *text, "a settings round trip is stable");
    return 0;
}
