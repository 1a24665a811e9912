// The document as the inspector gets it for one frame: read as it is, and
// written only through write(), whose first call asks the owner for a
// document of its own (a copy while an undo entry or a job shares it). A
// frame that edits nothing copies nothing.
#pragma once

#include "editor/score/score_document.h"

#include <functional>

namespace editor::ui {

class InspectorDocument {
public:
    using Writable = std::function<score::ScoreDocument&()>;

    // `current` until the first write; `writable` gives the document to write.
    InspectorDocument(const score::ScoreDocument& current, Writable writable)
        : reading_(&current), writable_(std::move(writable)) {}
    // A document the caller owns alone: written in place.
    explicit InspectorDocument(score::ScoreDocument& owned) : reading_(&owned), written_(&owned) {}

    InspectorDocument(const InspectorDocument&) = delete;
    InspectorDocument& operator=(const InspectorDocument&) = delete;

    // The document as it is now: after a write, the written one.
    const score::ScoreDocument& read() const { return *reading_; }
    score::ScoreDocument& write() {
        if (written_ == nullptr) {
            written_ = &writable_();
            reading_ = written_;
        }
        return *written_;
    }

private:
    const score::ScoreDocument* reading_;
    score::ScoreDocument* written_ = nullptr;
    Writable writable_;
};

} // namespace editor::ui
