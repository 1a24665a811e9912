// The mel and waveform stages over whole scores of the tiny voice: fill
// values where nothing is sung, progress and metrics per phrase, the
// cancellation flag between phrases, and the edge shaping of every phrase.
#include "engine/onnx/tests/ort_run.h"

#include "engine/onnx/pitch_track.h"
#include "engine/onnx/session.h"
#include "engine/onnx/stage_drivers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace engine::onnx;
using studio_protocol::InferenceProcess;

using engine::onnx::kit::label_score;

// Records every call; optionally sets a token once a given number of
// progress records has arrived.
struct Recorder final : engine::output::RenderObserver {
    // In order of arrival. One recorder may serve the mel and the waveform stage in turn, and the
    // tests then find a stage's records by position.
    std::vector<engine::output::PhraseProgressUpdate> updates;
    std::vector<engine::output::PhraseMetric> metrics;
    // Null means that the recorder never cancels. The token is set through a pointer to const, so
    // the tests can declare their tokens const and still have them set.
    const engine::output::CancellationToken* cancel = nullptr;
    // Compared with the count after the current record is stored, which is at least 1, so the
    // default 0 never matches.
    std::size_t cancel_after = 0;
    void progress(const engine::output::PhraseProgressUpdate& update) override {
        // Stored before the count is tested, so with cancel_after = 2 the token is set during the
        // second call, before control returns to the driver.
        updates.push_back(update);
        if (cancel != nullptr && updates.size() == cancel_after) {
            cancel->set();
        }
    }
    void inference_metric(const engine::output::PhraseMetric& metric) override { metrics.push_back(metric); }
};

class StageDrivers : public ::testing::Test {
protected:
    // A fatal assertion here makes gtest skip the test body, so the tests can use the three
    // sessions and the range without checking them again.
    void SetUp() override {
        engine::onnx::kit::init_runtime();
        // The element type is deduced from the first pair, the only one spelled out; the other two
        // braces are converted to it. Each pair carries a pointer to the member that its loaded
        // session is moved into.
        for (auto [name, session] : {std::pair{"p.bin", &pitch_}, {"s.bin", &mel_}, {"v.bin", &vocoder_}}) {
            auto loaded = load_session_with_options("test", engine::onnx::kit::voice_dir() / name, 1,
                                                    studio_protocol::InferenceProvider::Cpu, std::nullopt);
            ASSERT_TRUE(loaded) << loaded.error().message();
            *session = std::move(*loaded);
        }
        auto range = load_singer_range(engine::onnx::kit::voice_dir());
        ASSERT_TRUE(range);
        range_ = *range;
    }
    // A failure is recorded with EXPECT and an empty geometry returned, because gtest's ASSERT
    // macros can't be used in a function that returns a value. The test goes on after such a
    // failure.
    static engine::score::FrameGeometry geometry(std::span<const engine::score::Label> labels) {
        auto made = engine::score::frame_geometry(labels);
        EXPECT_TRUE(made) << made.error().message();
        return made.value_or(engine::score::FrameGeometry{});
    }
    // Runs the real pitch model, so the later stages get F0 made for the same score. As in
    // geometry, a failure is recorded and an empty track returned.
    std::vector<float> f0(const engine::score::Score& score) {
        auto track = infer_pitch_track(pitch_.get(), range_, score, score, std::nullopt);
        EXPECT_TRUE(track) << track.error().message();
        return track.value_or(std::vector<float>{});
    }
    Session pitch_, mel_, vocoder_;
    SingerRange range_;
};

