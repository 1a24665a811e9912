// A plug-in update error given to a message: kept as the text the error
// shows.
#include "editor/i18n/ui_message.h"
#include "editor/plugins/update/plugin_update.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor::plugins {
namespace {

using i18n::UiMessage;
using Args = std::vector<std::pair<std::string_view, std::string>>;

TEST(UiMessage, APluginUpdateErrorIsStoredAsItsDisplayText) {
    const UiMessage message =
        UiMessage("plugin-update-failed")
            .with("error", UpdateError{UpdateError::Kind::IdMismatch, "local.id", "remote.id"})
            .with("other", UpdateError{UpdateError::Kind::Io, "disk full", ""});
    EXPECT_EQ(message.args, (Args{{"error", "remote package id remote.id != local local.id"},
                                  {"other", "I/O: disk full"}}));
}

} // namespace
} // namespace editor::plugins
