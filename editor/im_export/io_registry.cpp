/*
 * Keeps the score adapters in registration order and passes each import or export to one of them.
 * An import with a definite hint goes by adapter id, while automatic detection asks every adapter
 * to probe the bytes and takes the most confident. Export has no bytes to examine and goes by the
 * hint alone. Failure to find an adapter is reported as unsupported; the chosen adapter's own
 * errors are passed on unchanged.
 */
#include "editor/im_export/io_registry.h"

#include "editor/im_export/midi/midi_adapter.h"
#include "editor/im_export/musicxml/musicxml_adapter.h"

#include <algorithm>
#include <fmt/format.h>

namespace editor::im_export {

bool matches_hint(std::string_view id, const FormatHint& hint) {
    switch (hint.kind) {
    case FormatHint::Kind::Auto:
    // Auto means MIDI here, which makes it the default for export. Import never reaches this case,
    // as it handles Auto by probing.
    case FormatHint::Kind::Midi:
        return id == "midi";
    case FormatHint::Kind::MusicXml:
        return id == "musicxml";
    case FormatHint::Kind::Plugin:
        return id == hint.plugin_id;
    }
    return false;
}

IoRegistry IoRegistry::with_builtins() {
    IoRegistry registry;
    registry.register_adapter(std::make_shared<MidiAdapter>());
    registry.register_adapter(std::make_shared<MusicXmlAdapter>());
    return registry;
}

void IoRegistry::register_adapter(std::shared_ptr<const IoAdapter> adapter) {
    const std::string id = adapter->id();
    // Keeps ids unique. The replacement goes to the end: registering "midi" again after the
    // built-ins gives the order "musicxml", "midi".
    std::erase_if(adapters_, [&](const auto& existing) { return existing->id() == id; });
    adapters_.push_back(std::move(adapter));
}

const IoAdapter* IoRegistry::first_with_id(std::string_view id) const {
    for (const auto& adapter : adapters_) {
        if (adapter->id() == id) {
            // The registry keeps ownership, so the pointer is good only while this adapter stays
            // registered.
            return adapter.get();
        }
    }
    return nullptr;
}

const IoAdapter* IoRegistry::first_matching(const FormatHint& hint) const {
    for (const auto& adapter : adapters_) {
        if (matches_hint(adapter->id(), hint)) {
            return adapter.get();
        }
    }
    return nullptr;
}

std::vector<ProbeResult> IoRegistry::probe(std::span<const std::uint8_t> bytes,
                                           const FormatHint& hint) const {
    std::vector<ProbeResult> answers;
    for (const auto& adapter : adapters_) {
        if (auto answer = adapter->probe(bytes, hint)) {
            answers.push_back(std::move(*answer));
        }
    }
    // Stable, so equal confidence leaves the earlier registered adapter in front: 95, 100, 100
    // becomes the two 100s in their old order, then 95.
    std::stable_sort(answers.begin(), answers.end(),
                     [](const ProbeResult& a, const ProbeResult& b) { return a.confidence > b.confidence; });
    return answers;
}

std::expected<ImportResult, IoError> IoRegistry::import_score(std::span<const std::uint8_t> bytes,
                                                              const ImportOptions& options) const {
    const FormatHint& hint = options.hint;
    const IoAdapter* adapter = nullptr;
    switch (hint.kind) {
    case FormatHint::Kind::Midi:
    case FormatHint::Kind::MusicXml:
        adapter = first_matching(hint);
        if (adapter == nullptr) {
            return std::unexpected(IoError::unsupported("no import adapter matches format hint"));
        }
        break;
    case FormatHint::Kind::Auto: {
        const std::vector<ProbeResult> answers = probe(bytes, hint);
        // The answer carries only an id, so it is looked up again. An id that no adapter has ends
        // as "unable to detect".
        adapter = answers.empty() ? nullptr : first_with_id(answers.front().id);
        if (adapter == nullptr) {
            return std::unexpected(IoError::unsupported("unable to detect score format"));
        }
        break;
    }
    case FormatHint::Kind::Plugin:
        // A plug-in named by the caller is used without probing the bytes first.
        adapter = first_with_id(hint.plugin_id);
        if (adapter == nullptr) {
            return std::unexpected(
                IoError::unsupported(fmt::format("adapter `{}` is not registered", hint.plugin_id)));
        }
        break;
    }
    // Not null here, since each case above returns when it finds no adapter.
    return adapter->import_score(bytes, options);
}

std::expected<ExportResult, IoError> IoRegistry::export_score(const score::ScoreDocument& score,
                                                              const FormatHint& hint) const {
    const IoAdapter* adapter = first_matching(hint);
    if (adapter == nullptr) {
        return std::unexpected(IoError::unsupported("no export adapter matches format hint"));
    }
    return adapter->export_score(score, hint);
}

} // namespace editor::im_export
