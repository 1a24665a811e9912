// Stage cache keys and the mix key against b3sum over the exact byte streams
// they stand for, the rules that decide which parts enter a key, and the F0
// artifact checks and selected-F0 key on a real project file.
#include "engine/studio/mix_key.h"
#include "engine/studio/stage_keys.h"
#include "engine/studio/studio_engine.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace engine::studio {
namespace {

using namespace std::string_literals;
using project_store::VocalTrackDefinition;
using studio_protocol::FailureCode;
using studio_protocol::Stage;

// The baseline for the key tests: these values are the "4", "cpu" and "7" in the expected byte
// streams. The runtime id and version are left unset, so they add no parts unless a test fills
// them in.
VocalTrackDefinition definition() {
    VocalTrackDefinition d;
    d.threads = 4;
    d.provider = "cpu";
    d.pitch_seed = 7;
    return d;
}

// Builds the expected hash input independently of hash_parts(). The last part gets its zero byte
// too: {"ab", "c"} gives the five bytes a b 0 c 0, {""} a single zero byte, and an empty list
// nothing at all.
std::string stream(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        out += part;
        out.push_back('\0');
    }
    return out;
}

// Copies the raw bits, so a negative zero or a NaN survives unchanged; three values give 12 bytes.
// The empty case is skipped because data() of an empty vector may be null, which memcpy does not
// allow even for a size of 0.
std::string float_bytes(const std::vector<float>& values) {
    std::string out(values.size() * sizeof(float), '\0');
    if (!values.empty()) {
        std::memcpy(out.data(), values.data(), out.size()); // little-endian on this machine
    }
    return out;
}

TEST(StageKeys, HashPartsPutsAZeroByteAfterEveryPart) {
    // Three of these lists join to the same "abc" and differ only in where the parts end. {"", ""}
    // gives two zero bytes and so must differ from the empty list.
    const std::vector<std::vector<std::string>> lists = {{},          {"timing"}, {"ab", "c"},
                                                         {"a", "bc"}, {"abc"},    {"", ""}};
    for (const auto& parts : lists) {
        // The views borrow from `parts`, which outlives them within this iteration.
        const std::vector<std::string_view> views(parts.begin(), parts.end());
        EXPECT_EQ(hash_parts(views), test_support::b3sum(stream(parts))) << ::testing::PrintToString(parts);
    }
    EXPECT_EQ(hash_parts({}), test_support::b3sum(""));
    EXPECT_NE(hash_parts({"ab", "c"}), hash_parts({"a", "bc"}));
    EXPECT_NE(hash_parts({"abc"}), test_support::b3sum("abc")); // the trailing zero byte is hashed
}

