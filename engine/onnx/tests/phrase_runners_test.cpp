// The per-phrase runners on the tiny voice and its variants: shapes kept or
// refused, clamps after the finiteness check, the vocoder's rows, and the
// analytic outputs of the one-note label from timing to waveform.
#include "engine/onnx/tests/ort_run.h"

#include "engine/onnx/model_set.h"
#include "engine/onnx/phrase_tensors.h"
#include "engine/onnx/session.h"
#include "engine/score/frames.h"
#include "engine/score/score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <stop_token>
#include <thread>

namespace {

using namespace engine::onnx;

// Each test starts with the runtime up, which the session loads below rely on. SetUp runs before
// every test, so init_runtime is called again and again in one process. The tests then hand bare
// session pointers to the static ModelSet runners and compare what comes back, either values or
// the exact error text.
class PhraseRunners : public ::testing::Test {
protected:
    void SetUp() override { engine::onnx::kit::init_runtime(); }

    // A failed load is recorded with EXPECT, because ASSERT only works in functions that return
    // void. The test then goes on with an empty Session, so the load error is the first failure to
    // read. The text after << is evaluated on failure alone, so error() isn't called on a good
    // load.
    static Session session(const std::filesystem::path& path) {
        auto loaded =
            load_session_with_options("test", path, 1, studio_protocol::InferenceProvider::Cpu, std::nullopt);
        EXPECT_TRUE(loaded) << loaded.error().message();
        return loaded ? std::move(*loaded) : Session{};
    }
    // The Session comes back by value, and several tests call get() on the temporary. Such a
    // pointer is valid only to the end of the full expression, which covers the runner call. Keep
    // the Session in a variable when more than one statement needs it.
    static Session variant(const char* name) { return session(engine::onnx::kit::variant(name)); }
    static Session voice(const char* name) { return session(engine::onnx::kit::voice_dir() / name); }
};

// Turns a result into one string, so a table can hold success and refusal in the same column. The
// values of a good run are dropped; tests that care about them look at the result itself.
std::string result_text(const std::expected<std::vector<float>, engine::Error>& result) {
    return result ? "ok" : result.error().message();
}

// A valid input near its limits: F0 of 0.0 and -0.0 Hz are both allowed, and 7 is an ordinal that
// passes where 8 is refused. The four durations all differ, so an output in the wrong order would
// show.
TimingInputs four_phones() {
    return {{1, 2, 3, 4}, {440.0f, 0.0f, -0.0f, 220.0f}, {0.5f, 1.0f, 2.0f, 0.25f}, {0, 0, 1, 7}};
}

// Acoustic inputs of P phones with the given note F0 (Hz), each phone
// covering the frames its alignment says.
AcousticInputs acoustic(std::vector<float> note_hz, std::vector<std::int64_t> alignment) {
    // P is read before note_hz is moved into the result. The alignment holds phone numbers counted
    // from 1, one per frame, and its length is F: {1, 2, 3, 4, 2} means five frames over four
    // phones, the last one going back to phone 2. The other columns are constant.
    const std::size_t p = note_hz.size();
    return {std::vector<std::int64_t>(p, 1), std::vector<float>(p, 0.1f),     std::move(note_hz),
            std::vector<float>(p, 0.2f),     std::vector<std::int64_t>(p, 0), std::move(alignment)};
}

TEST_F(PhraseRunners, TimingKeepsTheFirstPValuesAndRefusesShortOrFlatOutputs) {
    const TimingInputs in = four_phones();
    // The model gives seven values for four phones, and the three at the end are cut off.
    const auto plus3 = ModelSet::run_timing(variant("t_n_plus_3.bin").get(), in);
    ASSERT_TRUE(plus3) << plus3.error().message();
    // Each value is -0.1 times the phone's score duration: 0.5 gives -0.05, 2.0 gives -0.2 and
    // 0.25 gives -0.025.
    EXPECT_EQ(*plus3, (std::vector<float>{-0.05f, -0.1f, -0.2f, -0.025f}));

    // A surplus is cut but a shortage is refused, since three values can't serve four phones. The
    // second row has a fitting count of four and fails on its rank alone. The third has nothing
    // wrong with its shape and fails on its values.
    const struct {
        const char* file;
        std::string expected;
    } refused[] = {
        {"t_n_minus_1.bin", "timing output shape mismatch: expected [1,N], N >= 4, got [1, 3]"},
        {"t_rank1.bin", "timing output shape mismatch: expected [1, -1], got [4]"},
        {"t_nan.bin", "non-finite output from timing"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(result_text(ModelSet::run_timing(variant(c.file).get(), in)), c.expected);
    }
}

// Inputs are checked before any run, in the order sizes, ids, ordinals, F0,
// durations; -0.0 Hz passes.
TEST_F(PhraseRunners, TimingInputChecks) {
    const Session t = voice("t.bin");
    // One text covers all length errors and the other all value errors, so a row shows which of
    // the two checks refused the input but not which field did it.
    const std::string sizes = "invalid timing: timing inputs require matching nonempty phoneme arrays";
    const std::string values =
        "invalid timing: phoneme conditioning contains invalid IDs, ordinals, F0, or durations";
    // Each row makes one change to a valid input. Ids and ordinals are tried just outside their
    // limits. NaN has its own row because every ordered comparison with it is false, so a test for
    // negative F0 alone would let it through.
    const struct {
        const char* name;
        void (*change)(TimingInputs&);
        std::string expected;
    } cases[] = {
        {"valid, -0.0 Hz included", [](TimingInputs&) {}, "ok"},
        {"empty", [](TimingInputs& in) { in = {}; }, sizes},
        {"one ordinal short", [](TimingInputs& in) { in.ordinals.pop_back(); }, sizes},
        {"phoneme id 0", [](TimingInputs& in) { in.phoneme_ids[0] = 0; }, values},
        {"phoneme id 41", [](TimingInputs& in) { in.phoneme_ids[1] = 41; }, values},
        {"ordinal 8", [](TimingInputs& in) { in.ordinals[3] = 8; }, values},
        {"F0 -1", [](TimingInputs& in) { in.score_f0[0] = -1.0f; }, values},
        {"F0 NaN", [](TimingInputs& in) { in.score_f0[0] = std::numeric_limits<float>::quiet_NaN(); },
         values},
        {"duration 0", [](TimingInputs& in) { in.score_durations[2] = 0.0f; }, values},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so that no change carries over into the next case.
        TimingInputs in = four_phones();
        c.change(in);
        EXPECT_EQ(result_text(ModelSet::run_timing(t.get(), in)), c.expected);
    }
}

TEST_F(PhraseRunners, PitchClampsAfterTheFinitenessCheck) {
    const Session plain = variant("p_no_random.bin");
    // Four phones over five frames. The model answers each frame with the note F0 of its phone, so
    // the notes chosen here are the values that reach the clamp.
    const auto f0 =
        ModelSet::run_pitch(plain.get(), acoustic({39.9f, 40.0f, 2500.0f, 0.0f}, {1, 2, 3, 4, 2}), 4, 5);
    ASSERT_TRUE(f0) << f0.error().message();
    // Low values aren't raised to the limit: 39.9 becomes 0, while 40 stays. High ones are cut,
    // 2500 to 2000. The fifth frame belongs to phone 2 and so repeats its 40.
    EXPECT_EQ(*f0, (std::vector<float>{0.0f, 40.0f, 2000.0f, 0.0f, 40.0f}));

    // run_pitch doesn't check the note F0 it is given. The NaN passes through the model and is
    // caught on the way out, which is why the message speaks of the output and not of the
    // conditioning.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(result_text(ModelSet::run_pitch(plain.get(), acoustic({440.0f, nan}, {1, 2}), 2, 2)),
              "non-finite output from pitch");
    // Both shapes hold two values; the refusal is about rank, not count.
    EXPECT_EQ(result_text(
                  ModelSet::run_pitch(variant("p_photon_rank2.bin").get(), acoustic({440.0f}, {1, 1}), 1, 2)),
              "pitch output shape mismatch: expected [2], got [1, 2]");
    // F frames promised, F + 1 aligned: the output has F + 1 values.
    EXPECT_EQ(result_text(ModelSet::run_pitch(plain.get(), acoustic({440.0f}, {1, 1, 1}), 1, 3)), "ok");
    // The shape comes from the F argument and the data from the alignment. Three aligned frames
    // against F = 2 fail when the two are joined into an input tensor, hence an inference failure
    // and not an output shape mismatch.
    EXPECT_EQ(result_text(ModelSet::run_pitch(plain.get(), acoustic({440.0f}, {1, 1, 1}), 1, 2)),
              "pitch inference failed: tensor shape [1, 2] needs 2 values, got 3");
}

TEST_F(PhraseRunners, MelClampsIntoRangeAfterTheFinitenessCheck) {
    const AcousticInputs in = acoustic({440.0f}, {1, 1});
    const std::vector<float> f0{440.0f, 440.0f};
    const auto wide = ModelSet::run_melspec_session(variant("s_out_of_range.bin").get(), in, 1, 2, f0);
    ASSERT_TRUE(wide) << wide.error().message();
    // Two frames of 100 bins, stored frame after frame: index 0 is bin 0 of the first frame and
    // index 99 its last bin.
    ASSERT_EQ(wide->size(), 200u);
    EXPECT_EQ((*wide)[0], -7.0f); // -9 before the clamp
    EXPECT_EQ((*wide)[99], 1.0f); // past 1 before the clamp
    // An inner bin shows that values within -7..1 pass unchanged. The model's line is -9 + 0.2 *
    // bin + F0 * bin / 100000, so bin 20 gives -9 + 4 + 0.088 = -4.912. At bin 99 the same line
    // gives about 11.24, which the clamp brings down to 1.
    EXPECT_FLOAT_EQ((*wide)[20], -9.0f + 0.2f * 20 + 440.0f * 20 / 100000.0f);

    const Session s = voice("s.bin");
    // The frame F0 is an argument of its own, apart from the note F0 inside the acoustic inputs.
    // Only its second frame is bad here, and that is enough to refuse the whole mel.
    const std::vector<float> nan_f0{440.0f, std::numeric_limits<float>::quiet_NaN()};
    // A clamp first would have turned the NaN into -7.
    EXPECT_EQ(result_text(ModelSet::run_melspec_session(s.get(), in, 1, 2, nan_f0)),
              "non-finite output from melspec");
    EXPECT_EQ(result_text(ModelSet::run_melspec_session(variant("s_bins80.bin").get(), in, 1, 2, f0)),
              "melspec output shape mismatch: expected [1, 2, 100], got [1, 2, 80]");
    EXPECT_EQ(result_text(ModelSet::run_melspec_session(s.get(), in, 1, 2, std::vector<float>{440.0f})),
              "melspec inference failed: tensor shape [1, 2] needs 2 values, got 1");
}

TEST_F(PhraseRunners, VocoderRows) {
    const Session v = voice("v.bin");
    // Three whole rows of 100 bins and half a row more. With F = 3 the run still gives 3 * 480 =
    // 1440 samples, so the 50 values left over don't add a frame.
    const std::vector<float> mel(350, -5.0f);
    const auto samples = ModelSet::run_vocoder(v.get(), 3, mel, std::vector<float>{440.0f, 440.0f, 440.0f});
    ASSERT_TRUE(samples) << samples.error().message();
    EXPECT_EQ(samples->size(), 1440u);

    const auto short_f0 = ModelSet::run_vocoder(v.get(), 3, mel, std::vector<float>{440.0f, 440.0f});
    ASSERT_FALSE(short_f0);
    // This must be an ASSERT: std::get on the next line throws if the error holds another
    // alternative.
    ASSERT_TRUE(std::holds_alternative<engine::Error::Inference>(short_f0.error().value));
    EXPECT_EQ(std::get<engine::Error::Inference>(short_f0.error().value).stage, "vocoder");
    // Too many rows for F are refused as well: the runtime alone would take them.
    EXPECT_FALSE(ModelSet::run_vocoder(v.get(), 2, mel, std::vector<float>{440.0f, 440.0f, 440.0f}));
}

// A stop reaches the runtime: a run asked to stop before it starts fails at
// once, and a run of millions of steps stops when another thread asks.
TEST_F(PhraseRunners, EveryRunnerStopsWhenAStopIsRequested) {
    const AcousticInputs in = acoustic({440.0f}, {1, 1});
    const std::vector<float> f0{440.0f, 440.0f};
    const std::vector<float> mel(200, -5.0f);
    const Session t = voice("t.bin");
    const Session p = variant("p_no_random.bin");
    const Session s = voice("s.bin");
    const Session v = voice("v.bin");
    using Run = std::function<std::string(const std::stop_token&)>;
    // The runners share one signature here, so the same two checks can go over all four. The
    // lambdas capture by reference; the sessions and inputs above are declared first and outlive
    // the table.
    const struct {
        const char* runner;
        Run run;
    } runners[] = {
        {"timing",
         [&](const auto& stop) { return result_text(ModelSet::run_timing(t.get(), four_phones(), stop)); }},
        {"pitch",
         [&](const auto& stop) { return result_text(ModelSet::run_pitch(p.get(), in, 1, 2, stop)); }},
        {"melspec",
         [&](const auto& stop) {
             return result_text(ModelSet::run_melspec_session(s.get(), in, 1, 2, f0, stop));
         }},
        {"vocoder",
         [&](const auto& stop) { return result_text(ModelSet::run_vocoder(v.get(), 2, mel, f0, stop)); }},
    };
    for (const auto& r : runners) {
        SCOPED_TRACE(r.runner);
        // A token that could be stopped but isn't must not disturb the run. This also shows that
        // the inputs are good, so the cancellation below can only come from the stop.
        const std::stop_source idle;
        EXPECT_EQ(r.run(idle.get_token()), "ok");
        std::stop_source stopped;
        // Asked before the run begins, so the outcome doesn't depend on thread timing.
        stopped.request_stop();
        EXPECT_EQ(r.run(stopped.get_token()), "render cancelled");
    }

    const Session slow = variant("s_slow.bin");
    std::stop_source stop;
    // The request may land before the run starts or in the middle of it, and both end in the same
    // text. The run only has to last longer than the thread takes to start. The thread is declared
    // after the stop source, so it is joined before the source it refers to is destroyed.
    std::jthread stopper([&stop] { stop.request_stop(); });
    EXPECT_EQ(result_text(ModelSet::run_melspec_session(slow.get(), in, 1, 2, f0, stop.get_token())),
              "render cancelled");
}

TEST_F(PhraseRunners, TensorViewsAndOutputReading) {
    const std::vector<float> four(4, 1.0f);
    // The product of the dimensions must equal the number of values: 1 * 3 = 3 against the four
    // held here. The stage name given first only serves the message.
    const auto refused = tensor_ref("pitch", {1, 3}, four);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "pitch inference failed: tensor shape [1, 3] needs 3 values, got 4");
    const auto view = tensor_ref("pitch", {2, 2}, four);
    ASSERT_TRUE(view);
    // Read only to compare addresses. The tensor points into the vector itself, so the vector has
    // to outlive every Value made from it, and writing through this pointer would change a const
    // object.
    float* data = nullptr;
    ASSERT_EQ(ort().GetTensorMutableData(view->get(), reinterpret_cast<void**>(&data)), nullptr);
    EXPECT_EQ(data, four.data()); // borrowed, not copied

