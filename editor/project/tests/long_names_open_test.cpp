// A project or legacy score file whose voice name, language package and
// pitch layer are each 1 MB long opens with them cut to 1024 bytes and a
// warning that counts them; a save writes the cut names.
#include "editor/project/project_files.h"
#include "editor/project/tests/project_world.h"

#include "editor/long_names.h"
#include "editor/score/score_text.h"
#include "project_store/project_store.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

namespace editor::project {
namespace {

namespace fs = std::filesystem;
namespace ps = project_store;

// Far above kMaxNameBytes, and above the 100000 limit checked on the saved row, so even one name
// left whole fails the test.
constexpr std::size_t kLongNameBytes = 1'000'000;

// One long name in each of three fields, each with its own letter, so that a value landing in the
// wrong field shows.
score::ScoreDocument long_named_song() {
    score::ScoreDocument song = test::song(1, "long names");
    score::VocalCast& cast = song.cast_mut(score::MidiChannel(0));
    cast.name = std::string(kLongNameBytes, 'n');
    cast.language_plugin_id = std::string(kLongNameBytes, 'l');
    cast.plugin_layers = {{std::string(kLongNameBytes, 'p'), true}};
    return song;
}

TEST(LongNamesOpen, AProjectAndALegacyFileOpenWithTheirLongNamesCut) {
    test::ProjectWorld world;
    const std::string text = *score::to_score_text(long_named_song());
    const fs::path project = world.projects() / "db.velmora";
    {
        // Only the current row is written, with no snapshot, so opening has to take the score from
        // that row. The block closes the store before the file is opened again.
        auto store = ps::ProjectStore::open(project);
        ASSERT_TRUE(store) << store.error().message();
        ASSERT_TRUE(store->put_track_definition("__score__", 1, text));
    }
    const fs::path legacy = world.projects() / "legacy.velmora.ron";
    test_support::write_file(legacy, text);

    // For the legacy file, opened->path is the container written beside it, so the save and the
    // second open below work on that container.
    for (const fs::path& file : {project, legacy}) {
        SCOPED_TRACE(file.filename().string());
        auto opened = open(file);
        ASSERT_TRUE(opened) << opened.error().text();
        const score::VocalCast& cast = opened->document.casts[0];
        EXPECT_EQ(cast.name, std::string(kMaxNameBytes, 'n'));
        EXPECT_EQ(cast.language_plugin_id, std::string(kMaxNameBytes, 'l'));
        ASSERT_EQ(cast.plugin_layers.size(), 1u);
        EXPECT_EQ(cast.plugin_layers[0].package_id, std::string(kMaxNameBytes, 'p'));
        EXPECT_EQ(opened->document.name, "long names");
        // Comparing the whole list also rules out a second warning; the 3 counts the voice name,
        // the language package and the layer.
        EXPECT_EQ(opened->warnings, std::vector<std::string>{long_names_notice(3)});

        // A save stores what the editor shows.
        ASSERT_TRUE(save(opened->path, opened->document, 1));
        // Three names of 1024 bytes add 3072 to the row, well under the limit.
        EXPECT_EQ(test::sql_line(opened->path,
                                 "SELECT length(ron) < 100000 FROM track_def WHERE track_id = '__score__'"),
                  "1");
        auto again = open(opened->path);
        ASSERT_TRUE(again) << again.error().text();
        EXPECT_EQ(again->document, opened->document);
        // Names of exactly 1024 bytes are within the bound, so opening the saved file cuts nothing
        // and has nothing to tell.
        EXPECT_TRUE(again->warnings.empty());
    }
}

} // namespace
} // namespace editor::project