TEST(StageKeys, EachStageKeyIsItsWrittenOutPartList) {
    VocalTrackDefinition d = definition();
    // Both optional runtime parts are set here, so that the streams below show their place: after
    // the provider and any authored-rows part, before the seed and the dependencies.
    d.runtime_id = "ort-cpu";
    d.runtime_version = "1.29.0";
    const std::string_view deps[] = {"E", "F"};
    struct Case {
        Stage stage;
        std::string bytes;
    };
    // The bytes are written out in full instead of going through stream(). The `s` suffix keeps
    // the embedded zero bytes, where a plain C string would end at the first. One literal per part
    // is needed as well: "\0" followed by "4" in a separate literal is a zero byte and the digit,
    // but "\04" in one literal would be a single octal escape. Timing lacks the authored-rows
    // part, and only PredictedF0 carries the seed.
    const Case cases[] = {
        {Stage::Timing, "timing\0"
                        "0.1.0-beta.3\0"
                        "unsplit_engine_rows_v2_exact_frame_ticks\0"
                        "4\0"
                        "cpu\0"
                        "ort-cpu\0"
                        "1.29.0\0"
                        "E\0"
                        "F\0"s},
        {Stage::PredictedF0, "predicted_f0\0"
                             "0.1.0-beta.3\0"
                             "unsplit_engine_rows_v2_exact_frame_ticks\0"
                             "4\0"
                             "cpu\0"
                             "private_authored_note_rows_v7_post_slur_owner_boundary\0"
                             "ort-cpu\0"
                             "1.29.0\0"
                             "7\0"
                             "E\0"
                             "F\0"s},
        {Stage::SelectedF0, "selected_f0\0"
                            "0.1.0-beta.3\0"
                            "unsplit_engine_rows_v2_exact_frame_ticks\0"
                            "4\0"
                            "cpu\0"
                            "private_authored_note_rows_v7_post_slur_owner_boundary\0"
                            "ort-cpu\0"
                            "1.29.0\0"
                            "E\0"
                            "F\0"s},
        {Stage::Mel, "mel\0"
                     "0.1.0-beta.3\0"
                     "unsplit_engine_rows_v2_exact_frame_ticks\0"
                     "4\0"
                     "cpu\0"
                     "private_authored_note_rows_v7_post_slur_owner_boundary\0"
                     "ort-cpu\0"
                     "1.29.0\0"
                     "E\0"
                     "F\0"s},
        {Stage::Stem, "stem\0"
                      "0.1.0-beta.3\0"
                      "unsplit_engine_rows_v2_exact_frame_ticks\0"
                      "4\0"
                      "cpu\0"
                      "private_authored_note_rows_v7_post_slur_owner_boundary\0"
                      "ort-cpu\0"
                      "1.29.0\0"
                      "E\0"
                      "F\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(studio_protocol::name(c.stage));
        // The dependencies enter in the order given, after the parts taken from the definition.
        EXPECT_EQ(stage_key(c.stage, d, deps), test_support::b3sum(c.bytes));
    }
}

// The provider part: the stage's own field when set (even to ""), else the
// general provider; runtime id and version only when set.
TEST(StageKeys, ProviderAndRuntimePartsFollowWhatTheDefinitionSets) {
    struct Case {
        const char* name;
        Stage stage;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit)(VocalTrackDefinition&);
        std::vector<std::string> head; // the parts after the stage name and before the dependencies
    };
    const std::string rows = "unsplit_engine_rows_v2_exact_frame_ticks";
    const std::string authored = "private_authored_note_rows_v7_post_slur_owner_boundary";
    // Each edit starts from a fresh definition(), so a head lists just what that edit changes
    // against "4", "cpu" and seed "7". An own provider set to "" still replaces "cpu" and leaves
    // an empty part, that is, a lone zero byte. An unset runtime field leaves no part at all.
    const Case cases[] = {
        {"timing falls back", Stage::Timing, [](VocalTrackDefinition&) {}, {rows, "4", "cpu"}},
        {"timing own",
         Stage::Timing,
         [](VocalTrackDefinition& d) {
             // The general provider changes too, which shows that it plays no role once the stage
             // has its own.
             d.timing_provider = "cuda";
             d.provider = "rocm";
         },
         {rows, "4", "cuda"}},
        {"timing own empty",
         Stage::Timing,
         [](VocalTrackDefinition& d) { d.timing_provider = ""; },
         {rows, "4", ""}},
        {"pitch own",
         Stage::PredictedF0,
         [](VocalTrackDefinition& d) { d.pitch_provider = "openvino_cpu"; },
         {rows, "4", "openvino_cpu", authored, "7"}},
        {"mel ignores pitch",
         Stage::Mel,
         [](VocalTrackDefinition& d) { d.pitch_provider = "cuda"; },
         {rows, "4", "cpu", authored}},
        {"mel own",
         Stage::Mel,
         [](VocalTrackDefinition& d) { d.melspec_provider = "migraphx"; },
         {rows, "4", "migraphx", authored}},
        {"stem own",
         Stage::Stem,
         [](VocalTrackDefinition& d) { d.vocoder_provider = "openvino_npu"; },
         {rows, "4", "openvino_npu", authored}},
        {"runtime id only",
         Stage::Timing,
         [](VocalTrackDefinition& d) { d.runtime_id = "ort"; },
         {rows, "4", "cpu", "ort"}},
        {"runtime version only",
         Stage::Mel,
         [](VocalTrackDefinition& d) { d.runtime_version = "1.24.1"; },
         {rows, "4", "cpu", authored, "1.24.1"}},
        {"zero threads", Stage::Timing, [](VocalTrackDefinition& d) { d.threads = 0; }, {rows, "0", "cpu"}},
    };
    const std::string_view deps[] = {"K"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VocalTrackDefinition d = definition();
        c.edit(d);
        // The names are spelled out so that the expected key does not depend on the protocol's own
        // naming function. The last branch stands for Stem: SelectedF0 has no row in the table and
        // would be misnamed here.
        const std::string name = c.stage == Stage::Timing        ? "timing"
                                 : c.stage == Stage::PredictedF0 ? "predicted_f0"
                                 : c.stage == Stage::Mel         ? "mel"
                                                                 : "stem";
        // For "runtime id only" the parts become timing, 0.1.0-beta.3, the rows tag, 4, cpu, ort,
        // K.
        std::vector<std::string> parts = {name, "0.1.0-beta.3"};
        parts.insert(parts.end(), c.head.begin(), c.head.end());
        parts.push_back("K");
        EXPECT_EQ(stage_key(c.stage, d, deps), test_support::b3sum(stream(parts)));
    }
}

