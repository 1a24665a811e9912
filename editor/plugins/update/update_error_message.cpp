// UiMessage's overload for a plug-in update error, defined beside the error
// so that the message type needs nothing of the plug-ins.
#include "editor/i18n/ui_message.h"
#include "editor/plugins/update/plugin_update.h"

#include <utility>

// A member of the message type, so defined with its full name rather than in
// the message's namespace.
editor::i18n::UiMessage editor::i18n::UiMessage::with(std::string_view name,
                                                      editor::plugins::UpdateError&& error) && {
    const editor::plugins::UpdateError consumed = std::move(error);
    return std::move(*this).with(name, consumed.text());
}
