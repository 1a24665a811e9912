/*
 * Runs the plugin rescan and the F0 FX preset jobs through run_io_job, then checks both the
 * returned result and the files on disk. Jobs that ask for a path are answered by StandInDialogs,
 * which has to be given its answer before the job runs and which records the arguments it was
 * called with. A result is a variant, so a test picks out the alternative it expects and reports
 * the failure message or index when another one came. Cancellation is raised through the fixture's
 * cancel_level.
 */
#include "editor/workers/jobs/preset_jobs.h"

#include "editor/f0fxp/preset_files.h"
#include "editor/plugins/store/plugin_registry.h"
#include "editor/plugins/store/tests/package_fixtures.h"
#include "editor/workers/jobs/tests/job_context_fixture.h"
#include "editor/workers/jobs/tests/stand_in_dialogs.h"
#include "editor/workers/jobs/tests/stem_file_oracles.h"

#include <gtest/gtest.h>

#include <thread>

namespace editor::workers {
namespace {

namespace fs = std::filesystem;

// Builds one layer per id, in the order given, and leaves the parameters empty. The list is taken
// by value so that the ids can be moved out of it.
f0fxp::F0FxPreset preset_of(std::vector<std::string> packages) {
    f0fxp::F0FxPreset preset;
    for (std::string& id : packages) {
        preset.layers.push_back({std::move(id), true});
    }
    return preset;
}

// Keeps the registry's own order, so comparing these lists checks the order of the packages as
// well as their presence.
std::vector<fs::path> record_dirs(const plugins::PluginRegistry& registry) {
    std::vector<fs::path> dirs;
    for (const plugins::PluginRecord& record : registry.records) {
        dirs.push_back(record.dir);
    }
    return dirs;
}

TEST(RescanPlugins, APackageAddedOnDiskAppearsBecauseTheCacheIsDroppedFirst) {
    plugins::test::PluginsFolder folder;
    folder.add("lang-en");
    // This first load fills the cache. Without it the later check that a load still gives the old
    // registry would prove nothing.
    const auto before = plugins::load_registry(folder.paths);
    ASSERT_EQ(record_dirs(*before), std::vector<fs::path>{folder.plugins() / "lang-en"});

    folder.add("lang-vi");
    // Without a rescan the cached registry still answers.
    EXPECT_EQ(plugins::load_registry(folder.paths), before);

    // The job has to drop the cache before it loads. Otherwise it would return the registry from
    // before, with lang-en alone.
    testing::JobContextFixture fixture;
    IoResult result = run_io_job(job::RescanPlugins{folder.paths}, fixture.context);
    auto* rescanned = std::get_if<result::RescanPlugins>(&result);
    ASSERT_NE(rescanned, nullptr) << result.index();
    EXPECT_EQ(record_dirs(*rescanned->registry),
              (std::vector<fs::path>{folder.plugins() / "lang-en", folder.plugins() / "lang-vi"}));
    // The rescanned registry is the one later loads share.
    EXPECT_EQ(plugins::load_registry(folder.paths), rescanned->registry);
    EXPECT_TRUE(fixture.drain().empty());

    // The job reads the level through the context, so raising it here affects the next run without
    // building a new fixture.
    fixture.cancel_level = 1;
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(
        run_io_job(job::RescanPlugins{folder.paths}, fixture.context)));
}

TEST(SetDefaultF0FxPreset, WritesThePresetWithItsEndingAndMarksTheResultDefault) {
    test_support::TempDir dir;
    testing::JobContextFixture fixture;
    const f0fxp::F0FxPreset preset = preset_of({"pitch.wobble"});

    // The path given lacks the ending, and its folder "profiles" does not exist yet. The job
    // supplies both: "default" becomes "default.f0fxp.ron" inside a new folder.
    IoResult result =
        run_io_job(job::SetDefaultF0FxPreset{preset, dir / "profiles" / "default"}, fixture.context);
    // This job shares its result type with the save that asks for a path. The is_default flag is
    // what tells the two apart.
    auto* saved = std::get_if<result::SaveF0FxPreset>(&result);
    ASSERT_NE(saved, nullptr) << (failure_message(result) ? *failure_message(result) : "");
    EXPECT_EQ(saved->path, dir / "profiles" / "default.f0fxp.ron");
    EXPECT_TRUE(saved->is_default);
    EXPECT_EQ(saved->preset, preset);
    // The file is read back with an empty catalogue. A package the catalogue does not know is
    // still accepted, so the preset comes back whole.
    auto read = f0fxp::read_preset(saved->path, f0fxp::F0FxCatalog{});
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, preset);
    EXPECT_TRUE(fixture.drain().empty());
}

