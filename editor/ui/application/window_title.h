// The main window's title: "Velmora - {name}", with " *" while there are
// unsaved edits. The name is the project file's name when that is a plain
// name in UTF-8, else the document's name, cut to kMaxTitleNameBytes at a
// character boundary.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace editor::ui {

// The most of a name the title shows: a document named by an imported file
// can be megabytes long, more than a window system takes as a title.
inline constexpr std::size_t kMaxTitleNameBytes = 1024;

// Writes the title into `out`, reusing its storage: a title that fits what
// `out` already holds allocates nothing.
void format_window_title(std::string& out, const std::optional<std::filesystem::path>& project_path,
                         std::string_view document_name, bool dirty);

// The project file's name as the title shows it: its last component when
// that is a plain name ("", "." and ".." are not) in valid UTF-8; else none.
std::optional<std::string_view> title_file_name(const std::filesystem::path& project_path);

} // namespace editor::ui
