// A web link the toolkit lacks: its text in the hyperlink colour
// (kHyperlink), underlined and with the hand pointer while hovered, the
// address as hover text. Clicking it hands the address to the desktop's web
// browser through "xdg-open" (open_web_address: only http and https
// addresses are opened).
//
//   for (const ModelLicense& licence : shown) link(licence.name, licence.url);
#pragma once

#include <string_view>

namespace editor::ui::foundation {

// A selectable as large as `label`'s text, identified by `address` within
// the current id scope. True in the frame it was clicked, whether or not the
// browser could be started.
bool link(std::string_view label, std::string_view address);

} // namespace editor::ui::foundation