TEST(SetDefaultF0FxPreset, ACancelOrARefusedPresetWritesNothing) {
    test_support::TempDir dir;
    const fs::path target = dir / "default.f0fxp.ron";
    test_support::write_file(target, "earlier");
    // The target already holds content that must survive both runs below, so its hash is taken
    // first.
    const std::string earlier = testing::sha256sum(target);

    testing::JobContextFixture fixture;
    // The ids are compared without surrounding spaces: "a" and " a " are the same package, and the
    // message names the trimmed form.
    IoResult refused =
        run_io_job(job::SetDefaultF0FxPreset{preset_of({"a", " a "}), target}, fixture.context);
    ASSERT_NE(failure_message(refused), nullptr) << refused.index();
    EXPECT_EQ(*failure_message(refused), "Set default F0 FX preset: preset contains duplicate package `a`");

    // This preset has no duplicate, so the cancel alone stops the write.
    fixture.cancel_level = 1;
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(
        run_io_job(job::SetDefaultF0FxPreset{preset_of({"a"}), target}, fixture.context)));
    EXPECT_EQ(testing::sha256sum(target), earlier);
    // Being the only entry, the target also shows that neither run left a temporary file beside
    // it.
    EXPECT_EQ(testing::folder_entries(dir.path()), std::vector<std::string>{"default.f0fxp.ron"});
}

using Argv = std::vector<std::string>;

TEST(F0FxPresetDialogs, SavingAppendsTheEndingAndNamesTheFileWritten) {
    test_support::TempDir dir;
    testing::StandInDialogs dialogs;
    testing::JobContextFixture fixture;
    const f0fxp::F0FxPreset preset = preset_of({"pitch.wobble"});
    dialogs.choose(dir / "Bright");

    // The second value is only the name the dialog suggests. The file is written where the
    // dialog's answer points, "Bright", with the ending added to it.
    IoResult result = run_io_job(job::SaveF0FxPreset{preset, "Bright.f0fxp.ron"}, fixture.context);
    auto* saved = std::get_if<result::SaveF0FxPreset>(&result);
    ASSERT_NE(saved, nullptr) << (failure_message(result) ? *failure_message(result) : "");
    EXPECT_EQ(saved->path, dir / "Bright.f0fxp.ron");
    EXPECT_FALSE(saved->is_default);
    EXPECT_EQ(saved->preset, preset);
    // A save asks for overwrite confirmation and passes the suggested name. The load below sends
    // neither.
    EXPECT_EQ(dialogs.shown(), (std::vector<Argv>{{"--file-selection", "--save", "--confirm-overwrite",
                                                   "--filename=Bright.f0fxp.ron",
                                                   "--file-filter=Velmora F0 FX preset | *.f0fxp.ron"}}));
    auto read = f0fxp::read_preset(saved->path, f0fxp::F0FxCatalog{});
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, preset);
    EXPECT_EQ(testing::folder_entries(dir.path()), Argv{"Bright.f0fxp.ron"});
    EXPECT_TRUE(fixture.drain().empty());
}

TEST(F0FxPresetDialogs, LoadingReadsTheChosenFileOrSaysWhyNot) {
    test_support::TempDir dir;
    const f0fxp::F0FxPreset preset = preset_of({"pitch.wobble", "pitch.tilt"});
    ASSERT_TRUE(f0fxp::write_preset_atomic(dir / "Two.f0fxp.ron", preset));
    // This copy has the content of a valid preset under the wrong ending, so its refusal below can
    // only come from the name.
    test_support::write_file(dir / "Two.ron", test_support::read_file(dir / "Two.f0fxp.ron"));

    testing::StandInDialogs dialogs;
    testing::JobContextFixture fixture;
    dialogs.choose(dir / "Two.f0fxp.ron");
    IoResult loaded = run_io_job(job::LoadF0FxPreset{}, fixture.context);
    auto* load = std::get_if<result::LoadF0FxPreset>(&loaded);
    ASSERT_NE(load, nullptr) << (failure_message(loaded) ? *failure_message(loaded) : "");
    EXPECT_EQ(load->path, dir / "Two.f0fxp.ron");
    EXPECT_EQ(load->preset, preset);
    EXPECT_EQ(dialogs.shown().at(0),
              (Argv{"--file-selection", "--file-filter=Velmora F0 FX preset | *.f0fxp.ron"}));

    // The first path is turned down by its ending alone. The second has the right ending, gets as
    // far as reading and fails with the system's own error.
    const struct {
        fs::path chosen;
        std::string message;
    } failures[] = {
        {dir / "Two.ron", "Load F0 FX preset: preset path must end with .f0fxp.ron"},
        {dir / "None.f0fxp.ron", "Load F0 FX preset: read preset: No such file or directory (os error 2)"},
    };
    for (const auto& f : failures) {
        dialogs.choose(f.chosen);
        const IoResult result = run_io_job(job::LoadF0FxPreset{}, fixture.context);
        ASSERT_NE(failure_message(result), nullptr) << result.index();
        EXPECT_EQ(*failure_message(result), f.message);
    }
}