// Frames are 480 samples here. At each end 240 samples are silent and the next 240 follow a
// squared ramp. One frame is therefore all silence, two frames rise and fall with no level part,
// and three frames keep samples 480 to 959 unchanged.
TEST(EdgeShaping, OneTwoAndThreeFramesSampleBySample) {
    for (std::size_t frames : {1u, 2u, 3u}) {
        SCOPED_TRACE(frames);
        std::vector<float> samples(frames * 480, 1.0f);
        shape_phrase_edges(samples);
        const std::size_t n = samples.size();
        for (std::size_t i = 0; i < n; ++i) {
            float expected = 1.0f;
            // Silence is tested before the ramps because they overlap in a short phrase: with one
            // frame n - 240 is 240, so samples 240 to 479 would otherwise take the rising ramp. n
            // is at least 480, so the subtractions can't wrap.
            if (i < 240 || i >= n - 240) {
                expected = 0.0f;
            } else if (i < 480) {
                // Sample 240 gives 0, sample 360 gives 0.5 and so a gain of 0.25, and sample 479
                // gives 239/240, just short of full level.
                const float r = static_cast<float>(i - 240) / 240.0f;
                expected = r * r;
            } else if (i >= n - 480) {
                // The mirror image of the rise, with n - 1 - i in place of i. For n = 960, sample
                // 480 gives 239/240 and sample 719 gives 0.
                const float r = static_cast<float>(n - 241 - i) / 240.0f;
                expected = r * r;
            }
            // Compared without a tolerance, so a gain formula that rounds differently in
            // shape_phrase_edges would fail here.
            ASSERT_EQ(samples[i], expected) << "sample " << i;
        }
    }
    // Shorter than a single silent margin of 240 samples: the whole phrase becomes zero, and the
    // shaping must not reach past its end.
    std::vector<float> short_phrase(100, 1.0f);
    shape_phrase_edges(short_phrase);
    EXPECT_EQ(short_phrase, std::vector<float>(100, 0.0f));
}

// a4.lab: 140 frames, A4 sung over frames 20..120.
TEST_F(StageDrivers, OneNoteTracksProgressAndMetrics) {
    const engine::score::Score score = label_score("a4.lab");
    const std::vector<float> pitch = f0(score);
    Recorder observer;
    const engine::output::CancellationToken token;
    // The mel stage takes the acoustic labels and their geometry, while the waveform stage below
    // takes the geometry of score.labels().
    const auto mel = generate_mel_track(mel_.get(), range_, score.acoustic_labels(), score,
                                        geometry(score.acoustic_labels()), pitch, observer, token);
    ASSERT_TRUE(mel) << mel.error().message();
    ASSERT_EQ(mel->frames, 140u);
    // 140 frames of 100 bins each, stored frame after frame.
    ASSERT_EQ(mel->values.size(), 14000u);
    for (std::size_t i = 0; i < mel->values.size(); ++i) {
        // Frames 20 to 120 times 100 bins. Everything outside must still hold the fill value -7.
        const bool sung = i >= 2000 && i < 12000;
        if (!sung) {
            ASSERT_EQ(mel->values[i], -7.0f) << i;
        }
    }
    // Shows that the fill was overwritten in the sung part. One differing value is enough, since
    // the model's own numbers are not fixed here.
    EXPECT_TRUE(std::any_of(mel->values.begin() + 2000, mel->values.begin() + 12000,
                            [](float v) { return v != -7.0f; }));
    const auto wave = generate_waveform_track(vocoder_.get(), score, geometry(score.labels()), pitch, *mel,
                                              observer, token);
    ASSERT_TRUE(wave) << wave.error().message();
    ASSERT_EQ(wave->samples.size(), 67200u);
    for (std::size_t i = 0; i < wave->samples.size(); ++i) {
        // At 480 samples a frame the note covers samples 9600 to 57600, and shaping silences 240
        // more at each end. Samples before 9840 and from 57360 on must therefore be exactly zero.
        const bool shaped_voice = i >= 9600 + 240 && i < 57600 - 240;
        if (!shaped_voice) {
            ASSERT_EQ(wave->samples[i], 0.0f) << i;
        }
    }
    // Sample 30000 lies in frame 62, far from both ramps, so a zero here would mean that the voice
    // was not written.
    EXPECT_NE(wave->samples[30000], 0.0f);

    // Both stages send an opening and a closing record for the sung phrase. The opening one has
    // frame_end equal to the phrase's start, 20, and the closing one has it at 120, while
    // frame_start stays 20 in both.
    ASSERT_EQ(observer.updates.size(), 4u);
    const std::pair<std::uint64_t, InferenceProcess> ends[] = {{20, InferenceProcess::Mel},
                                                               {120, InferenceProcess::Mel},
                                                               {20, InferenceProcess::Vocoder},
                                                               {120, InferenceProcess::Vocoder}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Counted from 0 over all phrases, pauses included, so the note between two pauses is
        // phrase 1 of 3.
        EXPECT_EQ(observer.updates[i].phrase_index, 1u);
        EXPECT_EQ(observer.updates[i].phrase_count, 3u);
        EXPECT_EQ(observer.updates[i].frame_start, 20u);
        EXPECT_EQ(observer.updates[i].frame_end, ends[i].first);
        EXPECT_EQ(observer.updates[i].total_frames, 140u);
        EXPECT_EQ(observer.updates[i].process, ends[i].second);
    }
    // One metric per stage for the one sung phrase, mel first. Its 100 frames are 120 - 20, the
    // phrase's own length and not the track's.
    ASSERT_EQ(observer.metrics.size(), 2u);
    EXPECT_EQ(observer.metrics[0].frames, 100u);
    EXPECT_EQ(observer.metrics[0].phones, 1u);
    EXPECT_EQ(observer.metrics[1].process, InferenceProcess::Vocoder);
}

