// The editor's stem keys against what the server stored: stems rendered on a
// real project file with the tiny voice, the stored metadata read back with
// sqlite3, then definitions changed one field at a time, F0 takes named by
// the definition, and the failures that end the whole call.
#include "engine/studio/current_stem_cache_keys.h"
#include "engine/studio/tests/studio_kit.h"

#include <gtest/gtest.h>

#include <map>

namespace engine::studio {
namespace {

using namespace studio_protocol;
using namespace testing;
using Keys = std::map<std::string, std::string>;

class CurrentStemCacheKeys : public StudioKit {
protected:
    std::string render(const std::string& track) {
        auto id = engine_.ensure_stem(ensure_request(track, Stage::Stem), track, cancellation_, emit_);
        EXPECT_TRUE(id) << id.error().message;
        return id ? *id : "";
    }
    std::expected<Keys, StudioFailure> keys(std::vector<std::string> tracks) {
        return current_stem_cache_keys(project(), tracks);
    }
    // sqlite3's reading of every stored stem: track id to metadata text.
    Keys stored_stems() {
        Keys stems;
        std::istringstream rows(sql("SELECT track_id, metadata_ron FROM audio_track WHERE role='stem'"));
        for (std::string line; std::getline(rows, line);) {
            const std::size_t bar = line.find('|');
            stems[line.substr(0, bar)] = line.substr(bar + 1);
        }
        return stems;
    }
    // The stem keys of the track's stored stems.
    std::vector<std::string> stored_stems_of(const std::string& track) {
        std::vector<std::string> keys;
        std::istringstream rows(
            sql("SELECT metadata_ron FROM audio_track WHERE role='stem' AND track_id='" + track + "'"));
        for (std::string line; std::getline(rows, line);) {
            keys.push_back(line);
        }
        return keys;
    }
    // A pinned F0 take of the track, `frames` long, every value `hz`.
    std::string take(const std::string& track, const std::string& key, std::size_t frames, float hz,
                     const std::string& stage = "selected_f0") {
        const std::uint64_t shape[] = {frames};
        const std::vector<float> values(frames, hz);
        return engine_.store()
            .put_f32_cache(track, stage, key, "velmora", stage == "selected_f0", "()", shape, values)
            .value()
            .artifact_id;
    }
};

TEST_F(CurrentStemCacheKeys, EqualTheStoredStemsOfRenderedTracksOnly) {
    store("voice-1", one_note("voice-1"));
    store("voice-2", generated_definition(2, "voice-2", voice_.string()));
    store("voice-3", one_note("voice-3"));
    render("voice-1");
    render("voice-2");
    const Keys stored = stored_stems();
    ASSERT_EQ(stored.size(), 2u);

    // Requested out of order and twice; the never-rendered voice-3 is absent.
    const std::string before = sql(".dump");
    auto current = keys({"voice-3", "voice-2", "voice-1", "voice-2"});
    ASSERT_TRUE(current) << current.error().message;
    EXPECT_EQ(*current, stored);
    EXPECT_EQ(sql(".dump"), before); // nothing written

    auto none = keys({});
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_TRUE(none->empty());
}

// One field changed after the render: an entry with a new key while the
// timing key stands, no entry once the timing key moves.
TEST_F(CurrentStemCacheKeys, FollowEveryChangeOfTheDefinition) {
    const project_store::VocalTrackDefinition original = one_note();
    store("voice-1", original);
    render("voice-1");
    const std::string stem = stored_stems().at("voice-1");

    struct Case {
        const char* name;
        void (*change)(project_store::VocalTrackDefinition&);
        bool keeps_entry;
    };
    const Case cases[] = {
        {"seed", [](auto& d) { d.pitch_seed += 1; }, true},
        {"vocoder provider", [](auto& d) { d.vocoder_provider = "cuda"; }, true},
        {"mel provider", [](auto& d) { d.melspec_provider = "cuda"; }, true},
        {"tone weight", [](auto& d) { d.vietnamese_tone_weight = 0.5f; }, true},
        {"pitch expression",
         [](auto& d) { d.pitch_expression = R"({"notes": [{"note_id": "note-1", "end_cents": 30}]})"; },
         true},
        {"runtime", [](auto& d) { d.runtime_id = "onnxruntime"; }, false},
        {"threads", [](auto& d) { d.threads += 1; }, false},
        {"timing provider", [](auto& d) { d.timing_provider = "cuda"; }, false},
        {"phone plan", [](auto& d) { d.phone_plan->phones[0].weight += 0.25; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project_store::VocalTrackDefinition changed = original;
        c.change(changed);
        store("voice-1", changed);
        auto current = keys({"voice-1"});
        ASSERT_TRUE(current) << current.error().message;
        ASSERT_EQ(current->contains("voice-1"), c.keeps_entry);
        if (c.keeps_entry) {
            EXPECT_NE(current->at("voice-1"), stem);
            EXPECT_EQ(current->at("voice-1").size(), 64u);
        }
    }
    store("voice-1", original);
    EXPECT_EQ(keys({"voice-1"}).value(), (Keys{{"voice-1", stem}}));
}

// The server keeps what a definition revision yields between requests: its
// answers after each change of the row (same revision number, new content)
// and after a new timing artifact equal those of a server that starts afresh.
TEST_F(CurrentStemCacheKeys, AKeptRevisionAnswersAsAFreshServer) {
    const project_store::VocalTrackDefinition original = one_note();
    store("voice-1", original);
    render("voice-1");
    const auto kept_key = [&]() -> std::string {
        auto current = engine_.current_stem_key("voice-1");
        EXPECT_TRUE(current) << current.error().message;
        return current && *current ? (*current)->stem_key : "";
    };
    const auto fresh_key = [&]() -> std::string {
        auto current = keys({"voice-1"});
        EXPECT_TRUE(current) << current.error().message;
        return current && current->contains("voice-1") ? current->at("voice-1") : "";
    };
    const std::string rendered = kept_key();
    ASSERT_EQ(rendered.size(), 64u);
    ASSERT_EQ(fresh_key(), rendered);

    struct Case {
        const char* name;
        void (*change)(project_store::VocalTrackDefinition&);
        bool moves_key;
    };
    const Case cases[] = {
        {"seed", [](auto& d) { d.pitch_seed += 1; }, true},
        {"tone weight", [](auto& d) { d.vietnamese_tone_weight = 0.5f; }, true},
        {"pitch expression",
         [](auto& d) { d.pitch_expression = R"({"notes": [{"note_id": "note-1", "end_cents": 30}]})"; },
         true},
        {"phone plan", [](auto& d) { d.phone_plan->phones[0].weight += 0.25; }, true},
        {"unchanged", [](auto&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project_store::VocalTrackDefinition changed = original;
        c.change(changed);
        store("voice-1", changed);
        EXPECT_EQ(kept_key(), fresh_key());
        EXPECT_EQ(kept_key() != rendered, c.moves_key);
        // A render of the changed definition makes a new timing artifact
        // where the timing key moved; the kept server follows it too.
        render("voice-1");
        EXPECT_EQ(kept_key(), fresh_key());
        const std::vector<std::string> stems = stored_stems_of("voice-1");
        EXPECT_NE(std::find(stems.begin(), stems.end(), kept_key()), stems.end());
    }
    store("voice-1", original);
    EXPECT_EQ(kept_key(), rendered);
}

TEST_F(CurrentStemCacheKeys, AnF0TakeNamedByTheDefinitionIgnoresTheSeed) {
    project_store::VocalTrackDefinition chosen = one_note();
    store("voice-1", chosen);
    ASSERT_TRUE(
        engine_.ensure_timing(ensure_request("voice-1", Stage::Timing), "voice-1", cancellation_, emit_));
    chosen.selected_f0_artifact = take("voice-1", "take-1", 140, 330.0f);
    store("voice-1", chosen);
    render("voice-1");
    const Keys stored = stored_stems();
    EXPECT_EQ(keys({"voice-1"}).value(), stored);

    chosen.pitch_seed = 12345;
    chosen.vietnamese_tone_weight = 0.5f;
    store("voice-1", chosen);
    EXPECT_EQ(keys({"voice-1"}).value(), stored);
}

TEST_F(CurrentStemCacheKeys, AnyOtherFailureFailsTheWholeCall) {
    store("voice-1", one_note("voice-1"));
    store("voice-2", one_note("voice-2"));
    render("voice-1");
    render("voice-2");
    const std::string predicted = take("voice-2", "not-a-take", 140, 330.0f, "predicted_f0");
    const std::string other_track = take("voice-1", "take-other", 140, 330.0f);
    const std::string short_take = take("voice-2", "take-short", 139, 330.0f);
    const std::string negative = take("voice-2", "take-negative", 140, -1.0f);
    const std::string negative_zero = take("voice-2", "take-negative-zero", 140, -0.0f);

    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string message; // empty: the call succeeds
    };
    const auto with_take = [&](std::string id) {
        return [this, id] {
            project_store::VocalTrackDefinition chosen = one_note("voice-2");
            chosen.selected_f0_artifact = id;
            store("voice-2", chosen);
        };
    };
    const Case cases[] = {
        {"undecodable definition",
         [&] { ASSERT_TRUE(engine_.store().put_track_definition("voice-2", 2, "(schema: 7")); },
         "track RON: "},
        {"no definition", [] {}, "artifact not found: track `voice-9`"},
        {"take of another stage", with_take(predicted),
         fmt::format("F0 artifact `{}` does not belong to voice-2/selected_f0", predicted)},
        {"take of another track", with_take(other_track),
         fmt::format("F0 artifact `{}` does not belong to voice-2/selected_f0", other_track)},
        {"short take", with_take(short_take),
         fmt::format("F0 artifact `{}` has 139 frames; expected complete track of 140", short_take)},
        {"negative take", with_take(negative),
         fmt::format("F0 artifact `{}` contains invalid frame data", negative)},
        {"negative zero take", with_take(negative_zero), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store("voice-2", one_note("voice-2"));
        c.damage();
        auto current =
            keys({"voice-1", "voice-2", std::string(c.name) == "no definition" ? "voice-9" : "voice-2"});
        if (c.message.empty()) {
            ASSERT_TRUE(current) << current.error().message;
            EXPECT_TRUE(current->contains("voice-2"));
            continue;
        }
        ASSERT_FALSE(current);
        EXPECT_EQ(current.error().message.substr(0, c.message.size()), c.message) << current.error().message;
    }

    // A project that cannot be opened: the store's own text.
    auto unopened = current_stem_cache_keys(dir_.path(), std::vector<std::string>{"voice-1"});
    ASSERT_FALSE(unopened);
    EXPECT_FALSE(unopened.error().message.empty());
}

} // namespace
} // namespace engine::studio
