// UiMessage's overload for a plug-in update error, defined beside the error
// so that the message type needs nothing of the plug-ins.
#include "editor/i18n/ui_message.h"
#include "editor/plugins/update/plugin_update.h"

#include <utility>

namespace editor::i18n {

UiMessage UiMessage::with(std::string_view name, plugins::UpdateError&& error) && {
    const plugins::UpdateError consumed = std::move(error);
    return std::move(*this).with(name, consumed.text());
}

} // namespace editor::i18n
