// Progress, cache and section events of a request, the server's render
// observer, and the waveform level statistics.
#include "engine/studio/progress_events.h"
#include "engine/studio/tests/recording_emit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace engine::studio {
namespace {

using namespace studio_protocol;
using EventKinds = std::vector<EventKind>;

// The request asks for the Mel stage, yet the tests also report Timing, Stem and others with it:
// the stage in an event comes from the call or the process, and the request supplies only the ids
// and the revision.
Request ensure_mel_request() {
    Request r;
    r.request_id = "request-5";
    r.job_id = "job-5";
    r.revision = 12;
    r.kind = request::EnsureStage{"voice-2", Stage::Mel};
    return r;
}

// A hit is a complete sequence of three events, progress 0, Cache and progress 1. A miss stops
// after Cache and sends no closing progress.
TEST(ProgressEvents, CacheHitAndMissSendTheirFixedSequences) {
    testing::RecordingEmit hit;
    ASSERT_TRUE(emit_cache(ensure_mel_request(), "voice-2", Stage::Timing, "key-1", true, hit.emit()));
    EXPECT_EQ(hit.kinds(), (EventKinds{event::StageProgress{"voice-2", Stage::Timing, 0.0f},
                                       event::Cache{true, "voice-2", Stage::Timing, "key-1"},
                                       event::StageProgress{"voice-2", Stage::Timing, 1.0f}}));
    // kinds() drops the envelope around each event, so the ids and the revision are checked on the
    // recorded events themselves.
    for (const Event& e : hit.events) { // addressed to the request being served
        EXPECT_EQ(e.protocol, kProtocolId);
        EXPECT_EQ(e.request_id, "request-5");
        EXPECT_EQ(e.job_id, "job-5");
        EXPECT_EQ(e.revision, 12u);
    }

    testing::RecordingEmit miss;
    ASSERT_TRUE(emit_cache(ensure_mel_request(), "voice-2", Stage::Mel, "key-2", false, miss.emit()));
    EXPECT_EQ(miss.kinds(), (EventKinds{event::StageProgress{"voice-2", Stage::Mel, 0.0f},
                                        event::Cache{false, "voice-2", Stage::Mel, "key-2"}}));
}

TEST(ProgressEvents, AFailedSendStopsTheSequenceWithARetryableIoFailure) {
    // A hit makes three sends, so the values 0, 1 and 2 let each of them be the failing one in
    // turn. With 1, the opening progress is recorded, the Cache event fails and attempts ends at
    // 2.
    for (std::size_t sent = 0; sent < 3; ++sent) {
        SCOPED_TRACE(sent);
        testing::RecordingEmit gone;
        gone.fail_after = sent;
        auto failed = emit_cache(ensure_mel_request(), "voice-2", Stage::Stem, "key", true, gone.emit());
        ASSERT_FALSE(failed);
        // The text of the emit function's error becomes the failure's message unchanged.
        EXPECT_EQ(failed.error(),
                  (StudioFailure{FailureCode::Io, "peer closed the pipe: Broken pipe (os error 32)", true}));
        EXPECT_EQ(gone.attempts, sent + 1); // nothing tried after the failed send
    }
}

TEST(ProgressEvents, StageProgressIsClampedToTheUnitRange) {
    struct Case {
        float given;
        float sent;
    };
    // Values outside the range move to the nearer end, 1.5 to 1 and -0.2 to 0; the ends and the
    // values between them pass unchanged.
    const Case cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        testing::RecordingEmit recorder;
        ASSERT_TRUE(
            emit_stage_progress(ensure_mel_request(), "voice-2", Stage::Mel, c.given, recorder.emit()));
        EXPECT_EQ(recorder.kinds(), (EventKinds{event::StageProgress{"voice-2", Stage::Mel, c.sent}}))
            << c.given;
    }
    testing::RecordingEmit nan;
    ASSERT_TRUE(emit_stage_progress(ensure_mel_request(), "voice-2", Stage::Mel, std::nanf(""), nan.emit()));
    // NaN is not clamped but sent on as NaN. It is tested with isnan because NaN never equals
    // itself, so comparing kinds() as above would fail even for the right event.
    EXPECT_TRUE(std::isnan(std::get<event::StageProgress>(nan.events.at(0).kind).fraction));
}

TEST(ProgressEvents, SectionStateIsSentAsGiven) {
    testing::RecordingEmit recorder;
    ASSERT_TRUE(emit_section_state(ensure_mel_request(), "voice-2", ModelSection::Acoustic,
                                   ModelSectionLifecycleState::Loading, recorder.emit()));
    EXPECT_EQ(recorder.kinds(), (EventKinds{event::ModelSectionState{"voice-2", ModelSection::Acoustic,
                                                                     ModelSectionLifecycleState::Loading}}));
}