// With nothing sung, both stages must still return full-length tracks: 50 frames give 50 x 100 =
// 5000 mel values and 50 x 480 = 24000 samples, all at their fill values.
TEST_F(StageDrivers, PausesOnlyKeepsFillValuesWithoutProgress) {
    const engine::score::Score score = label_score("pauses.lab");
    const std::vector<float> pitch(50, 0.0f);
    Recorder observer;
    // The braces make a fresh token that nothing sets, so this run can't be cancelled.
    const auto mel = generate_mel_track(mel_.get(), range_, score.acoustic_labels(), score,
                                        geometry(score.acoustic_labels()), pitch, observer, {});
    ASSERT_TRUE(mel) << mel.error().message();
    EXPECT_EQ(mel->values, std::vector<float>(5000, -7.0f));
    const auto wave =
        generate_waveform_track(vocoder_.get(), score, geometry(score.labels()), pitch, *mel, observer, {});
    ASSERT_TRUE(wave) << wave.error().message();
    EXPECT_EQ(wave->samples, std::vector<float>(24000, 0.0f));
    // Pauses are passed over silently, so a listener that waits for a closing record would get
    // none for such a score.
    EXPECT_TRUE(observer.updates.empty());
    EXPECT_TRUE(observer.metrics.empty());
}

// The token is set from inside the observer, during the first phrase's second record. That phrase
// still delivers its metric; the second sung phrase sends nothing, and the call returns an error
// instead of a partly filled track.
TEST_F(StageDrivers, CancelStopsBeforeTheNextPhraseAndKeepsProgressSent) {
    const engine::score::Score score = label_score("two_phrases.lab");
    const std::vector<float> pitch = f0(score);
    const engine::output::CancellationToken token;
    Recorder observer;
    observer.cancel = &token;
    observer.cancel_after = 2; // after the first phrase's closing progress
    const auto mel = generate_mel_track(mel_.get(), range_, score.acoustic_labels(), score,
                                        geometry(score.acoustic_labels()), pitch, observer, token);
    ASSERT_FALSE(mel);
    EXPECT_EQ(mel.error().message(), "render cancelled");
    EXPECT_EQ(observer.updates.size(), 2u);
    EXPECT_EQ(observer.metrics.size(), 1u);
}

// Each call breaks one agreement between the score, its labels, the geometry and the tracks, and
// must be refused before any phrase is run.
TEST_F(StageDrivers, TracksThatDoNotCoverTheScoreAreRefused) {
    const engine::score::Score score = label_score("a4.lab");
    const engine::score::Score pauses = label_score("pauses.lab");
    const std::vector<float> pitch(140, 440.0f);
    Recorder observer;
    const engine::output::CancellationToken token;
    const engine::score::FrameGeometry frames = geometry(score.labels());
    const std::string mel_text = "invalid timing: mel inputs do not cover the complete timed track";
    // F0 is one frame short of the score's 140.
    EXPECT_EQ(generate_mel_track(mel_.get(), range_, score.acoustic_labels(), score, frames,
                                 std::span(pitch).first(139), observer, token)
                  .error()
                  .message(),
              mel_text);
    // Labels of a 50-frame score beside a geometry and F0 of 140 frames.
    EXPECT_EQ(generate_mel_track(mel_.get(), range_, pauses.acoustic_labels(), score, frames, pitch, observer,
                                 token)
                  .error()
                  .message(),
              mel_text);
    // Consistent in itself, with 139 x 100 = 13900 values, so the refusal has to come from
    // comparing it with the score's length.
    const engine::output::MelTrack short_mel{base::FloatArray(13900, 0.0f), 139};
    const std::string waveform_text = "invalid timing: waveform inputs do not cover the complete timed track";
    EXPECT_EQ(generate_waveform_track(vocoder_.get(), score, frames, pitch, short_mel, observer, token)
                  .error()
                  .message(),
              waveform_text);
    // A geometry of other labels, here with the F0 and mel of its own 50
    // frames: fewer boundaries than the score's phrases reach.
    const engine::score::FrameGeometry other = geometry(pauses.labels());
    // F0, mel and geometry all agree on 50 frames here, so comparing them with each other finds
    // nothing wrong. Only a comparison with the score, whose note runs to frame 120, can refuse
    // them.
    const std::vector<float> other_pitch(50, 440.0f);
    const engine::output::MelTrack other_mel{base::FloatArray(5000, 0.0f), 50};
    EXPECT_EQ(generate_mel_track(mel_.get(), range_, score.acoustic_labels(), score, other, other_pitch,
                                 observer, token)
                  .error()
                  .message(),
              mel_text);
    EXPECT_EQ(generate_waveform_track(vocoder_.get(), score, other, other_pitch, other_mel, observer, token)
                  .error()
                  .message(),
              waveform_text);
    // The recorder served all the calls above, so this shows that no refusal came after progress
    // had been sent.
    EXPECT_TRUE(observer.updates.empty());
}

} // namespace

