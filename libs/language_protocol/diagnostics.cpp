/*
 * Maps severities to fixed words and builds a provenance's JSON value by parsing its own compact
 * JSON text.
 */
#include "language_protocol/diagnostics.h"

#include "language_protocol/json_value_form.h"

namespace language_protocol {

std::string_view name(DiagnosticSeverity severity) {
    switch (severity) {
    case DiagnosticSeverity::Info:
        return "info";
    case DiagnosticSeverity::Warning:
        return "warning";
    case DiagnosticSeverity::Error:
        return "error";
    }
    // Reached only by a value outside the three enumerators.
    return "info";
}

base::JsonValue to_json_value(const ModuleProvenance& provenance) {
    return json_value_of(base::to_json(provenance));
}

} // namespace language_protocol