    // Outputs of p.bin asked for t.bin's output name.
    const Session p = variant("p_no_random.bin");
    const AcousticInputs in = acoustic({440.0f}, {1, 1});
    // values owns the tensors and raw lists their pointers in the order of names. The tensors
    // borrow the vectors inside the acoustic inputs, so all of these must stay alive until
    // run_session returns.
    std::vector<Value> values;
    std::vector<const OrtValue*> raw;
    const char* names[] = {"electron", "muon", "tau", "selectron", "smuon", "stau"};
    // The shapes are [1, P] for the five phone columns and [1, F] for the alignment, here with P =
    // 1 and F = 2. The results are dereferenced unchecked, so the shapes must be kept in step with
    // the inputs above.
    values.push_back(std::move(*tensor_ref("pitch", {1, 1}, in.phoneme_ids)));
    values.push_back(std::move(*tensor_ref("pitch", {1, 1}, in.timed_durations)));
    values.push_back(std::move(*tensor_ref("pitch", {1, 1}, in.score_f0)));
    values.push_back(std::move(*tensor_ref("pitch", {1, 1}, in.score_durations)));
    values.push_back(std::move(*tensor_ref("pitch", {1, 1}, in.ordinals)));
    values.push_back(std::move(*tensor_ref("pitch", {1, 2}, in.alignment)));
    for (const Value& value : values) {
        raw.push_back(value.get());
    }
    const auto outputs = run_session("pitch", p.get(), names, raw);
    ASSERT_TRUE(outputs) << outputs.error().message();
    // The stage in the message comes from the caller, not from the session that ran: these are
    // pitch outputs, yet the text says timing. The failed lookup leaves the outputs usable for the
    // next one.
    const auto missing = extract_finite("timing", *outputs, "gluon");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "timing output shape mismatch: expected output `gluon`, got missing");
    const auto photon = extract_finite("pitch", *outputs, "photon");
    ASSERT_TRUE(photon);
    EXPECT_EQ(photon->dims, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(photon->values, (std::vector<float>{440.0f, 440.0f}));

    const std::size_t same[] = {1, 7, 100};
    const std::int64_t actual[] = {1, 7, 100};
    EXPECT_TRUE(require_actual_shape("melspec", actual, same));
    // Dropping the leading 1 keeps the product at 700, so a comparison of element counts would
    // miss this.
    EXPECT_EQ(require_actual_shape("melspec", std::span(actual).subspan(1), same).error().message(),
              "melspec output shape mismatch: expected [1, 7, 100], got [7, 100]");
    // Expected dimensions are unsigned and actual ones signed. The largest size_t has no int64
    // counterpart, and it is refused as an overflow instead of wrapping to a negative dimension.
    const std::size_t huge[] = {std::numeric_limits<std::size_t>::max()};
    EXPECT_EQ(require_actual_shape("melspec", std::span(actual).subspan(0, 1), huge).error().message(),
              "arithmetic overflow while convert expected tensor dimension");
}

