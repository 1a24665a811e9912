// Replies of plug-in scripts, with the phone plan and engine score a language
// reply carries read into their records and checked as the editor does.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "base/record_io.h"
#include "language_protocol/engine_score.h"
#include "language_protocol/phone_plan.h"
#include "plugin_protocol/plugin_response.h"

int fuzz_plugin_response(const std::uint8_t* data, std::size_t size) {
    auto response = plugin_protocol::parse_response(fuzz::as_text(data, size));
    if (!response) {
        return 0;
    }
    const auto* language = std::get_if<plugin_protocol::LanguageResult>(&*response);
    if (language == nullptr) {
        return 0;
    }
    std::optional<language_protocol::PhonePlan> plan;
    if (language->phone_plan) {
        if (auto read = base::from_json_value<language_protocol::PhonePlan>(language->phone_plan->value)) {
            (void)read->validate();
            plan = std::move(*read);
        }
    }
    if (language->engine_score) {
        if (auto score =
                base::from_json_value<language_protocol::EngineScore>(language->engine_score->value)) {
            (void)score->validate();
            if (plan) {
                (void)score->validate_against(*plan);
            }
        }
    }
    return 0;
}
