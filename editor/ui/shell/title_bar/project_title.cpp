/*
 * Turns a project path into a display name and a full path: the three-argument project_title looks
 * up the working directory, only when the path is relative, and passes it to the four-argument
 * one, whose result depends on its arguments alone.
 */
#include "editor/ui/shell/title_bar/project_title.h"

#include "base/unicode.h"

#include <system_error>

namespace editor::ui {

ProjectTitle project_title(const std::optional<std::filesystem::path>& project_path,
                           const std::string& document_name, bool dirty,
                           const std::optional<std::filesystem::path>& working_dir) {
    ProjectTitle title;
    title.dirty = dirty;
    title.name = document_name;
    if (!project_path) {
        return title;
    }
    const std::string file_name = project_path->filename().native();
    // A path that ends in a slash, such as /data/, has an empty filename, so the document's name
    // stays.
    if (!file_name.empty() && base::is_valid_utf8(file_name)) {
        title.name = file_name;
    }
    if (project_path->native().starts_with('/') || !working_dir) {
        title.path = *project_path;
    } else {
        title.path = *working_dir / *project_path;
    }
    return title;
}

ProjectTitle project_title(const std::optional<std::filesystem::path>& project_path,
                           const std::string& document_name, bool dirty) {
    std::optional<std::filesystem::path> working_dir;
    if (project_path && !project_path->native().starts_with('/')) {
        std::error_code error;
        // The error code overload reports failure without throwing; working_dir then stays empty
        // and the relative path is kept as given.
        std::filesystem::path here = std::filesystem::current_path(error);
        if (!error) {
            working_dir = std::move(here);
        }
    }
    return project_title(project_path, document_name, dirty, working_dir);
}

std::string title_text(const ProjectTitle& title) {
    return title.dirty ? title.name + " *" : title.name;
}

} // namespace editor::ui