// The one-note label through every stage: t.bin moves the A4's start 0.1 s
// earlier, p.bin gives 440 Hz on its frames and 0 on the pauses, s.bin its
// linear mel, and v.bin a 440 Hz tone that starts with the note.
TEST_F(PhraseRunners, OneNoteLabelAnalyticOutputs) {
    auto score = engine::score::Score::from_lab_file(engine::onnx::kit::data_dir() / "labels/a4.lab");
    ASSERT_TRUE(score) << score.error().message();
    const std::vector<engine::score::Label>& labels = score->labels();

    const auto timing_in = timing_inputs(labels, 48, 84);
    ASSERT_TRUE(timing_in);
    EXPECT_EQ(timing_in->phoneme_ids, (std::vector<std::int64_t>{26, 1, 26})); // pau, a, pau
    EXPECT_EQ(timing_in->score_f0, (std::vector<float>{0.0f, 440.0f, 0.0f}));
    const auto timing = ModelSet::run_timing(voice("t.bin").get(), *timing_in);
    ASSERT_TRUE(timing);
    // The offsets are -0.1 times the durations of 0.2, 1.0 and 0.2 s. They are written as float
    // products so that they round as the model's own and can be compared exactly.
    EXPECT_EQ(*timing, (std::vector<float>{0.2f * -0.1f, 1.0f * -0.1f, 0.2f * -0.1f}));

    const auto geometry = engine::score::frame_geometry(labels);
    ASSERT_TRUE(geometry);
    // The labels last 0.2 + 1.0 + 0.2 = 1.4 s. A frame is 480 samples at 48000 per second, or 0.01
    // s, which makes 140 frames.
    ASSERT_EQ(geometry->frames, 140u);
    // The score's labels also stand in as the timed ones, so the offsets predicted above aren't
    // applied. That is why the note still starts at frame 20 below.
    const auto in = acoustic_inputs(labels, labels, 140, 48, 84);
    ASSERT_TRUE(in) << in.error().message();
    const auto pf = in->validate();
    ASSERT_TRUE(pf);
    EXPECT_EQ(*pf, (std::pair<std::size_t, std::size_t>{3, 140}));

    const auto f0 = ModelSet::run_pitch(variant("p_no_random.bin").get(), *in, 3, 140);
    ASSERT_TRUE(f0) << f0.error().message();
    for (std::size_t f = 0; f < 140; ++f) {
        ASSERT_EQ((*f0)[f], f >= 20 && f < 120 ? 440.0f : 0.0f) << "frame " << f;
    }
    const auto mel = ModelSet::run_melspec_session(voice("s.bin").get(), *in, 3, 140, *f0);
    ASSERT_TRUE(mel) << mel.error().message();
    ASSERT_EQ(mel->size(), 14000u);
    // Frame 50 lies within the note, and the mel line is F0 * bin / 100000 - 5 + 0.01 * bin. Bin
    // 99 at 440 Hz gives 0.4356 - 5 + 0.99 = -3.5744.
    EXPECT_NEAR((*mel)[50 * 100 + 99], 440.0f * 99 / 100000.0f - 5.0f + 0.99f, 1e-5f);
    EXPECT_NEAR((*mel)[0], -5.0f, 1e-6f);

    const auto wave = ModelSet::run_vocoder(voice("v.bin").get(), 140, *mel, *f0);
    ASSERT_TRUE(wave) << wave.error().message();
    ASSERT_EQ(wave->size(), 140u * 480u);
    EXPECT_EQ((*wave)[20 * 480 - 1], 0.0f); // silence before the note
    // m counts samples from the start of the note at 20 * 480 = 9600, where the phase is 0. At m =
    // 25 the phase is about 1.44 rad and the sample about 0.297. The late values would show a
    // phase that drifts or restarts between frames; all of them lie within the note's 48000
    // samples.
    for (const std::size_t m : {0u, 1u, 25u, 1000u, 31337u}) {
        const double expected =
            0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(m) / 48000.0);
        EXPECT_NEAR((*wave)[20 * 480 + m], expected, 1e-4) << m;
    }
}