namespace {

// One timing driver, two ways of naming a failure: the whole-score render's
// wraps a phrase's failure with the phrase and its labels, the runner's (the
// single-stage model's and the studio section's) returns it as it is. Both
// retime alike and report one Timing metric per sung phrase.
TEST_F(StageDrivers, TimingDriverFormsAgreeAndNameFailuresTheirWay) {
    const engine::score::Score score = label_score("two_phrases.lab");
    // The fixture holds no timing session, so the test loads its own two: one that works and one
    // whose output is refused as non-finite.
    auto good = load_session_with_options("timing", engine::onnx::kit::voice_dir() / "t.bin", 1,
                                          studio_protocol::InferenceProvider::Cpu, std::nullopt);
    auto nan = load_session_with_options("timing", engine::onnx::kit::variant("t_nan.bin"), 1,
                                         studio_protocol::InferenceProvider::Cpu, std::nullopt);
    ASSERT_TRUE(good && nan);

    std::vector<std::string> bounds;
    for (TimingErrors form : {TimingErrors::Runner, TimingErrors::PerPhrase}) {
        // A new recorder for each form, so the count of two metrics below belongs to a single run
        // over the two sung phrases.
        Recorder observer;
        auto timed = retime_score(good->get(), range_, score, observer, form);
        ASSERT_TRUE(timed) << timed.error().message();
        std::string text;
        for (const engine::score::Label& label : timed->labels()) {
            // Boundaries are collected as text, so a mismatch between the forms prints both lists
            // in full.
            text += fmt::format("{} {}\n", label.start, label.end);
        }
        bounds.push_back(text);
        ASSERT_EQ(observer.metrics.size(), 2u);
        EXPECT_TRUE(observer.updates.empty());
        for (const auto& metric : observer.metrics) {
            EXPECT_EQ(metric.process, InferenceProcess::Timing);
            EXPECT_EQ(metric.phones, 1u);
        }
    }
    // Both entries exist by now, because a failed ASSERT in the loop would have left the test.
    EXPECT_EQ(bounds[0], bounds[1]);

    Recorder observer;
    const auto runner = retime_score(nan->get(), range_, score, observer, TimingErrors::Runner);
    ASSERT_FALSE(runner);
    EXPECT_EQ(runner.error().message(), "non-finite output from timing");
    const auto render = retime_score(nan->get(), range_, score, observer, TimingErrors::PerPhrase);
    ASSERT_FALSE(render);
    // Phrase 1 is the first sung one, as phrase 0 is the opening pause. The range 1..2 excludes
    // its end and so holds one label, matching the single phone in the metrics.
    EXPECT_EQ(render.error().message(), "failed to render phrase 1 (1..2)");
    // Kept in a named variable because get_if takes the variant's address.
    const engine::Error::Source source = render.error().source();
    const auto* cause = std::get_if<const engine::Error*>(&source);
    ASSERT_TRUE(cause != nullptr && *cause != nullptr);
    // The wrapper adds the phrase and leaves the cause as it was, so its text equals what the
    // runner form returns directly.
    EXPECT_EQ((*cause)->message(), runner.error().message());
}

} // namespace