TEST(StudioObserver, ReportsEachModelUnderItsStage) {
    struct Case {
        InferenceProcess process;
        Stage stage;
    };
    // Two names differ between the lists: Pitch reports under PredictedF0 and Vocoder under Stem.
    // As the request names Mel in every case, an observer that took the stage from the request
    // would fail three of the four rows.
    const Case cases[] = {{InferenceProcess::Timing, Stage::Timing},
                          {InferenceProcess::Pitch, Stage::PredictedF0},
                          {InferenceProcess::Mel, Stage::Mel},
                          {InferenceProcess::Vocoder, Stage::Stem}};
    const Request r = ensure_mel_request();
    const output::CancellationToken token;
    for (const Case& c : cases) {
        testing::RecordingEmit recorder;
        // The emit function is a named local declared before the observer, as are the request and
        // the token, so all three outlive it.
        const Emit emit = recorder.emit();
        StudioObserver observer("CPU*4", r, "voice-2", token, emit);
        // The five numbers are all different, so two fields swapped on the way into the event
        // would show.
        observer.progress({.phrase_index = 1,
                           .phrase_count = 3,
                           .frame_start = 20,
                           .frame_end = 140,
                           .total_frames = 300,
                           .process = c.process});
        EXPECT_EQ(recorder.kinds(),
                  (EventKinds{event::PhraseProgress{"voice-2", c.stage, 1, 3, 20, 140, 300}}))
            << name(c.process);
    }
}

TEST(StudioObserver, MetricsCarryTheDeviceAndWholeMicroseconds) {
    struct Case {
        std::chrono::nanoseconds elapsed;
        std::uint64_t micros;
    };
    // Parts of a microsecond are cut off, not rounded: 1999 ns gives 1. The largest duration,
    // 9223372036854775807 ns, loses its last three digits and gives 9223372036854775 without
    // overflow.
    const Case cases[] = {{std::chrono::milliseconds(2500), 2500000},
                          {std::chrono::nanoseconds(1999), 1},
                          {std::chrono::nanoseconds(0), 0},
                          {std::chrono::nanoseconds::max(), 9223372036854775u}};
    const Request r = ensure_mel_request();
    const output::CancellationToken token;
    for (const Case& c : cases) {
        testing::RecordingEmit recorder;
        const Emit emit = recorder.emit();
        StudioObserver observer("NVIDIA X 24GB*4", r, "voice-2", token, emit);
        observer.inference_metric({.elapsed = c.elapsed,
                                   .notes = 5,
                                   .frames = 700,
                                   .phones = 12,
                                   .process = InferenceProcess::Vocoder});
        EXPECT_EQ(recorder.kinds(),
                  (EventKinds{event::InferenceMetric{"voice-2", "NVIDIA X 24GB*4", InferenceProcess::Vocoder,
                                                     5, 700, 12, c.micros}}));
    }
}

TEST(StudioObserver, DropsAFailedSendAndCarriesOn) {
    testing::RecordingEmit gone;
    // With 0 even the first send fails, so nothing is recorded and only the attempts count shows
    // that the observer kept trying.
    gone.fail_after = 0;
    const Emit emit = gone.emit();
    const Request r = ensure_mel_request();
    const output::CancellationToken token;
    StudioObserver observer("CPU*1", r, "voice-2", token, emit);
    observer.progress({.phrase_count = 2, .process = InferenceProcess::Pitch});
    observer.inference_metric({.process = InferenceProcess::Pitch});
    observer.progress({.phrase_index = 1, .phrase_count = 2, .process = InferenceProcess::Pitch});
    EXPECT_EQ(gone.attempts, 3u); // every later report is still attempted
    EXPECT_TRUE(gone.events.empty());
}

TEST(WaveformObservation, LevelsOfTheSamples) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const WaveformObservation mixed = waveform_observation(std::vector<float>{0.5f, -1.2f, 0.99f, nan});
    // The peak is the largest magnitude, here from -1.2, and the NaN does not displace it. That
    // sample alone is clipped, while 0.99 joins it as near full scale, which makes 1 and 2.
    EXPECT_FLOAT_EQ(mixed.peak, 1.2f);
    EXPECT_EQ(mixed.clipped_samples, 1u);
    EXPECT_EQ(mixed.near_full_scale_samples, 2u);
    EXPECT_TRUE(std::isnan(mixed.rms)); // the NaN enters the sum of squares

    // With no samples the mean would be 0/0, so this pins rms to 0 instead of NaN.
    const WaveformObservation none = waveform_observation({});
    EXPECT_EQ(none.rms, 0.0);
    EXPECT_EQ(none.peak, 0.0f);
    EXPECT_EQ(none.clipped_samples, 0u);
    EXPECT_EQ(none.near_full_scale_samples, 0u);

    // rms in double precision: sqrt((0.25 + 0.25 + 0.0009765625) / 3).
    const WaveformObservation plain = waveform_observation(std::vector<float>{0.5f, -0.5f, 0.03125f});
    // The three squares and their sum, 0.5009765625, are exact in binary, so only the division and
    // the root can round; the result is about 0.4087.
    EXPECT_DOUBLE_EQ(plain.rms, std::sqrt((0.25 + 0.25 + 0.0009765625) / 3.0));
    EXPECT_EQ(plain.peak, 0.5f);
    EXPECT_EQ(plain.near_full_scale_samples, 0u);

    // This fixes the edges of both counts. A sample of 0.98 already counts as near full scale, and
    // either sign does. Clipping needs a magnitude above 1: 1.0 and -1.0 do not count, but
    // 1.0000001f, which is stored as the next float above 1, does.
    const WaveformObservation edge = waveform_observation(std::vector<float>{0.98f, 1.0f, -1.0f, 1.0000001f});
    EXPECT_EQ(edge.near_full_scale_samples, 4u);
    EXPECT_EQ(edge.clipped_samples, 1u);
}

} // namespace
} // namespace engine::studio