// validate() works on plain vectors, so this needs neither the fixture nor a runtime. Three texts
// stand for three checks, and the last row fixes the order of two of them: bad conditioning is
// reported ahead of a bad alignment.
TEST(PhraseTensors, AcousticValidation) {
    const std::string conditioning =
        "invalid timing: phoneme conditioning contains invalid IDs, ordinals, F0, or durations";
    const std::string durations = "invalid timing: acoustic input durations or alignment are invalid";
    const std::string sizes =
        "invalid timing: acoustic inputs require matching nonempty phoneme and frame arrays";
    const struct {
        const char* name;
        void (*change)(AcousticInputs&);
        std::string expected;
    } cases[] = {
        {"valid", [](AcousticInputs&) {}, "ok"},
        {"F0 -0.0", [](AcousticInputs& in) { in.score_f0[0] = -0.0f; }, "ok"},
        {"ordinal 7", [](AcousticInputs& in) { in.ordinals[0] = 7; }, "ok"},
        {"no frames", [](AcousticInputs& in) { in.alignment.clear(); }, sizes},
        {"one F0 short", [](AcousticInputs& in) { in.score_f0.pop_back(); }, sizes},
        {"F0 -1", [](AcousticInputs& in) { in.score_f0[1] = -1.0f; }, conditioning},
        {"F0 NaN", [](AcousticInputs& in) { in.score_f0[1] = std::numeric_limits<float>::quiet_NaN(); },
         conditioning},
        {"ordinal 8", [](AcousticInputs& in) { in.ordinals[0] = 8; }, conditioning},
        {"id 0", [](AcousticInputs& in) { in.phoneme_ids[0] = 0; }, conditioning},
        {"id 41", [](AcousticInputs& in) { in.phoneme_ids[0] = 41; }, conditioning},
        {"score duration 0", [](AcousticInputs& in) { in.score_durations[0] = 0.0f; }, conditioning},
        {"timed duration 0", [](AcousticInputs& in) { in.timed_durations[0] = 0.0f; }, durations},
        {"alignment 0", [](AcousticInputs& in) { in.alignment[0] = 0; }, durations},
        {"alignment P + 1", [](AcousticInputs& in) { in.alignment[2] = 3; }, durations},
        {"bad id and bad alignment: the id decides",
         [](AcousticInputs& in) {
             in.phoneme_ids[0] = 0;
             in.alignment[0] = 0;
         },
         conditioning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two phones over three frames, so the valid phone numbers are 1 and 2. The rows that put
        // 0 or 3 into the alignment are just outside on either side.
        AcousticInputs in = acoustic({440.0f, 220.0f}, {1, 2, 2});
        c.change(in);
        const auto checked = in.validate();
        EXPECT_EQ(checked ? "ok" : checked.error().message(), c.expected);
    }
}

TEST(PhraseTensors, AcousticInputsFromLabels) {
    auto score =
        engine::score::Score::from_lab_file(engine::onnx::kit::data_dir() / "labels/two_phrases.lab");
    ASSERT_TRUE(score);
    const std::span<const engine::score::Label> labels = score->labels();
    const auto five_four = acoustic_inputs(labels, labels.first(4), 170, 48, 84);
    EXPECT_EQ(five_four.error().message(),
              "invalid timing: score and timed phrase labels have different lengths");
    // Two empty lists agree in length, so they get past the first check and fail because there is
    // no duration to align.
    EXPECT_EQ(acoustic_inputs({}, {}, 1, 48, 84).error().message(),
              "invalid timing: frame alignment requires positive finite durations");
    EXPECT_EQ(acoustic_inputs(labels, labels, 0, 48, 84).error().message(),
              "invalid timing: labels produce no acoustic frames");
    // E5 (76) lies inside 48..84; a range topping at 69 gives it A4's F0.
    const auto narrow = acoustic_inputs(labels, labels, 170, 48, 69);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->score_f0, (std::vector<float>{0.0f, 440.0f, 0.0f, 440.0f, 0.0f}));
    // Key 76 is seven semitones above A4: 440 * 2^(7/12) = 659.2551. With the top key at 69, the
    // same label got 440 above, so a key past the range is held at its edge and not moved by
    // octaves.
    EXPECT_FLOAT_EQ(acoustic_inputs(labels, labels, 170, 48, 84)->score_f0[3], 659.2551f);
    EXPECT_EQ(narrow->alignment.size(), 170u);
    // The opening pause covers frames 0..19 as phone 1 and the sung label starts at frame 20 as
    // phone 2. The last frame belongs to the fifth and last label, so no frame is left without a
    // phone.
    EXPECT_EQ(narrow->alignment[19], 1);
    EXPECT_EQ(narrow->alignment[20], 2);
    EXPECT_EQ(narrow->alignment[169], 5);
}

} // namespace