// The source keys of one track in pipeline order: timing, predicted F0, selected F0, mel and stem.
struct Chain {
    std::string k, p, s, m, t;
};

// The calls must run in this order, since the selected key needs `p`, the mel key needs `s`, and
// the stem key needs both `s` and `m`. The predicted key is passed twice to the selection: its
// second place is for the predicted artifact's id, and the key itself fills it while no artifact
// is stored. value() throws if the selection key can't be made, which fails the calling test.
Chain chain(const VocalTrackDefinition& d, std::string_view fingerprint) {
    Chain c;
    c.k = timing_source_key(d, fingerprint);
    c.p = predicted_f0_source_key(d, fingerprint);
    c.s = selected_f0_source_key(d, c.p, c.p).value();
    c.m = mel_source_key(d, fingerprint, c.s);
    c.t = stem_source_key(d, fingerprint, c.s, c.m);
    return c;
}

TEST(StageKeys, TheChainLinksEachKeyToTheOnesBeforeIt) {
    const VocalTrackDefinition d = definition();
    // A named string, because the dependency list below holds only a view of it.
    const std::string e = d.engine_score_cache_key();
    const Chain c = chain(d, "FP");
    const std::string_view k_deps[] = {e, "FP"};
    EXPECT_EQ(c.k, stage_key(Stage::Timing, d, k_deps));
    const std::string_view p_deps[] = {c.k, "FP"};
    EXPECT_EQ(c.p, stage_key(Stage::PredictedF0, d, p_deps));
    // Settings-derived selection: the default definition has no post-pitch
    // step, so the chain's key is the empty last part.
    EXPECT_EQ(c.s, test_support::b3sum(stream(
                       {"selected_f0", "0.1.0-beta.3", "pitch_selection_v6_no_authored_f0", c.p, c.p, ""})));
    // mel_source_key() is not given the timing key, yet its result depends on it: it derives that
    // key from the definition and the fingerprint. The predicted key is no direct dependency and
    // acts only through the selected one.
    const std::string_view m_deps[] = {c.k, c.s, "FP"};
    EXPECT_EQ(c.m, stage_key(Stage::Mel, d, m_deps));
    // The stem depends on timing, selection, mel and voice, in this order; swapping two of them
    // would give another key.
    const std::string_view t_deps[] = {c.k, c.s, c.m, "FP"};
    EXPECT_EQ(c.t, stage_key(Stage::Stem, d, t_deps));
}

TEST(StageKeys, ASettingChangesExactlyTheKeysThatDependOnIt) {
    const Chain base = chain(definition(), "FP");

    VocalTrackDefinition reseeded = definition();
    // The seed is a part of the predicted F0 key alone. Timing comes before it and stays the same,
    // while selection, mel and stem change because each takes in a key that has changed.
    reseeded.pitch_seed = 8;
    const Chain seed = chain(reseeded, "FP");
    EXPECT_EQ(seed.k, base.k);
    EXPECT_NE(seed.p, base.p);
    EXPECT_NE(seed.s, base.s);
    EXPECT_NE(seed.m, base.m);
    EXPECT_NE(seed.t, base.t);

    VocalTrackDefinition threaded = definition();
    // The thread count is a part of the timing key already, so a change reaches the later stages
    // both directly and through their dependencies.
    threaded.threads = 8;
    const Chain threads = chain(threaded, "FP");
    EXPECT_NE(threads.k, base.k);
    EXPECT_NE(threads.p, base.p);
    EXPECT_NE(threads.m, base.m);
    EXPECT_NE(threads.t, base.t);

    // The fingerprint enters at the timing stage and again at the stem, so the two ends of the
    // chain are compared.
    const Chain voice = chain(definition(), "another voice");
    EXPECT_NE(voice.k, base.k);
    EXPECT_NE(voice.t, base.t);
}

