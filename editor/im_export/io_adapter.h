// The interface every score format is read and written through, and the
// records that pass through it.
//
// Adapters keep no state and own no threads, files or settings: one adapter is
// shared read-only (through a shared pointer) by every registry that holds it
// and runs on whichever job thread imports or exports.
#pragma once

#include "editor/score/midi_channel.h"
#include "editor/score/score_document.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace editor::im_export {

// The format a caller asks for.
struct FormatHint {
    enum class Kind {
        Auto,     // detect the format from the bytes
        Midi,     // Standard MIDI File
        MusicXml, // MusicXML
        Plugin,   // the plug-in score format whose adapter id is `plugin_id`
    };
    Kind kind = Kind::Auto;
    std::string plugin_id; // only for Plugin

    static FormatHint auto_detect() { return {}; }
    static FormatHint midi() { return {Kind::Midi, {}}; }
    static FormatHint music_xml() { return {Kind::MusicXml, {}}; }
    static FormatHint plugin(std::string id) { return {Kind::Plugin, std::move(id)}; }

    friend bool operator==(const FormatHint&, const FormatHint&) = default;
};

// One adapter's claim that it can read some bytes.
struct ProbeResult {
    std::string id;
    std::string label;
    std::uint8_t confidence = 0; // MIDI 100, MusicXML 95, a plug-in format 100

    friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};

// Everything an import is given besides the bytes. The registry reads only
// `hint`; finish_import gives the other fields their effect.
struct ImportOptions {
    std::optional<std::string> language;           // set on every voice in use
    std::optional<std::string> language_plugin_id; // set on every voice in use
    std::optional<std::string> cast_id;            // set on every voice that has notes
    std::optional<std::string> cast_name;          // set together with cast_id
    FormatHint hint;
    std::optional<score::MidiChannel> source_channel;      // keep only this channel's notes
    std::optional<score::MidiChannel> destination_channel; // move every note here
    bool auto_slur = false;                                // infer melisma slurs
    bool filter_unvoiced = false; // drop notes without sung text (where the adapter allows)
    bool unroll_lyrics = false;   // "~" and "_" become "-" (where the adapter allows)
};

// One non-fatal problem.
struct IoWarning {
    std::string code;    // short kebab-case code, e.g. "channel-filtered"
    std::string message; // a sentence for the user

    friend bool operator==(const IoWarning&, const IoWarning&) = default;
};

struct ImportResult {
    score::ScoreDocument score;
    std::vector<IoWarning> warnings; // in the order they were found
    std::string format_id;           // "midi", "musicxml" or a plug-in format id
    std::string format_label;        // "MIDI", "MusicXML" or the plug-in format's label
};

struct ExportResult {
    std::vector<std::uint8_t> bytes; // the whole file
    std::vector<IoWarning> warnings;
    std::string format_id;
    std::string format_label;
};

// Why an import or an export failed. Shown to the user as the message alone.
struct IoError {
    enum class Kind {
        Unsupported, // no adapter serves the request
        Failed,      // the chosen adapter failed
    };
    Kind kind = Kind::Failed;
    std::string message;

    static IoError unsupported(std::string message) { return {Kind::Unsupported, std::move(message)}; }
    static IoError failed(std::string message) { return {Kind::Failed, std::move(message)}; }

    // The display form: the message, with no prefix.
    const std::string& display() const { return message; }

    friend bool operator==(const IoError&, const IoError&) = default;
};

// One score format. `import` and `export` are spelled import_score and
// export_score here: `export` is a C++ keyword.
class IoAdapter {
public:
    virtual ~IoAdapter() = default;

    // Unique within one registry.
    virtual std::string id() const = 0;

    // Whether this adapter can read `bytes`, without side effects.
    virtual std::optional<ProbeResult> probe(std::span<const std::uint8_t> bytes,
                                             const FormatHint& hint) const = 0;

    virtual std::expected<ImportResult, IoError> import_score(std::span<const std::uint8_t> bytes,
                                                              const ImportOptions& options) const = 0;

    virtual std::expected<ExportResult, IoError> export_score(const score::ScoreDocument& score,
                                                              const FormatHint& hint) const = 0;
};

} // namespace editor::im_export
