/*
 * Fills the list of render controls with two small helpers: one packs a descriptor from its parts,
 * the other supplies the default that the provider choices share. The list is put together on the
 * spot and returned by value, so no state lies behind it. Each entry also carries a cache scope,
 * which ties the control to the stage from which cached results depend on it.
 */
#include "engine/studio/capabilities.h"

#include "project_store/default_workers.h"

#include <optional>

namespace engine::studio {

using namespace studio_protocol;

namespace {

// Arguments are handed on by position, so their order must stay that of CapabilityDescriptor. An
// empty `minimum` or `maximum` leaves that side without a bound, as `cpu_workers` does above 1.
CapabilityDescriptor descriptor(const char* name, ControlType type, std::optional<double> minimum,
                                std::optional<double> maximum, ControlValue default_value, CacheScope scope) {
    return {name, type, minimum, maximum, std::move(default_value), scope};
}

// Returns a new value on each call, because `descriptor` takes its default by value and moves it
// on.
ControlValue cpu() {
    return control_value::String{"cpu"};
}

} // namespace

std::vector<CapabilityDescriptor> capabilities() {
    // Converted before the list is built, since the braces of `control_value::Integer{workers}`
    // would refuse a narrowing conversion.
    const auto workers = static_cast<std::int64_t>(project_store::default_workers());
    return {
        descriptor("cpu_workers", ControlType::Integer, 1.0, std::nullopt, control_value::Integer{workers},
                   CacheScope::TimingAndLater),
        descriptor("provider", ControlType::Choice, std::nullopt, std::nullopt, cpu(),
                   CacheScope::TimingAndLater),
        descriptor("timing_provider", ControlType::Choice, std::nullopt, std::nullopt, cpu(),
                   CacheScope::TimingAndLater),
        descriptor("pitch_provider", ControlType::Choice, std::nullopt, std::nullopt, cpu(),
                   CacheScope::F0AndLater),
        descriptor("pitch_seed", ControlType::Integer, 0.0, 16777215.0, control_value::Integer{0},
                   CacheScope::F0AndLater),
        descriptor("melspec_provider", ControlType::Choice, std::nullopt, std::nullopt, cpu(),
                   CacheScope::MelAndLater),
        descriptor("vocoder_provider", ControlType::Choice, std::nullopt, std::nullopt, cpu(),
                   CacheScope::StemAndLater),
        descriptor("pitch_influence_enabled", ControlType::Boolean, std::nullopt, std::nullopt,
                   control_value::Boolean{false}, CacheScope::F0AndLater),
        descriptor("pitch_influence_amount", ControlType::Number, 0.0, 1.0, control_value::Number{0.0},
                   CacheScope::F0AndLater),
        descriptor("gain", ControlType::Number, 0.0, 2.0, control_value::Number{1.0}, CacheScope::MixOnly),
        descriptor("pan", ControlType::Number, -1.0, 1.0, control_value::Number{0.0}, CacheScope::MixOnly),
    };
}

} // namespace engine::studio