TEST(StageKeys, FloatValuesKeyHashesTheExactBitsAfterItsPrefix) {
    // The prefix is 11 letters and a zero byte, and the floats follow with no separators: {220, 0,
    // 440.5} hashes 12 + 12 = 24 bytes, the empty list just the 12 of the prefix. The denormal
    // would turn into zero if the values were flushed on the way.
    const std::vector<std::vector<float>> cases = {
        {}, {0.0f}, {-0.0f}, {220.0f, 0.0f, 440.5f}, {std::numeric_limits<float>::denorm_min()}};
    for (const auto& values : cases) {
        EXPECT_EQ(f32_values_key(values), test_support::b3sum("selected_f0\0"s + float_bytes(values)));
    }
    // The two zeros compare equal as floats but differ in the sign bit, so they must give
    // different keys.
    EXPECT_NE(f32_values_key(std::vector<float>{0.0f}), f32_values_key(std::vector<float>{-0.0f}));
    EXPECT_NE(f32_values_key(std::vector<float>{}), f32_values_key(std::vector<float>{0.0f}));
}

TEST(StageKeys, ParentsTextListsTheIdsQuoted) {
    // The text is compared exactly: no spaces, commas between the ids but not after the last, and
    // a comma after the version field.
    EXPECT_EQ(parents_ron(std::vector<std::string>{}), "(parents:[],engine_version:\"0.1.0-beta.3\",)");
    EXPECT_EQ(parents_ron(std::vector<std::string>{"a"}),
              "(parents:[\"a\"],engine_version:\"0.1.0-beta.3\",)");
    EXPECT_EQ(parents_ron(std::vector<std::string>{"a", "b"}),
              "(parents:[\"a\",\"b\"],engine_version:\"0.1.0-beta.3\",)");
}

// ---- F0 artifacts on a real project file -----------------------------------

class F0Artifacts : public ::testing::Test {
protected:
    // Opening the store creates or opens the project inside the temporary directory; a failure
    // makes value() throw, and the test fails before its body runs.
    F0Artifacts() : engine_(project_store::ProjectStore::open(dir_ / "song.velmora").value()) {}

    std::string put(std::string_view track, std::string_view stage, std::string_view key,
                    const std::vector<float>& values) {
        // One dimension holding the number of values, which is the frame count the length check
        // later compares.
        const std::uint64_t shape[] = {values.size()};
        return engine_.store()
            .put_f32_cache(track, stage, key, "quillstone", false, "()", shape, values)
            .value()
            .artifact_id;
    }

    // A float array the store's writer refuses (a NaN), compressed by the zstd
    // tool as another writer of the project file could have stored it.
    std::string put_foreign(std::string_view track, std::string_view stage, std::string_view key,
                            const std::vector<float>& values) {
        test_support::require_tool("zstd");
        test_support::RunOptions input;
        input.input = float_bytes(values);
        // Compresses standard input to standard output, so no file is left behind. Failure is an
        // EXPECT because this function returns a string.
        auto compressed = test_support::run({"zstd", "-q", "-c"}, input);
        EXPECT_EQ(compressed.status, 0) << compressed.err;
        // A view into `compressed.out`, which has to stay alive until put_cache() has returned.
        const std::span payload(reinterpret_cast<const std::uint8_t*>(compressed.out.data()),
                                compressed.out.size());
        // put_cache() takes a payload that is already encoded and trusts the codec named beside
        // it, so the NaN is not noticed until the artifact is read back as floats.
        return engine_.store()
            .put_cache({.track_id = track,
                        .stage = stage,
                        .cache_key = key,
                        .origin = "velmora_guest_fx",
                        .codec = "f32le+zstd",
                        .provenance_ron = "()",
                        .payload = payload})
            .value()
            .artifact_id;
    }

    // The order of these two members matters: the directory must exist before the engine opens a
    // project in it, and as members are destroyed in reverse, the engine goes before the directory
    // is removed.
    test_support::TempDir dir_;
    StudioEngine engine_;
};