// The load job, its file dialog answered with `chosen`.
IoResult load_answering(const fs::path& chosen) {
    testing::StandInDialogs dialogs;
    testing::JobContextFixture fixture;
    dialogs.choose(chosen);
    return run_io_job(job::LoadF0FxPreset{}, fixture.context);
}

// A preset's values for a package the catalogue does not know pass its
// checks unread: one that is no number is made null, and counted.
TEST(F0FxPresetDialogs, LoadingMakesValuesThatAreNoNumberNull) {
    test_support::TempDir dir;
    const f0fxp::F0FxPreset preset = preset_of({"pitch.unknown"});
    ASSERT_TRUE(f0fxp::write_preset_atomic(dir / "Odd.f0fxp.ron", preset));
    std::string text = test_support::read_file(dir / "Odd.f0fxp.ron");
    const std::string empty = "parameters: {},";
    // The edit relies on how the writer spells an empty parameter map. If that changes, the test
    // stops here instead of going on with an unedited file.
    ASSERT_NE(text.find(empty), std::string::npos) << text;
    // Three kinds of value go in: a NaN on its own, an infinity inside an array and an ordinary
    // number.
    text.replace(text.find(empty), empty.size(),
                 "parameters: {\"pitch.unknown\": {\"depth\": NaN, \"curve\": [0.5, -inf], \"rate\": 2.0}},");
    test_support::write_file(dir / "Odd.f0fxp.ron", text);

    IoResult loaded = load_answering(dir / "Odd.f0fxp.ron");
    const auto* load = std::get_if<result::LoadF0FxPreset>(&loaded);
    ASSERT_NE(load, nullptr) << (failure_message(loaded) ? *failure_message(loaded) : "");
    // The count covers "depth" and the one infinite element of "curve", which makes two. "rate" is
    // a number and is not counted.
    EXPECT_EQ(load->numbers_held, 2u);
    const auto& values = load->preset.parameters.at("pitch.unknown");
    EXPECT_EQ(values.at("depth"), base::JsonValue{nlohmann::json(nullptr)});
    // Only the bad element turns into null. The array keeps its length and its 0.5, so the
    // positions still match.
    EXPECT_EQ(values.at("curve"), base::JsonValue{nlohmann::json::array({0.5, nullptr})});
    EXPECT_EQ(values.at("rate"), base::JsonValue{nlohmann::json(2.0)});
}

TEST(F0FxPresetDialogs, ADismissedDialogIsACancelNotAFailure) {
    testing::StandInDialogs dialogs;
    testing::JobContextFixture fixture;
    dialogs.dismiss();
    EXPECT_TRUE(
        std::holds_alternative<result::Cancelled>(run_io_job(job::LoadF0FxPreset{}, fixture.context)));
    dialogs.dismiss();
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(
        run_io_job(job::SaveF0FxPreset{preset_of({}), "x.f0fxp.ron"}, fixture.context)));
    // Two dialogs were shown, so both jobs got as far as asking, and the Cancelled results come
    // from the dismissals.
    EXPECT_EQ(dialogs.shown().size(), 2u);
}

TEST(F0FxPresetDialogs, ACancelRaisedWhileTheDialogIsOpenWritesNothing) {
    test_support::TempDir dir;
    testing::StandInDialogs dialogs;
    testing::JobContextFixture fixture;
    // Both the hold and the answer have to be in place before the thread starts, since the job may
    // open its dialog at once.
    dialogs.hold_next();
    dialogs.choose(dir / "Held.f0fxp.ron");

    // The starting value is a failure, so a job that never stored its result cannot pass for a
    // cancelled one.
    IoResult result = result::Failed{"the job did not run"};
    std::thread lane([&] {
        result = run_io_job(job::SaveF0FxPreset{preset_of({"a"}), "Held"}, fixture.context);
    });
    // Waits until the dialog is on record, so that the job is past whatever it checks before
    // asking. A cancel raised sooner could be caught there, and the check after the dialog would
    // go untested.
    while (dialogs.shown().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The cancel has to come before the release. The dialog then returns a valid path, and only a
    // further look at the cancel level keeps the job from writing.
    fixture.cancel_level = 1;
    dialogs.release();
    // The lane thread writes to result, so it may be read only after the join.
    lane.join();
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(result)) << result.index();
    EXPECT_EQ(testing::folder_entries(dir.path()), Argv{});
}

} // namespace
} // namespace editor::workers
