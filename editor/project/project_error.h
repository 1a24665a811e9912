// The error of opening, saving and staging a project, and of building a
// voice's render source.
#pragma once

#include "project_store/store_error.h"

#include <expected>
#include <string>
#include <utility>

namespace editor::project {

struct ProjectError {
    // The cases, in this order; the comment gives each one's text.
    enum class Kind {
        Store,    // the store error's own text, unchanged
        Notation, // "project RON error: {detail}"
        Legacy,   // "legacy project error: {detail}"
        Language, // "language planning error: {detail}"
    };

    Kind kind = Kind::Store;
    project_store::StoreError store; // Store
    std::string detail;              // the other cases

    static ProjectError from_store(project_store::StoreError error) {
        return {Kind::Store, std::move(error), {}};
    }
    static ProjectError notation(std::string text) { return {Kind::Notation, {}, std::move(text)}; }
    static ProjectError legacy(std::string text) { return {Kind::Legacy, {}, std::move(text)}; }
    static ProjectError language(std::string text) { return {Kind::Language, {}, std::move(text)}; }

    std::string text() const;

    friend bool operator==(const ProjectError&, const ProjectError&) = default;
};

// A store failure as the project call's failed result.
inline std::unexpected<ProjectError> store_failure(project_store::StoreError error) {
    return std::unexpected(ProjectError::from_store(std::move(error)));
}

} // namespace editor::project
