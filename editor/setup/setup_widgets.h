// The two small widgets the wizard needs beyond the toolkit's own: a busy
// spinner and a link that opens its address in the desktop's web browser.
#pragma once

#include <string_view>

namespace editor::setup {

// A spinner the height of a text line.
void setup_spinner();
// `label` as a link; clicked, `url` opens in the web browser. True when
// clicked.
bool setup_link(std::string_view label, std::string_view url);

} // namespace editor::setup
