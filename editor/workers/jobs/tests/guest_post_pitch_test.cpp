/*
 * Covers the script layers that rework a voice's F0 after the engine has chosen it: the key their
 * result is cached under, the context handed to them, and the bake that stores what they return.
 * The key and context tests call the functions directly on small inputs worked out by hand. The
 * GuestBake tests install a hook package, set the frames it should change, bake on the real engine
 * and then read the project database to see which F0 was stored, pinned and chosen.
 */
#include "editor/workers/jobs/guest_post_pitch.h"

#include "editor/plugins/host/tests/hook_packages.h"
#include "editor/workers/jobs/stem_bake.h"
#include "editor/workers/jobs/tests/stem_bake_fixture.h"
#include "engine/studio/current_stem_cache_keys.h"
#include "project_store/content_keys.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace editor::workers {
namespace {

namespace fs = std::filesystem;
namespace ps = project_store;
using project::test::sql_line;
using project::test::sql_lines;

// Builds a layer from plain values. Taking the files by value lets each text be moved into the
// shared string that a layer holds.
plugins::GuestLayer layer(std::string id, std::string source, std::map<std::string, std::string> files,
                          std::map<std::string, base::JsonValue> config) {
    plugins::GuestLayer out{std::move(id), std::move(source), {}, std::move(config)};
    for (auto& [path, bytes] : files) {
        out.files[path] = std::make_shared<const std::string>(std::move(bytes));
    }
    return out;
}

TEST(GuestFxCacheKey, EveryByteOfAnEntryAFileOrAConfigValueAndTheOrderCount) {
    // Layer a has files and a configuration and b has neither, so the key below covers both the
    // full and the bare form.
    const plugins::GuestLayer a = layer("hook.a", "plugin({})", {{"data/x.bin", "abc"}, {"data/y.bin", "d"}},
                                        {{"depth", base::JsonValue{nlohmann::json(0.5)}}});
    const plugins::GuestLayer b = layer("hook.b", "plugin({b:1})", {}, {});
    const std::string base_key = guest_fx_cache_key(std::vector{a, b});
    // 64 lower-case hex digits, that is 256 bits.
    EXPECT_EQ(base_key.size(), 64u);
    EXPECT_EQ(base_key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(guest_fx_cache_key(std::vector{a, b}), base_key);

    // The key written out by hand: entry, files in path order, config JSON.
    const std::string a_key = "hook.a" + ps::content_cache_key("guest_entry", "plugin({})") +
                              "data/x.bin:" + ps::content_cache_key("guest_file", "abc") +
                              ",data/y.bin:" + ps::content_cache_key("guest_file", "d") + "{\"depth\":0.5}";
    // Without files nothing stands between the entry's key and the configuration, and an empty
    // configuration still adds "{}".
    const std::string b_key = "hook.b" + ps::content_cache_key("guest_entry", "plugin({b:1})") + "{}";
    EXPECT_EQ(base_key, ps::content_cache_key("guest_fx_chain", a_key + "|" + b_key));
    // A chain without layers has a key too, that of the empty text.
    EXPECT_EQ(guest_fx_cache_key({}), ps::content_cache_key("guest_fx_chain", ""));

    // One edit to a single part of a layer, with the name that is printed if the key fails to
    // change.
    struct Change {
        const char* name;
        std::function<void(plugins::GuestLayer&)> apply;
    };
    const Change changes[] = {
        {"entry byte", [](auto& l) { l.source = "plugin({ })"; }},
        {"file byte", [](auto& l) { l.files["data/x.bin"] = std::make_shared<const std::string>("abd"); }},
        {"config value", [](auto& l) { l.config["depth"] = base::JsonValue{nlohmann::json(0.25)}; }},
        {"package id", [](auto& l) { l.package_id = "hook.c"; }},
    };
    for (const Change& change : changes) {
        // Each change starts from a fresh copy of a, so the edits do not pile up. Copies share the
        // file texts through their pointers, which is why the file edit puts in a new string.
        plugins::GuestLayer changed = a;
        change.apply(changed);
        EXPECT_NE(guest_fx_cache_key(std::vector{changed, b}), base_key) << change.name;
    }
    // The same two layers in the other order give another key, since each works on what the one
    // before it returned.
    EXPECT_NE(guest_fx_cache_key(std::vector{b, a}), base_key);
}

TEST(GuestContext, FramesTakeTheirPhonesNoteAndMismatchedInputsGiveNothing) {
    // Only the sung row has a key and a note; the pause leaves both unset, which must come out as
    // 0 Hz and no note id.
    language_protocol::EngineRow sung;
    sung.phoneme = "a";
    sung.midi = 69;
    sung.noteId = "n1";
    language_protocol::EngineRow pause;
    pause.phoneme = "pau";
    const std::vector<language_protocol::EngineRow> rows = {pause, sung};
    // 30 ms of pause, 50 ms of "a": eight 10 ms frames.
    const std::vector<std::pair<std::int64_t, std::int64_t>> spans = {{0, 300000}, {300000, 800000}};
    // One text per row, in the same order; the pause's empty text is to become an absent label.
    const std::vector<std::string> texts = {"", "x^a-b"};
    auto context = build_guest_context(spans, rows, texts, 8);
    ASSERT_TRUE(context.has_value());
    // The numbers are phone positions counted from one. Times are in units of 100 ns, so a 10 ms
    // frame spans 100000: the pause covers 300000/100000 = 3 frames and "a" covers 500000/100000 =
    // 5.
    EXPECT_EQ(context->alignment, (std::vector<std::int64_t>{1, 1, 1, 2, 2, 2, 2, 2}));
    // Key 69 is A4, 440 Hz, and each frame takes the pitch of its phone's note.
    EXPECT_EQ(context->score_f0, (std::vector<float>{0, 0, 0, 440, 440, 440, 440, 440}));
    EXPECT_EQ(context->note_ids[2], std::nullopt);
    EXPECT_EQ(context->note_ids[3], "n1");
    ASSERT_EQ(context->labels.size(), 2u);
    EXPECT_EQ(context->labels[0].full_context, std::nullopt);
    EXPECT_EQ(context->labels[1].full_context, "x^a-b");
    EXPECT_EQ(context->labels[1].note_hz, 440.0f);
    EXPECT_EQ(context->labels[1].start_100ns, 300000);

    const std::vector<std::string> one_text = {"x"};
    // Two spans and two rows with a single text: the lists must be equally long, since they are
    // matched by position. No frames and no phones at all are refused as well.
    EXPECT_FALSE(build_guest_context(spans, rows, one_text, 8));
    EXPECT_FALSE(build_guest_context(spans, rows, texts, 0));
    EXPECT_FALSE(build_guest_context({}, {}, {}, 8));
}

TEST(GuestContext, LabelTextsAreTheFieldsAfterStartAndEndOfEveryNonBlankLine) {
    // Blank lines yield nothing, but "200 300" is a timing row without a text and yields an empty
    // string, so the texts stay in step with the rows. The tab counts as a separator and the
    // carriage return is dropped.
    EXPECT_EQ(timing_label_texts("0 100 a b\n\n  \r\n100 200\tc\r\n200 300\n"),
              (std::vector<std::string>{"a b", "c", ""}));
    // White space is Unicode's, as the timing rows read it: a line of
    // ideographic spaces is blank (one text per timing row), and a no-break
    // space separates fields.
    EXPECT_EQ(timing_label_texts("0 100 a\u00a0b\n\u3000\u3000\n100 200 c\n"),
              (std::vector<std::string>{"a b", "c"}));
}

// A voice with the hook package "hook.edit" on the real engine.
struct GuestBake : ::testing::Test {
    testing::StemBakeWorld world{1};

    // The registry cache is dropped after the package is added, so that the bakes find it.
    GuestBake() {
        plugins::test::add_hook_packages(world.world.folder, {"hook-edit"});
        plugins::invalidate_registry_cache(world.world.folder.paths);
    }
    // A list of frame and value pairs for the package to write. It changes the score in place, so
    // it has to come before world.bake().
    void set_frames(nlohmann::json frames) {
        world.score.casts[0].plugin_parameters["hook.edit"]["set"] = base::JsonValue{std::move(frames)};
    }
    // The processed F0 shares the stage selected_f0 with the engine's own, so the origin tells
    // them apart. Each line is the artifact id, a space and the pinned flag, and the ordering lets
    // two readings be compared whole.
    std::vector<std::string> guest_rows() {
        return sql_lines(world.workspace, "SELECT artifact_id || ' ' || pinned FROM track_cache WHERE "
                                          "origin = 'velmora_guest_fx' AND stage = 'selected_f0' ORDER BY 1");
    }
    // Reads the F0 that the stored definition names, or nothing if it names none. It opens the
    // project anew each time and needs a definition stored for voice-1.
    std::optional<std::string> stored_choice() {
        auto store = ps::ProjectStore::open(world.workspace).value();
        return ps::read_track_definition(store.track_definition("voice-1").value().ron)
            .value()
            .selected_f0_artifact;
    }
};

TEST_F(GuestBake, TheProcessedF0IsPinnedTheDefinitionPointsAtItAndANegativeFrameStoresNothing) {
    set_frames(nlohmann::json::array());
    IoResult first = stage_and_render_stems(world.bake(), true, world.job.context);
    // The dereference is harmless on success: gtest evaluates the streamed text only when the
    // assertion fails.
    ASSERT_EQ(failure_message(first), nullptr) << *failure_message(first);
    const auto& stems = std::get<result::BakeStems>(first);
    ASSERT_TRUE(stems.f0.has_value());
    EXPECT_EQ(stems.f0_track, "voice-1");

    // One pinned guest row whose values are the returned F0, named by the
    // stored definition, with the base it came from in its details.
    const std::vector<std::string> rows = guest_rows();
    ASSERT_EQ(rows.size(), 1u);
    // The id is the part before the space and the flag the part after it; "1" means pinned.
    const std::string guest_id = rows[0].substr(0, rows[0].find(' '));
    EXPECT_EQ(rows[0].substr(rows[0].find(' ') + 1), "1");
    EXPECT_EQ(stored_choice(), guest_id);
    auto store = ps::ProjectStore::open(world.workspace).value();
    EXPECT_EQ(store.decode_f32_cache(guest_id).value(), stems.f0->values);
    // The newest F0 of this stage that did not come from the layers is the base they worked on.
    const std::string base_id =
        sql_line(world.workspace, "SELECT artifact_id FROM track_cache WHERE stage = 'selected_f0' AND "
                                  "origin <> 'velmora_guest_fx' ORDER BY rowid DESC LIMIT 1");
    // The details record sits escaped inside the provenance text.
    const std::string provenance = store.cache_by_id(guest_id).value().provenance_ron;
    // The record is a string inside another one, so its quotes are stored with a backslash before
    // each, and the search text has to contain those backslashes.
    EXPECT_NE(provenance.find("(base_selected:\\\"" + base_id + "\\\",)"), std::string::npos) << provenance;
    EXPECT_EQ(sql_line(world.workspace, "SELECT count(*) FROM track_cache WHERE stage = 'preview_definition' "
                                        "AND origin = 'velmora_preview'"),
              "1");
    // The stem was rendered from the chosen F0: its key is the current one.
    auto keys = engine::studio::current_stem_cache_keys(world.workspace, world.tracks);
    ASSERT_TRUE(keys) << keys.error().message;
    // The audio is looked up under the key computed from the project as it stands now, so a stem
    // rendered from another F0 would not be found.
    const auto stem_id = store.find_audio("voice-1", ps::AudioRole::Stem, keys->at("voice-1")).value();
    EXPECT_TRUE(stem_id.has_value());

    // A layer that puts -0.5 Hz into an unvoiced frame fails the bake before
    // anything of it is stored; the stems stay computable.
    std::size_t unvoiced = stems.f0->values.size();
    // Looks for the first frame below 40 Hz, with the array's size meaning "none"; the assertion
    // after it keeps that value from being used as an index.
    for (std::size_t i = 0; i < stems.f0->values.size(); ++i) {
        if (stems.f0->values[i] < 40.0f) {
            unvoiced = i;
            break;
        }
    }
    ASSERT_LT(unvoiced, stems.f0->values.size()) << "the tiny voice sang every frame";
    set_frames(nlohmann::json::array({nlohmann::json::array({unvoiced, -0.5})}));
    const IoResult negative = stage_and_render_stems(world.bake(), true, world.job.context);
    ASSERT_NE(failure_message(negative), nullptr);
    EXPECT_EQ(*failure_message(negative),
              "validate guest post-pitch F0: F0 contains non-finite or negative frame data");
    // The same single row with the same id and flag: the refused F0 was not stored, and the
    // earlier one was not touched.
    EXPECT_EQ(guest_rows(), rows);
    // The second bake stored the definition again without a chosen F0 before the layers failed, so
    // the earlier choice is gone while its row stays.
    EXPECT_EQ(stored_choice(), std::nullopt);
    EXPECT_TRUE(engine::studio::current_stem_cache_keys(world.workspace, world.tracks));

    // -0.0 passes.
    set_frames(nlohmann::json::array({nlohmann::json::array({unvoiced, -0.0})}));
    // -0.0 compares equal to zero, so it is not a negative frame even though its sign bit is set.
    const IoResult signed_zero = stage_and_render_stems(world.bake(), true, world.job.context);
    EXPECT_EQ(failure_message(signed_zero), nullptr) << *failure_message(signed_zero);
}

// The chain key of layers resolved from an installed package: its guest
// file, its entry script and the voice's configuration all count.
TEST(GuestFxCacheKey, FollowsTheInstalledPackagesBytesAndTheVoicesConfiguration) {
    project::test::ProjectWorld world;
    plugins::test::add_hook_packages(world.folder, {"hook-vibrato"});
    const fs::path package = world.folder.plugins() / "hook-vibrato";
    // Starts without any parameters; the installed package still gives one layer.
    ps::VocalTrackDefinition definition;
    // Reads definition by reference and drops the registry cache first, so that each call sees the
    // files and the configuration as they are at that moment.
    const auto key = [&] {
        plugins::invalidate_registry_cache(world.folder.paths);
        const std::vector<plugins::GuestLayer> layers = resolve_guest_layers(definition);
        EXPECT_EQ(layers.size(), 1u);
        return guest_fx_cache_key(layers);
    };
    // Swaps the last byte for a space, or for a tab if it is a space already. The byte therefore
    // always changes while the length stays the same, so a key that looked only at sizes would be
    // caught. The file must not be empty.
    const auto change_byte = [](const fs::path& file) {
        std::string bytes = test_support::read_file(file);
        bytes.back() = bytes.back() == ' ' ? '\t' : ' ';
        test_support::write_file(file, bytes);
    };
    const std::string original = key();
    // The steps build on each other, and each key is compared with the one just before it, so a
    // difference can come only from the latest change.
    change_byte(package / "data" / "shape.json");
    const std::string file_changed = key();
    EXPECT_NE(file_changed, original);
    test_support::write_file(package / "plugin.iife.js",
                             test_support::read_file(package / "plugin.iife.js") + "\n");
    const std::string entry_changed = key();
    EXPECT_NE(entry_changed, file_changed);
    definition.plugin_parameters["hook.vibrato"]["depthCents"] = base::JsonValue{nlohmann::json(30)};
    const std::string configured = key();
    EXPECT_NE(configured, entry_changed);
    // 30 and 31 take the same room in the JSON, so the value itself has to count.
    definition.plugin_parameters["hook.vibrato"]["depthCents"] = base::JsonValue{nlohmann::json(31)};
    EXPECT_NE(key(), configured);
}

TEST_F(GuestBake, LoadRenderedF0RefusesRowsOfAnotherTrackOrStage) {
    set_frames(nlohmann::json::array());
    // The bake fills the project with the rows the checks below need, so the test cannot go on
    // without it.
    ASSERT_EQ(failure_message(stage_and_render_stems(world.bake(), true, world.job.context)), nullptr);
    auto store = ps::ProjectStore::open(world.workspace).value();
    // An F0 row of the same voice but of another stage, for the check of the stage.
    const std::string predicted =
        sql_line(world.workspace, "SELECT artifact_id FROM track_cache WHERE stage = 'predicted_f0' LIMIT 1");
    const std::string selected = stored_choice().value();
    EXPECT_TRUE(load_rendered_f0(store, "voice-1", selected));
    // The id exists, so the row loads and is then refused because its track is not the one asked
    // for; the message names the wanted owner and stage.
    EXPECT_EQ(load_rendered_f0(store, "voice-2", selected).error(),
              "F0 `" + selected + "` does not belong to voice-2/selected_f0");
    EXPECT_EQ(load_rendered_f0(store, "voice-1", predicted).error(),
              "F0 `" + predicted + "` does not belong to voice-1/selected_f0");
    // An id that no row has fails while loading, before track and stage are compared, and so
    // carries the other message.
    EXPECT_TRUE(load_rendered_f0(store, "voice-1", "nope").error().starts_with("Load selected F0: "));
}

} // namespace
} // namespace editor::workers