TEST_F(F0Artifacts, CompleteF0ArtifactChecksTrackStageLengthAndValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The artifacts differ from this one in a single respect each, apart from their keys and
    // values: track, stage, a NaN, or the codec. That way a refusal below can be put down to one
    // check.
    const std::string good = put("voice-1", "selected_f0", "k1", {220.0f, 0.0f, -3.0f});
    const std::string other_track = put("voice-2", "selected_f0", "k2", {1.0f, 2.0f, 3.0f});
    const std::string predicted = put("voice-1", "predicted_f0", "k3", {1.0f, 2.0f, 3.0f});
    const std::string with_nan = put_foreign("voice-1", "selected_f0", "k4", {1.0f, nan, 3.0f});
    // Its track and stage are right, so the request passes the ownership check and fails on the
    // codec.
    const std::string text = engine_.store()
                                 .put_cache({.track_id = "voice-1",
                                             .stage = "selected_f0",
                                             .cache_key = "k5",
                                             .origin = "quillstone",
                                             .codec = "json",
                                             .provenance_ron = "()",
                                             .payload = {}})
                                 .value()
                                 .artifact_id;

    auto values = engine_.complete_f0_artifact("voice-1", good, Stage::SelectedF0, 3);
    ASSERT_TRUE(values) << values.error().message;
    EXPECT_EQ(*values, (std::vector<float>{220.0f, 0.0f, -3.0f})); // unvoiced and negative values pass
    // The same call accepts a predicted artifact when it is asked for under its own stage.
    EXPECT_TRUE(engine_.complete_f0_artifact("voice-1", predicted, Stage::PredictedF0, 3));

    struct Case {
        const char* name;
        std::string id;
        Stage stage;
        std::size_t frames;
        FailureCode code;
        std::string message;
    };
    // The requests are made for voice-1 throughout. "one frame short" asks for 4 frames of an
    // artifact that holds 3. An unknown id is the one case with the code MissingArtifact; the
    // others count as an invalid project.
    const Case cases[] = {
        {"other track", other_track, Stage::SelectedF0, 3, FailureCode::InvalidProject,
         "F0 artifact `" + other_track + "` does not belong to voice-1/selected_f0"},
        {"other stage", predicted, Stage::SelectedF0, 3, FailureCode::InvalidProject,
         "F0 artifact `" + predicted + "` does not belong to voice-1/selected_f0"},
        {"selected as predicted", good, Stage::PredictedF0, 3, FailureCode::InvalidProject,
         "F0 artifact `" + good + "` does not belong to voice-1/predicted_f0"},
        {"one frame short", good, Stage::SelectedF0, 4, FailureCode::InvalidProject,
         "F0 artifact `" + good + "` has 3 frames; expected complete track of 4"},
        // The store's decoder refuses a NaN before the stage's own check.
        {"NaN", with_nan, Stage::SelectedF0, 3, FailureCode::InvalidProject,
         "corrupt array artifact `" + with_nan + "`: decoded array contains non-finite f32"},
        {"unknown id", "feed", Stage::SelectedF0, 3, FailureCode::MissingArtifact,
         "artifact not found: artifact `feed`"},
        {"not a float array", text, Stage::SelectedF0, 3, FailureCode::InvalidProject,
         "corrupt array artifact `" + text + "`: unexpected codec `json`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto failed = engine_.complete_f0_artifact("voice-1", c.id, c.stage, c.frames);
        // Fatal on purpose: calling error() on a result that holds a value is undefined.
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, c.code);
        EXPECT_EQ(failed.error().message, c.message);
        EXPECT_FALSE(failed.error().retryable);
    }
}

TEST_F(F0Artifacts, SelectedKeyUsesThePredictedArtifactOnceItIsStored) {
    const VocalTrackDefinition d = definition();
    // Serves both as the predicted stage's cache key and, until an artifact exists, as the
    // substitute for its id.
    const std::string p = predicted_f0_source_key(d, "FP");

    auto before = engine_.selected_f0_source_key("voice-1", d, "FP", 3);
    ASSERT_TRUE(before) << before.error().message;
    EXPECT_EQ(*before, selected_f0_source_key(d, p, p).value()); // P stands in for the missing artifact

    // Stored under exactly the key the engine computes for this definition and voice, with 3
    // values to match the 3 frames asked for; otherwise the lookup would not find a usable
    // artifact.
    const std::string x = put("voice-1", "predicted_f0", p, {100.0f, 200.0f, 300.0f});
    auto after = engine_.selected_f0_source_key("voice-1", d, "FP", 3);
    ASSERT_TRUE(after);
    // The artifact's id now takes the second place, where the predicted key stood before. Storing
    // the prediction therefore changes the selected key, and with it the mel and stem keys built
    // on it.
    EXPECT_EQ(*after, selected_f0_source_key(d, p, x).value());
    EXPECT_NE(*after, *before);
    // A caller holding P gets the same key.
    EXPECT_EQ(engine_.selected_f0_key_from_predicted("voice-1", d, p, 3).value(), *after);
}

