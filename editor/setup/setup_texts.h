// The wizard's two documents, plain English texts carried in the program:
// the read-me of the welcome page and the user agreement that must be
// accepted before the setup goes on.
#pragma once

#include <string_view>

namespace editor::setup {

std::string_view setup_readme_text();
std::string_view setup_user_agreement_text();

} // namespace editor::setup
