// Display forms of the texts in the render log: long file paths cut down to
// their last two parts, the user's home directory shown as "~", and module
// paths of log targets cut down to their last two parts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace editor::ui::render_log {

// The user's home directory as the shortener needs it; none turns the home
// replacement off.
using HomeLookup = std::function<std::optional<std::string>()>;

// "HOME", else (when that is not set) "USERPROFILE", read afresh on every
// call, with bytes that are not valid UTF-8 replaced. A set but empty value
// means no home.
std::optional<std::string> environment_home();

// `text` with every path in it shortened for display. The text is scanned
// byte by byte; a path starts at "~/" (not after a letter or digit), at '/'
// (not after a letter, digit, '_' or '.') or at a drive prefix such as "C:\"
// and runs over letters, digits and "%+-./\_~". A path with more than one
// separator, or beginning with "~/", or a drive path of four bytes or more,
// is shown with the home as "~" and, from four parts on, as "..." (or
// "~/...") with its last two parts. `home` is asked once per such path.
std::string shorten_paths(std::string_view text, const HomeLookup& home = environment_home);

// A log target split at "::": from three parts on "...::" and the last two
// parts, else the whole target.
std::string shorten_detail(std::string_view detail);

} // namespace editor::ui::render_log
