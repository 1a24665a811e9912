// A language module's messages about a track (`Diagnostic`) and the identity
// of the module that produced a phone plan or an engine score
// (`ModuleProvenance`). Carried, compared and written unchanged; this library
// gives no meaning to their texts.
//
// JSON values (module replies) read a record from an object or from an array
// of its field values in declaration order; a diagnostic's array may leave out
// `ownerId` and `phoneId`. A severity is a string, or an object with one
// member named after it whose value is null.
#pragma once

#include "base/json_value.h"
#include "base/record_io.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace language_protocol {

enum class DiagnosticSeverity { Info, Warning, Error };

// "info", "warning", "error".
std::string_view name(DiagnosticSeverity severity);

struct Diagnostic {
    DiagnosticSeverity severity = DiagnosticSeverity::Info;
    std::string code{};
    std::string message{};
    std::optional<std::string> ownerId{}; // a present empty text differs from an absent one
    std::optional<std::string> phoneId{};

    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

struct ModuleProvenance {
    std::string protocol{}; // the tag the module names for itself; not compared with ours
    std::string moduleId{};
    std::string moduleVersion{};
    std::string bundleHash{}; // empty when a reader finds none
    std::string selectedLanguage{};
    std::vector<std::string> route{};

    friend bool operator==(const ModuleProvenance&, const ModuleProvenance&) = default;
};

// The provenance as a JSON object value with its six members, for a finalize
// request.
base::JsonValue to_json_value(const ModuleProvenance& provenance);

// ---- reading and writing -----------------------------------------------------

extern const base::VariantDescription kDiagnosticSeverityVariants;
inline constexpr std::array kDiagnosticSeverityValues{DiagnosticSeverity::Info, DiagnosticSeverity::Warning,
                                                      DiagnosticSeverity::Error};

extern const base::RecordDescription kDiagnosticRecord;

extern const base::RecordDescription kModuleProvenanceRecord;

template <class Reader> typename Reader::Status read_value(Reader& r, DiagnosticSeverity& severity) {
    return base::read_unit_variant(r, kDiagnosticSeverityVariants, kDiagnosticSeverityValues, severity);
}

template <class Writer> void write_value(Writer& w, DiagnosticSeverity severity) {
    w.write_variant(name(severity));
}

template <class Reader> typename Reader::Status read_value(Reader& r, Diagnostic& diagnostic) {
    return base::read_record(r, kDiagnosticRecord, [&](std::size_t field) {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, diagnostic.severity);
        case 1:
            return read_value(r, diagnostic.code);
        case 2:
            return read_value(r, diagnostic.message);
        case 3:
            return read_value(r, diagnostic.ownerId);
        default:
            return read_value(r, diagnostic.phoneId);
        }
    });
}

template <class Writer> void write_value(Writer& w, const Diagnostic& diagnostic) {
    w.begin_record("Diagnostic");
    w.field("severity");
    write_value(w, diagnostic.severity);
    w.field("code");
    w.write(diagnostic.code);
    w.field("message");
    w.write(diagnostic.message);
    if (diagnostic.ownerId) {
        w.field("ownerId");
        base::write_value(w, diagnostic.ownerId);
    }
    if (diagnostic.phoneId) {
        w.field("phoneId");
        base::write_value(w, diagnostic.phoneId);
    }
    w.end_record();
}

template <class Reader> typename Reader::Status read_value(Reader& r, ModuleProvenance& provenance) {
    return base::read_record(r, kModuleProvenanceRecord, [&](std::size_t field) {
        using base::read_value;
        switch (field) {
        case 0:
            return read_value(r, provenance.protocol);
        case 1:
            return read_value(r, provenance.moduleId);
        case 2:
            return read_value(r, provenance.moduleVersion);
        case 3:
            return read_value(r, provenance.bundleHash);
        case 4:
            return read_value(r, provenance.selectedLanguage);
        default:
            return read_value(r, provenance.route);
        }
    });
}

template <class Writer> void write_value(Writer& w, const ModuleProvenance& provenance) {
    w.begin_record("ModuleProvenance");
    w.field("protocol");
    w.write(provenance.protocol);
    w.field("moduleId");
    w.write(provenance.moduleId);
    w.field("moduleVersion");
    w.write(provenance.moduleVersion);
    w.field("bundleHash");
    w.write(provenance.bundleHash);
    w.field("selectedLanguage");
    w.write(provenance.selectedLanguage);
    w.field("route");
    base::write_value(w, provenance.route);
    w.end_record();
}

// Compiled once, for every reader and writer, in record_instances.cpp; the files
// that include this header only call them.
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, Diagnostic&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, Diagnostic&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, Diagnostic&);
extern template void write_value(base::ObjectNotationWriter&, const Diagnostic&);
extern template void write_value(base::JsonWriter&, const Diagnostic&);
extern template base::ObjectNotationReader::Status read_value(base::ObjectNotationReader&, ModuleProvenance&);
extern template base::JsonTextReader::Status read_value(base::JsonTextReader&, ModuleProvenance&);
extern template base::JsonValueReader::Status read_value(base::JsonValueReader&, ModuleProvenance&);
extern template void write_value(base::ObjectNotationWriter&, const ModuleProvenance&);
extern template void write_value(base::JsonWriter&, const ModuleProvenance&);

} // namespace language_protocol
