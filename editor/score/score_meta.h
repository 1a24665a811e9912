// Document metadata of a score.
#pragma once

#include <string>

namespace editor::score {

inline constexpr const char* kDefaultStemExportTemplate = "{{project}} - {{channel}}.wav";

// A default ScoreMeta is what a score text without `meta` (or without one of
// its fields) reads as: `created_with` stays empty. A new document fills it
// with "velmora" (see new_document_meta).
struct ScoreMeta {
    std::string comments;
    std::string created_with; // name of the program that created the score
    std::string batch_lyrics; // the lyrics panel's text, stored with the score
    // File-name template of exported voice stems, with the placeholders
    // "{{project}}", "{{channel}}" and "{{channel_number}}".
    std::string stem_export_template = kDefaultStemExportTemplate;

    friend bool operator==(const ScoreMeta&, const ScoreMeta&) = default;
};

inline ScoreMeta new_document_meta() {
    ScoreMeta meta;
    meta.created_with = "velmora";
    return meta;
}

} // namespace editor::score
