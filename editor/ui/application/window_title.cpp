/*
 * Builds the window title from the project path or, failing that, the document name.
 */
#include "editor/ui/application/window_title.h"

#include "base/unicode.h"

namespace editor::ui {

// The returned view points into the storage of `project_path`, which must outlive it.
std::optional<std::string_view> title_file_name(const std::filesystem::path& project_path) {
    const std::string_view text = project_path.native();
    const std::size_t slash = text.rfind('/');
    // For "/songs/demo.vel" the slash is at 6 and the name starts at 7; "/songs/" leaves an empty
    // name, refused below.
    const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (last.empty() || last == "." || last == ".." || !base::is_valid_utf8(last)) {
        return std::nullopt;
    }
    return last;
}

void format_window_title(std::string& out, const std::optional<std::filesystem::path>& project_path,
                         std::string_view document_name, bool dirty) {
    std::optional<std::string_view> name;
    if (project_path) {
        name = title_file_name(*project_path);
    }
    out.assign("Velmora - ");
    out.append(base::utf8_prefix(name.value_or(document_name), kMaxTitleNameBytes));
    if (dirty) {
        out.append(" *");
    }
}

} // namespace editor::ui
