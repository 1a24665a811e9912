// The editor's stem keys against the real engine: a three-voice score staged
// into a project file, two voices rendered by the built quillstone through
// EngineChild (EnsureStage Stem), then the keys computed in this process
// compared with the stem rows sqlite3 reads; the voices re-staged with one
// setting changed at a time, a chosen F0 take, and a damaged definition.
#include "editor/engine_client/engine_child.h"
#include "editor/engine_client/tests/fake_engine.h"
#include "editor/project/project_files.h"
#include "editor/project/tests/project_world.h"
#include "engine/studio/current_stem_cache_keys.h"

#include "project_store/project_store.h"
#include "test_support/build_paths.h"
#include "test_support/scoped_env.h"

#include <gtest/gtest.h>

#include <map>

namespace editor::render_data {
namespace {

namespace fs = std::filesystem;
using Keys = std::map<std::string, std::string>;
using project::VocalRenderSettings;

const std::vector<std::string> kVoices = {"voice-1", "voice-2", "voice-3"};

class StemKeysWithEngine : public ::testing::Test {
protected:
    StemKeysWithEngine() {
        fs::create_directories(voice_.parent_path());
        fs::copy(fs::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data/voice", voice_,
                 fs::copy_options::recursive);
        for (score::VocalCast& cast : score_.casts) {
            cast.model_path = voice_.string();
        }
    }

    // Stages `score` with `settings` as a committed save; the revision the
    // engine's requests carry from now on.
    void save(const score::ScoreDocument& score, const VocalRenderSettings& settings) {
        auto saved = project::save_with_settings(db_, score, settings);
        ASSERT_TRUE(saved) << saved.error().text();
        revision_ = *saved;
    }
    void start_engine() {
        auto child = engine_client::EngineChild::start(engine_client::default_engine_executable(), db_,
                                                       fs::path(VELMORA_ORT_LIBRARY));
        ASSERT_TRUE(child) << child.error().message();
        if (auto shaken = child->handshake(revision_); !shaken) {
            FAIL() << child->stop_and_report(shaken.error()).message();
        }
        child_.emplace(std::move(*child));
    }
    // EnsureStage Stem for the track; the stem's audio id.
    std::string render(const std::string& track) {
        auto events = child_->request_streaming(
            revision_, studio_protocol::request::EnsureStage{track, studio_protocol::Stage::Stem},
            [] { return engine_client::CancelState::None; }, [](const studio_protocol::Event&) {},
            [](const diagnostics::ParsedLogLine&) {});
        EXPECT_TRUE(events) << events.error().message();
        if (!events) {
            return "";
        }
        const auto* completed = std::get_if<studio_protocol::event::Completed>(&events->back().kind);
        EXPECT_TRUE(completed && completed->artifact_id);
        return completed && completed->artifact_id ? *completed->artifact_id : "";
    }
    std::expected<Keys, engine::studio::StudioFailure> keys() {
        return engine::studio::current_stem_cache_keys(db_, kVoices);
    }
    Keys stored_stems() {
        Keys stems;
        for (const std::string& line : project::test::sql_lines(
                 db_, "SELECT track_id, metadata_ron FROM audio_track WHERE role='stem'")) {
            const std::size_t bar = line.find('|');
            stems[line.substr(0, bar)] = line.substr(bar + 1);
        }
        return stems;
    }
    std::string stem_metadata(const std::string& audio_id) {
        return project::test::sql_line(db_, "SELECT metadata_ron FROM audio_track WHERE audio_id = '" +
                                                audio_id + "'");
    }

