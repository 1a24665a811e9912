/*
 * Builds an error's message: store errors supply their own, the other kinds put a fixed prefix
 * before the detail.
 */
#include "editor/project/project_error.h"

namespace editor::project {

std::string ProjectError::text() const {
    switch (kind) {
    case Kind::Store:
        return store.message();
    case Kind::Notation:
        return "project RON error: " + detail;
    case Kind::Legacy:
        return "legacy project error: " + detail;
    case Kind::Language:
        break;
    }
    return "language planning error: " + detail;
}

} // namespace editor::project
