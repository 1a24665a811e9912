// One request of every kind and one event of every kind, with values that
// exercise each field type (empty and non-empty lists and strings, absent
// and present optionals, extreme integers, non-ASCII text).
#pragma once

#include "studio_protocol/records.h"

#include <limits>
#include <vector>

namespace studio_protocol::testing {

// Derives both ids and the fourth field from n, so requests with different numbers can be told
// apart: n = 4 gives "request-4", "job-4" and 12.
inline Request make_request(std::uint64_t n, RequestKind kind) {
    return Request{std::string(kProtocolId), "request-" + std::to_string(n), "job-" + std::to_string(n),
                   n * 3, std::move(kind)};
}

// The numbers run from 1 to 13 without repeats, so no two requests share an id; a request added
// here needs a number of its own. Request 9 cancels "job-8", the job id that make_request gives to
// the ExportMix request.
inline std::vector<Request> sample_requests() {
    using namespace request;
    // The vector copies its elements out of the braced list, so Request must stay copyable. The
    // largest uint64 in request 4 has no exact double, so a codec that passed integers through
    // floating point would change it.
    return {
        make_request(1, Handshake{"velmora", "0.1.0-beta.3"}),
        make_request(2, EnsureStage{"voice-1", Stage::Mix}),
        make_request(3, PreviewTimingPitch{"voice-2", "a1b2c3", true}),
        make_request(4, RegenerateF0{"voice-3", std::numeric_limits<std::uint64_t>::max(), 0xDEADBEEF}),
        make_request(5, DescribeArtifact{"artefact-é-漢字"}),
        make_request(6, ModelLoad{{{"voice-1", std::nullopt}, {"voice-2", "def-9"}}}),
        make_request(7, ModelKeepAlive{{}}),
        make_request(8, ExportMix{"/tmp/mix out.wav"}),
        make_request(9, CancelJob{"job-8"}),
        make_request(10, Shutdown{}),
        make_request(11,
                     ModelSectionsLoad{{{"voice-1", "def-1", {ModelSection::Timing, ModelSection::Vocoder}},
                                        {"voice-4", std::nullopt, {}}}}),
        make_request(12, ModelSectionsUnload{{{"voice-1", {ModelSection::Pitch, ModelSection::Acoustic}}}}),
        make_request(13, ModelSectionsKeepAlive{{{"voice-16", std::nullopt, {ModelSection::Acoustic}}}}),
    };
}

inline std::vector<Event> sample_events() {
    using namespace event;
    // The events below are all made for this one request, which carries "request-42", "job-42" and
    // 42 * 3 = 126. Its kind needs the request:: prefix because only the event namespace is
    // imported here.
    Request r = make_request(42, request::Shutdown{});
    // These values stretch the fields rather than describe usable controls: the first puts the
    // smallest int64 beside 0.0 and 4294967295.0, and -1.5e300 is beyond the range of a float.
    std::vector<CapabilityDescriptor> capabilities = {
        {"pitch_seed", ControlType::Integer, 0.0, 4294967295.0,
         control_value::Integer{std::numeric_limits<std::int64_t>::min()}, CacheScope::F0AndLater},
        {"pitch_influence", ControlType::Boolean, std::nullopt, std::nullopt, control_value::Boolean{true},
         CacheScope::TimingAndLater},
        {"gain", ControlType::Number, -1.5e300, std::nullopt, control_value::Number{-0.25},
         CacheScope::MixOnly},
        {"provider", ControlType::Choice, std::nullopt, 3.0, control_value::String{"cpu"},
         CacheScope::MelAndLater},
        {"", ControlType::String, std::nullopt, std::nullopt, control_value::String{""},
         CacheScope::StemAndLater},
    };
    // HandshakeReady and Completed appear twice, once filled and once with empty or absent values.
    // 0.625 is exactly 5/8, so a float holds it without rounding.
    return {
        Event::for_request(r, Accepted{}),
        Event::for_request(r, HandshakeReady{"0.1.0-beta.3", capabilities}),
        Event::for_request(r, HandshakeReady{"", {}}),
        Event::for_request(r, Cache{true, "voice-1", Stage::PredictedF0, "predicted_f0:0123abcd"}),
        Event::for_request(r, SingerLoading{"/models/zephyron/ä"}),
        Event::for_request(r, TrackProgress{"voice-1", 3, 7}),
        Event::for_request(r, StageProgress{"voice-1", Stage::Mel, 0.625f}),
        Event::for_request(r, PhraseProgress{"voice-1", Stage::Timing, 1, 2, 100, 250,
                                             std::numeric_limits<std::uint64_t>::max()}),
        Event::for_request(r, ArtifactReady{"voice-1", Stage::Stem, "art-1", true}),
        Event::for_request(r, ArtifactDescription{"art-1", "voice-1", Stage::SelectedF0, "zstd-f32",
                                                  "(stage: \"selected_f0\")\n"}),
        Event::for_request(r, ModelKeepAlive{{"key-a", "", "key-c"}}),
        Event::for_request(r, Completed{std::nullopt}),
        Event::for_request(r, Completed{"art-2"}),
        Event::for_request(r, Failed{FailureCode::StaleRevision, "project revision changed", true}),
        Event::for_request(
            r, ModelSectionState{"voice-1", ModelSection::Vocoder, ModelSectionLifecycleState::Unloaded}),
        Event::for_request(r, InferenceMetric{"voice-1", "CPU", InferenceProcess::Mel, 12, 3400, 56, 789012}),
    };
}

} // namespace studio_protocol::testing
