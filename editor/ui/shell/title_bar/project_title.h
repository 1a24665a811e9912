// What the title bar says about the open project: its name, where it lies
// and whether it holds unsaved edits. Built by the frame every frame.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace editor::ui {

struct ProjectTitle {
    std::string name;                          // the project file's name, else the document's
    std::optional<std::filesystem::path> path; // absolute
    bool dirty = false;
};

// `name`: the last component of `project_path` when there is one and it is
// valid UTF-8, else `document_name`. `path`: `project_path` when absolute,
// else joined to `working_dir` (kept as given without one).
ProjectTitle project_title(const std::optional<std::filesystem::path>& project_path,
                           const std::string& document_name, bool dirty,
                           const std::optional<std::filesystem::path>& working_dir);

// The same with the process's working directory.
ProjectTitle project_title(const std::optional<std::filesystem::path>& project_path,
                           const std::string& document_name, bool dirty);

// The drawn text: the name, then " *" when dirty.
std::string title_text(const ProjectTitle& title);

} // namespace editor::ui