    project::test::ProjectWorld world_;
    test_support::ScopedEnv bin_{"QUILLSTONE_BIN", engine_client::testing::kBuiltQuillstone};
    test_support::ScopedEnv models_{"QUILLSTONE_MODEL_DIR", std::nullopt};
    fs::path voice_ = world_.data_dir() / "models" / "tiny";
    fs::path db_ = world_.projects() / "song.velmora";
    score::ScoreDocument score_ = project::test::song(3);
    VocalRenderSettings settings_ = VocalRenderSettings::cpu(1);
    std::uint64_t revision_ = 0;
    std::optional<engine_client::EngineChild> child_;
};

TEST_F(StemKeysWithEngine, FollowTheEngineThroughEveryChange) {
    save(score_, settings_);
    start_engine();
    ASSERT_TRUE(child_);
    render("voice-1");
    render("voice-2");
    const Keys stored = stored_stems();
    ASSERT_EQ(stored.size(), 2u); // voice-3 is never rendered
    auto current = keys();
    ASSERT_TRUE(current) << current.error().message;
    EXPECT_EQ(*current, stored);

    // One change at a time, staged as a save would: which voices keep an
    // entry, and whether it still names the stored stem.
    struct Case {
        const char* name;
        std::function<void(score::ScoreDocument&, VocalRenderSettings&)> change;
        std::map<std::string, bool> entry_is_stored; // voices with an entry: key equals stored metadata
    };
    const Case cases[] = {
        {"seed of voice 1",
         [](auto& s, auto&) { s.casts[0].pitch_seed = 9; },
         {{"voice-1", false}, {"voice-2", true}}},
        {"vocoder provider",
         [](auto&, auto& r) { r.vocoder_provider = "cuda"; },
         {{"voice-1", false}, {"voice-2", false}}},
        {"thread count", [](auto&, auto& r) { r.threads = 2; }, {}},
        {"timing provider", [](auto&, auto& r) { r.timing_provider = "cuda"; }, {}},
        {"nothing", [](auto&, auto&) {}, {{"voice-1", true}, {"voice-2", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        score::ScoreDocument score = score_;
        VocalRenderSettings settings = settings_;
        c.change(score, settings);
        save(score, settings);
        auto changed = keys();
        ASSERT_TRUE(changed) << changed.error().message;
        ASSERT_EQ(changed->size(), c.entry_is_stored.size());
        for (const auto& [track, is_stored] : c.entry_is_stored) {
            ASSERT_TRUE(changed->contains(track)) << track;
            EXPECT_EQ(changed->at(track) == stored.at(track), is_stored) << track;
        }
    }

    // The new key of a changed seed is the one the engine stores its stem under.
    score::ScoreDocument reseeded = score_;
    reseeded.casts[0].pitch_seed = 9;
    save(reseeded, settings_);
    const std::string reseeded_stem = render("voice-1");
    EXPECT_EQ(keys().value().at("voice-1"), stem_metadata(reseeded_stem));
}

TEST_F(StemKeysWithEngine, AChosenF0TakeIgnoresTheSeedAndADamagedDefinitionFailsAll) {
    save(score_, settings_);
    start_engine();
    ASSERT_TRUE(child_);
    render("voice-1");

    // A take of voice 1's selected F0 an octave up, pinned as the bake pins one.
    std::string take;
    {
        auto store = project_store::ProjectStore::open(db_).value();
        const std::string selected = project::test::sql_line(
            db_, "SELECT artifact_id FROM track_cache WHERE track_id = 'voice-1' AND stage = 'selected_f0'");
        base::FloatArray values = store.decode_f32_cache(selected).value();
        for (float& value : values) {
            value *= 2.0f;
        }
        const std::uint64_t shape[] = {values.size()};
        take = store
                   .put_f32_cache("voice-1", "selected_f0", "take-octave", "velmora_guest_fx", true, "()",
                                  shape, values)
                   .value()
                   .artifact_id;
    }
    score::ScoreDocument chosen = score_;
    chosen.casts[0].selected_f0_artifact = take;
    save(chosen, settings_);
    const std::string chosen_stem = render("voice-1");
    auto current = keys();
    ASSERT_TRUE(current) << current.error().message;
    EXPECT_EQ(*current, (Keys{{"voice-1", stem_metadata(chosen_stem)}}));

    chosen.casts[0].pitch_seed = 77;
    save(chosen, settings_);
    EXPECT_EQ(keys().value(), *current);

    // A damaged definition of any requested voice fails the whole call.
    {
        auto store = project_store::ProjectStore::open(db_).value();
        ASSERT_TRUE(
            store.put_track_definition("voice-2", revision_, "(schema: \"velmora.track/v2\", labels: 5"));
    }
    auto damaged = keys();
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.error().message.starts_with("track RON: ")) << damaged.error().message;
}

} // namespace
} // namespace editor::render_data
