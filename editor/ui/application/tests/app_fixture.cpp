#include "editor/ui/application/tests/app_fixture.h"

#include "editor/test_support/editor_run.h"

#include <gtest/gtest.h>

namespace editor::ui::test {

void PortableData::add_language_package(std::string_view name) const {
    test_support::add_test_language_package(root.path(), name);
}

settings::AppSettings test_settings(const std::filesystem::path& data_dir) {
    settings::AppSettings settings = settings::AppSettings::defaults_for(2, data_dir);
    // ALSA's own "null" device: a real output that plays into nothing.
    settings.audio_device = "null";
    return settings;
}

} // namespace editor::ui::test
