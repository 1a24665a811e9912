// The full-track F0 on the tiny voice: p.bin phrase by phrase (its F0 is the
// note's plus a little noise), the target-frame mode, and the post-pitch chain
// over the prediction, with the chain's log events read back from a child.
#include "engine/onnx/tests/ort_run.h"

#include "engine/onnx/pitch_track.h"
#include "engine/onnx/session.h"
#include "logging/process_logging.h"

#include "base/json_reader.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

namespace {

using studio_protocol::InferenceProvider;

using namespace engine::onnx;
namespace fs = std::filesystem;

using engine::onnx::kit::label_score;

// A failed load is recorded and a default range returned, so the calling test goes on to its own
// checks.
SingerRange kit_range() {
    auto range = load_singer_range(engine::onnx::kit::voice_dir());
    EXPECT_TRUE(range) << range.error().message();
    return range.value_or(SingerRange{});
}

// The caller may get different value types, but only the error text matters, so one template
// serves them all. A success reads "ok" and its value is dropped.
template <typename T> std::string error_text(const std::expected<T, engine::Error>& result) {
    return result ? "ok" : result.error().message();
}

// Every test gets its own session of p.bin, the noisy model, which is why sung frames are compared
// with a tolerance. An ASSERT that fails in SetUp keeps the test body from running, so pitch_ is
// loaded whenever a body uses it.
class PitchTrack : public ::testing::Test {
protected:
    void SetUp() override {
        engine::onnx::kit::init_runtime();
        auto loaded = load_session_with_options("pitch", engine::onnx::kit::voice_dir() / "p.bin", 1,
                                                InferenceProvider::Cpu, std::nullopt);
        ASSERT_TRUE(loaded) << loaded.error().message();
        pitch_ = std::move(*loaded);
    }
    Session pitch_;
};

// two_phrases.lab: A4 sung over frames 20..70, E5 over 100..150, 170 frames.
TEST_F(PitchTrack, RunsSungPhrasesAndOnlyTheTargetsOne) {
    const engine::score::Score score = label_score("two_phrases.lab");
    // With no target both phrases run. Otherwise only the phrase that contains the frame does: 20
    // and 69 are the first and last frames of the A4, and 120 lies inside the E5.
    const struct {
        std::optional<std::size_t> target;
        bool first_runs;
        bool second_runs;
    } cases[] = {{std::nullopt, true, true}, {20, true, false}, {69, true, false}, {120, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target ? std::to_string(*c.target) : "whole track");
        const auto track = infer_pitch_track(pitch_.get(), kit_range(), score, score, c.target);
        ASSERT_TRUE(track) << track.error().message();
        // The track keeps its full length in target mode too, so frame numbers mean the same in
        // both modes.
        ASSERT_EQ(track->size(), 170u);
        for (std::size_t frame = 0; frame < track->size(); ++frame) {
            const float value = (*track)[frame];
            if (frame >= 20 && frame < 70 && c.first_runs) {
                EXPECT_NEAR(value, 440.0f, 3.0f) << frame;
            } else if (frame >= 100 && frame < 150 && c.second_runs) {
                EXPECT_NEAR(value, 659.255f, 3.0f) << frame;
            } else {
                // Exact zero, with no tolerance: these frames belong to pauses or to a phrase that
                // wasn't run, so no model noise reaches them.
                EXPECT_EQ(value, 0.0f) << frame;
            }
        }
    }
}

TEST_F(PitchTrack, PausesOnlyScoreGivesSilenceAndUnchangedSelection) {
    const engine::score::Score score = label_score("pauses.lab");
    const auto track = infer_pitch_track(pitch_.get(), kit_range(), score, score, std::nullopt);
    ASSERT_TRUE(track) << track.error().message();
    EXPECT_EQ(*track, std::vector<float>(50, 0.0f));
    // A value that no pause would get by itself. The selection returns it as it is, so it doesn't
    // silence pauses; the zeros above come from the driver that made the track.
    const std::vector<float> predicted(50, 123.5f);
    const auto selected = select_f0_with_hooks(score, score, predicted, kit_range(), {}, nullptr);
    ASSERT_TRUE(selected) << selected.error().message();
    EXPECT_EQ(*selected, predicted);
}

TEST_F(PitchTrack, Refusals) {
    const engine::score::Score two = label_score("two_phrases.lab");
    const engine::score::Score pauses = label_score("pauses.lab");
    // One frame fewer than the 170 of the score, the smallest shortage there can be.
    const std::vector<float> short_f0(169, 440.0f);
    const std::vector<float> full_f0(170, 440.0f);
    const engine::hooks::PostPitchSettings out_of_range{.vietnamese_tone_weight = 1.5f};
    const engine::hooks::PitchExpressionPlan authored{engine::hooks::PitchExpressionPlan::Authored{}};

    const std::string different = "invalid timing: score and timed acoustic labels have different lengths";
    EXPECT_EQ(error_text(infer_pitch_track(pitch_.get(), kit_range(), pauses, two, std::nullopt)), different);
    // Frame 150 exists in the 170-frame track but is the first of the closing pause, in no sung
    // phrase. It is refused with the same text as 5000, which is past the end.
    EXPECT_EQ(error_text(infer_pitch_track(pitch_.get(), kit_range(), two, two, 150)),
              "invalid timing: acoustic frame 150 lies outside the full track");
    EXPECT_EQ(error_text(infer_pitch_track(pitch_.get(), kit_range(), two, two, 5000)),
              "invalid timing: acoustic frame 5000 lies outside the full track");
    EXPECT_EQ(error_text(select_f0_with_hooks(pauses, two, full_f0, kit_range(), {}, nullptr)), different);
    EXPECT_EQ(error_text(select_f0_with_hooks(two, two, short_f0, kit_range(), {}, nullptr)),
              "invalid timing: predicted F0 has 169 frames; expected 170");
    // The chain's own refusals come back unchanged: a weight out of range,
    // and an authored plan on a score of plain labels, which has no notes.
    EXPECT_EQ(error_text(select_f0_with_hooks(two, two, full_f0, kit_range(), out_of_range, nullptr)),
              "invalid timing: Vietnamese tone weight must be between 0 and 1");
    // For the plan only the error type is checked, not its wording.
    const auto plan = select_f0_with_hooks(two, two, full_f0, kit_range(), {}, &authored);
    ASSERT_FALSE(plan);
    EXPECT_TRUE(std::holds_alternative<engine::Error::InvalidTiming>(plan.error().value))
        << plan.error().message();
}

// An empty chain leaves every bit of the prediction, NaN payloads and
// negative zeros included.
TEST_F(PitchTrack, EmptyChainKeepsTheF0BitForBit) {
    const engine::score::Score two = label_score("two_phrases.lab");
    // Every frame gets its own value, so a shifted or repeated frame would show. The negative zero
    // and the NaN are put at frames 30 and 40, inside the first sung phrase, where a step would do
    // its work.
    std::vector<float> predicted(170);
    for (std::size_t i = 0; i < predicted.size(); ++i) {
        predicted[i] = 100.0f + static_cast<float>(i) * 3.37f;
    }
    predicted[30] = -0.0f;
    std::uint32_t payload = 0x7fc01234u;
    // Copied as bytes, so the exact bit pattern lands in the float.
    std::memcpy(&predicted[40], &payload, sizeof payload);
    // These settings aren't empty, yet they give no step: the influence amount has no policy
    // beside it, and the plugin layer is listed with false.
    const engine::hooks::PostPitchSettings settings{.pitch_influence_amount =
                                                        0.7f, // no policy: no influence step
                                                    .plugin_layers = {{{"some.package", false}}}};
    const auto selected = select_f0_with_hooks(two, two, predicted, kit_range(), settings, nullptr);
    ASSERT_TRUE(selected) << selected.error().message();
    ASSERT_EQ(selected->size(), predicted.size());
    // Bytes are compared because float equality fails both ways here: NaN never equals itself, and
    // -0.0 equals 0.0.
    EXPECT_EQ(std::memcmp(selected->data(), predicted.data(), predicted.size() * sizeof(float)), 0);
}

TEST_F(PitchTrack, ApplyPitchHooksReadsTheBundleAndTheOptions) {
    const engine::score::Score two = label_score("two_phrases.lab");
    const std::vector<float> predicted(170, 300.0f);
    LoadOptions options;
    // Default options give no chain, so the prediction comes back unchanged.
    const auto plain = apply_pitch_hooks(engine::onnx::kit::voice_dir(), options, two, two, predicted);
    ASSERT_TRUE(plain) << plain.error().message();
    EXPECT_EQ(*plain, predicted);

    options.post_pitch.pitch_expression = "{ not json";
    EXPECT_NE(error_text(apply_pitch_hooks(engine::onnx::kit::voice_dir(), options, two, two, predicted)),
              "ok");
    // Taken out again, so that the next refusal can only come from the directory. That one holds
    // labels and no voice, and the error is about the singer's metadata.
    options.post_pitch.pitch_expression.reset();
    const auto missing =
        apply_pitch_hooks(engine::onnx::kit::data_dir() / "labels", options, two, two, predicted);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(std::holds_alternative<engine::Error::SingerMetadata>(missing.error().value))
        << missing.error().message();
}

// --- Chain logs, written by a child process --------------------------------

constexpr const char* kChildVariable = "VELMORA_PITCH_TRACK_TEST_CHILD_DIR";

// Makes the log lines that the parent test reads, and returns 0 only if every step worked. The
// order of the calls is the order the parent expects: three events for each of two phrases from
// the tone step, two empty chains, one dump called directly and two from the driver. Moving or
// adding a call means changing that list and the indexes used with it.
int child_selections(const char* data_dir) {
    if (!logging::init_process_logging("quillstone", data_dir, true)) {
        return 1;
    }
    auto two =
        engine::score::Score::from_lab_file(engine::onnx::kit::data_dir() / "labels" / "two_phrases.lab");
    if (!two) {
        return 1;
    }
    const std::vector<float> predicted(170, 300.0f);
    // Written out here because kit_range() reports through gtest, which hasn't been started when
    // the child runs.
    const SingerRange range{48, 84};
    // The tone step runs on both sung phrases.
    if (!select_f0_with_hooks(*two, *two, predicted, range, {.vietnamese_tone_weight = 1.0f}, nullptr)) {
        return 1;
    }
    // A policy with the influence hook off: no step.
    if (!select_f0_with_hooks(*two, *two, predicted, range,
                              {.pitch_influence_policy = language_protocol::PitchInfluencePolicy{}},
                              nullptr)) {
        return 1;
    }
    // The dump before p.bin, with rows of a structured score and without.
    const std::vector<engine::score::Label> labels = two->labels();
    // One row fewer than there are labels, to show where the dump stops. The second id contains a
    // quote and has two notes, so the quoting of the text is tested as well.
    const std::vector<engine::score::AcousticRow> rows = {
        {.source_phone_id = "p0"}, {.source_phone_id = "p\"1", .note_ids = {"n1", "n2"}}};
    std::vector<engine::score::Label> timed_labels(labels.begin(), labels.begin() + 3);
    // Label times count 10,000,000 to the second, so the start moves from 0.2 s to 0.15 s. The
    // dump can then be seen to print the timed labels and not those of the score.
    timed_labels[1].start = 1'500'000;
    debug_pre_pitch_acoustic_input(7, 60, std::span(labels).first(3), timed_labels, rows);
    // The driver's own dump, once per run phrase.
    const auto resolved = resolve_runtime(engine::onnx::kit::ort_library(), InferenceProvider::Cpu);
    if (!resolved || !initialize_runtime(resolved->path)) {
        return 1;
    }
    auto pitch = load_session_with_options("pitch", engine::onnx::kit::voice_dir() / "p.bin", 1,
                                           InferenceProvider::Cpu, std::nullopt);
    return pitch && infer_pitch_track(pitch->get(), range, *two, *two, std::nullopt) ? 0 : 1;
}

// Runs during static initialisation, before main. The parent test starts this same program with
// the variable set; the child then does its work here and exits before gtest begins. In a normal
// run the variable is unset and nothing happens. Objects in other source files that are
// initialised dynamically may not be ready at this point, so the child's work must not lean on
// them.
const int kChildRun = [] {
    const char* dir = std::getenv(kChildVariable);
    if (dir == nullptr || *dir == '\0') {
        return 0;
    }
    const int status = child_selections(dir);
    // _Exit runs no destructors and no exit handlers and need not flush the C streams, so buffered
    // output is written out first. Otherwise log lines could be lost before the parent reads them.
    std::fflush(nullptr);
    std::_Exit(status);
}();

TEST(PitchTrackLogging, SummaryDetailAndEmptyChainEvents) {
    const test_support::TempDir scratch("velmora-pitch-track-log");
    test_support::RunOptions options;
    // The first variable turns the new process into the child, and the second lets debug events of
    // the onnx target through, which the empty-chain and pre-pitch checks need.
    options.extra_env = {std::string(kChildVariable) + "=" + (scratch.path() / "data").string(),
                         "VELMORA_LOG=quillstone::onnx=debug,quillstone::hooks=info"};
    const test_support::RunResult child = test_support::run({test_support::this_program()}, options);
    ASSERT_EQ(child.status, 0) << child.err;

    std::vector<std::string> messages;
    // Holds the fields of the onnx events alone. Its indexes therefore run behind those of
    // messages, which also counts the hooks events.
    std::vector<nlohmann::json> onnx_fields;
    std::istringstream in(child.err);
    for (std::string text; std::getline(in, text);) {
        // Every line of the child's error output must be JSON, also those that are skipped below.
        // Other events are passed over by target and by how their message starts, so unrelated
        // logging doesn't break the test.
        auto value = base::parse_json_text(text);
        ASSERT_TRUE(value) << "not JSON: " << text;
        const nlohmann::json& v = value->value;
        const std::string target = v.value("target", "");
        const std::string message = v.at("fields").value("message", "");
        if ((target != "quillstone::onnx" && target != "quillstone::hooks") ||
            !(message.starts_with("post-pitch") || message.starts_with("plugin") ||
              message.starts_with("pre-pitch"))) {
            continue;
        }
        messages.push_back(target + " " + v.at("level").get<std::string>() + " " +
                           v.at("fields").at("message").get<std::string>());
        if (target == "quillstone::onnx") {
            onnx_fields.push_back(v.at("fields"));
        }
    }
    const std::vector<std::string> expected = {
        "quillstone::hooks INFO plugin -> host postPitch result",
        "quillstone::onnx INFO post-pitch select summary",
        "quillstone::onnx INFO post-pitch step detail",
        "quillstone::hooks INFO plugin -> host postPitch result",
        "quillstone::onnx INFO post-pitch select summary",
        "quillstone::onnx INFO post-pitch step detail",
        "quillstone::onnx DEBUG post-pitch chain empty (identity select)",
        "quillstone::onnx DEBUG post-pitch chain empty (identity select)",
        "quillstone::onnx DEBUG pre-pitch acoustic input (private rows immediately before p.bin)",
        "quillstone::onnx DEBUG pre-pitch acoustic input (LAB-only; no private authored rows)",
        "quillstone::onnx DEBUG pre-pitch acoustic input (LAB-only; no private authored rows)",
    };
    // An ASSERT, because the checks below pick events by index: 0 to 3 are summary and detail for
    // each phrase, 4 and 5 the empty chains, 6 the direct dump, and 7 and 8 the driver's.
    ASSERT_EQ(messages, expected);

    // Times differ on every run, so only their form is checked: digits, a point and two decimals.
    const std::regex two_decimals(R"(\d+\.\d\d)");
    const nlohmann::json& summary = onnx_fields[0];
    EXPECT_EQ(summary.at("steps"), 1);
    EXPECT_EQ(summary.at("frames"), 50); // the sung frames 20..70
    EXPECT_EQ(summary.at("total_affected_frames"), 0);
    EXPECT_TRUE(std::regex_match(summary.at("elapsed_ms").get<std::string>(), two_decimals)) << summary;
    EXPECT_TRUE(std::regex_match(summary.at("chain").get<std::string>(),
                                 std::regex(R"(vietnamese-tonal\[native\]\(aff=0,\d+\.\dms\))")))
        << summary;
    const nlohmann::json& detail = onnx_fields[1];
    EXPECT_EQ(detail.at("id"), "vietnamese-tonal");
    EXPECT_EQ(detail.at("kind"), "native");
    EXPECT_EQ(detail.at("order"), 30);
    EXPECT_EQ(detail.at("affected_frames"), 0);
    EXPECT_TRUE(detail.contains("name") && detail.contains("version") && detail.contains("configuration"));
    EXPECT_TRUE(std::regex_match(detail.at("elapsed_ms").get<std::string>(), two_decimals)) << detail;
    EXPECT_EQ(onnx_fields[2].at("frames"), 50); // the sung frames 100..150
    EXPECT_EQ(onnx_fields[4].at("frames"), 50);
    EXPECT_EQ(onnx_fields[5].at("frames"), 50);

    // Two rows: as many as the shortest of the three lists.
    const nlohmann::json& rows = onnx_fields[6];
    // The index 7 and the 60 frames are simply the arguments the child gave; the dump doesn't work
    // them out from the labels.
    EXPECT_EQ(rows.at("phrase_index"), 7);
    EXPECT_EQ(rows.at("frames"), 60);
    // Three, as many as the labels, although the child passed only two rows.
    EXPECT_EQ(rows.at("private_rows"), 3);
    EXPECT_EQ(rows.at("midi_sequence"), "[None, Some(69), None]");
    // Two entries, since the second list of rows ends there. The start of 1500000 is the moved
    // one, while the end of 7000000 is the label's own. The quotes around the note ids and the one
    // inside p"1 are escaped once, because the field is itself the text of a list of strings.
    EXPECT_EQ(rows.at("rows"),
              R"(["#0 pau midi=None notes=[] timed=[0,2000000] source=p0", )"
              R"("#1 a midi=Some(69) notes=[\"n1\", \"n2\"] timed=[1500000,7000000] source=p\"1"])");
    // The driver counts sung phrases: A4 over frames 20..70, E5 over 100..150.
    for (std::size_t i : {7u, 8u}) {
        // Events 7 and 8 are phrases 0 and 1. Each has a single label, so both row counts are 1,
        // and the pauses between them take no phrase number.
        const nlohmann::json& plain = onnx_fields[i];
        EXPECT_EQ(plain.at("phrase_index"), i - 7);
        EXPECT_EQ(plain.at("frames"), 50);
        EXPECT_EQ(plain.at("private_rows"), 1);
        EXPECT_EQ(plain.at("timed_rows"), 1);
    }
}

} // namespace