TEST_F(F0Artifacts, ANamedSelectionMakesTheKeysFollowItsValuesAlone) {
    const std::vector<float> values = {110.0f, 0.0f, 111.5f};
    const std::string first = put("voice-1", "selected_f0", "regenerated-1", values);
    const std::string second = put("voice-1", "selected_f0", "regenerated-2", values);
    // Equal values stored under two cache keys get two ids. Without this difference the equal keys
    // below would prove nothing.
    ASSERT_NE(first, second);

    VocalTrackDefinition a = definition();
    a.selected_f0_artifact = first;
    VocalTrackDefinition b = definition();
    b.selected_f0_artifact = second;
    // The seed and the pitch influence would matter to a selection derived from the settings. With
    // an artifact named they have no effect, so `b` still has to end up with the keys of `a`.
    b.pitch_seed = 99;
    b.pitch_influence_enabled = true;

    auto sa = engine_.selected_f0_source_key("voice-1", a, "FP", 3);
    auto sb = engine_.selected_f0_source_key("voice-1", b, "FP", 3);
    ASSERT_TRUE(sa) << sa.error().message;
    ASSERT_TRUE(sb) << sb.error().message;
    // The key is the hash of the values, with neither the artifact's id nor its cache key in it.
    EXPECT_EQ(*sa, f32_values_key(values));
    EXPECT_EQ(*sa, *sb);
    // Neither key has a part for the seed or the artifact's name, so equal selected keys carry
    // through to mel and stem, and the audio cached for one can serve the other.
    EXPECT_EQ(mel_source_key(a, "FP", *sa), mel_source_key(b, "FP", *sb));
    EXPECT_EQ(stem_source_key(a, "FP", *sa, mel_source_key(a, "FP", *sa)),
              stem_source_key(b, "FP", *sb, mel_source_key(b, "FP", *sb)));

    // Naming an artifact does not bypass the completeness check: 3 stored frames against a track
    // of 4 give an error, not a key.
    auto short_track = engine_.selected_f0_source_key("voice-1", a, "FP", 4);
    ASSERT_FALSE(short_track);
    EXPECT_EQ(short_track.error().message,
              "F0 artifact `" + first + "` has 3 frames; expected complete track of 4");
}

TEST(MixKey, HashesEveryTrackStemKeyAndSettingInOrder) {
    // The expected values come from the b3sum tool, so the test stops here without it.
    ASSERT_TRUE(test_support::require_tool("b3sum"));
    // An empty mix still has a key, the hash of "mix" and its zero byte.
    EXPECT_EQ(mix_key({}), test_support::b3sum(stream({"mix"})));

    // With just an id and a stem key given, the defaults show up in the stream: gain 1, pan 0,
    // neither muted nor soloed.
    const std::vector<MixKeyTrack> one = {{.track_id = "voice-1", .stem_key = "abc"}};
    EXPECT_EQ(mix_key(one),
              test_support::b3sum(stream({"mix", "voice-1", "abc", "1", "0", "false", "false"})));

    // One track is muted and the other soloed, which fixes the order of the two flags: "true",
    // "false" for the first and "false", "true" for the second. The tracks follow one another with
    // no count or marker between them. A whole gain is written without a fraction, and a pan of
    // negative zero keeps its sign as "-0".
    const std::vector<MixKeyTrack> two = {
        {.track_id = "voice-1", .stem_key = "abc", .gain = 0.5f, .pan = -0.25f, .mute = true},
        {.track_id = "voice-2", .stem_key = "def", .gain = 2.0f, .pan = -0.0f, .solo = true}};
    EXPECT_EQ(mix_key(two),
              test_support::b3sum(stream({"mix", "voice-1", "abc", "0.5", "-0.25", "true", "false", "voice-2",
                                          "def", "2", "-0", "false", "true"})));
}

TEST(MixKey, GainAndPanAreWrittenWithoutExponent) {
    ASSERT_TRUE(test_support::require_tool("b3sum"));
    // The 32-bit value's own shortest digits, laid out positionally.
    struct Case {
        float pan;
        const char* text;
    };
    // Widened to double first, 0.1f would print as 0.10000000149011612, and the usual short format
    // would write 1e-7f with an exponent. Either would change the hashed text and so the key.
    for (const Case& c : {Case{0.1f, "0.1"}, Case{1e-7f, "0.0000001"}, Case{0.70710677f, "0.70710677"}}) {
        const std::vector<MixKeyTrack> track = {{.track_id = "v", .stem_key = "k", .pan = c.pan}};
        EXPECT_EQ(mix_key(track),
                  test_support::b3sum(stream({"mix", "v", "k", "1", c.text, "false", "false"})))
            << c.text;
    }
}

} // namespace
} // namespace engine::studio
