// A project or legacy score file whose stored lyric and lyrics panel text
// are tens of megabytes long opens with them cut to 4096 and 16000 bytes,
// whichever row of the project holds the score: the committed snapshot, the
// autosave snapshot of an editor that stopped, or the current row. A legacy
// file's container is written with the cut lyrics.
#include "editor/project/project_files.h"
#include "editor/project/tests/project_world.h"

#include "editor/score/long_lyrics.h"
#include "editor/score/score_text.h"
#include "project_store/project_store.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

namespace editor::project {
namespace {

namespace fs = std::filesystem;
namespace ps = project_store;

constexpr std::size_t kLong = 32'000'000;

// A song of two notes: the first with a 32 MB lyric, the second "la", and a
// 32 MB lyrics panel text.
score::ScoreDocument long_song() {
    score::ScoreDocument song;
    song.name = "long";
    EXPECT_TRUE(song.add_note_on_channel(0, 480, 60, score::MidiChannel(0)));
    EXPECT_TRUE(song.add_note_on_channel(480, 960, 62, score::MidiChannel(0)));
    song.notes[0].lyric = std::string(kLong, 'a');
    song.notes[1].lyric = "la";
    song.meta.batch_lyrics = std::string(kLong, 'b');
    return song;
}

void stage(const fs::path& project, const std::string& text, bool commit) {
    auto store = ps::ProjectStore::open(project);
    ASSERT_TRUE(store) << store.error().message();
    ps::SnapshotDraft draft;
    draft.kind = commit ? ps::SnapshotKind::Manual : ps::SnapshotKind::Autosave;
    draft.edit_revision = 1;
    draft.tracks.push_back({"__score__", 1, "", text});
    auto staged = store->stage_snapshot(draft);
    ASSERT_TRUE(staged) << staged.error().message();
    if (commit) {
        ASSERT_TRUE(store->commit_snapshot(staged->id));
    }
}

// The JSON form of the song, for a legacy ".json" file.
std::string json_song() {
    return R"({"name":"long","ppq":480,"tempo_bpm":120,"time_beats":4,"time_beat_type":4,"next_id":3,)"
           R"("meta":{"batch_lyrics":")" +
           std::string(kLong, 'b') +
           R"("},"notes":[{"id":1,"start_tick":0,"end_tick":480,"midi":60,"channel":0,"lyric":")" +
           std::string(kLong, 'a') +
           R"(","breath":false,"accent":false,"staccato":false},)"
           R"({"id":2,"start_tick":480,"end_tick":960,"midi":62,"channel":0,"lyric":"la",)"
           R"("breath":false,"accent":false,"staccato":false}]})";
}

TEST(LongLyricsOpen, EveryScoreSourceOpensWithItsLongLyricsCut) {
    test::ProjectWorld world;
    const std::string text = *score::to_score_text(long_song());
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const fs::path&)> write;
    };
    const Case cases[] = {
        {"committed snapshot", "committed.velmora", [&](const fs::path& p) { stage(p, text, true); }},
        {"autosave snapshot", "autosaved.velmora", [&](const fs::path& p) { stage(p, text, false); }},
        {"current row", "row.velmora",
         [&](const fs::path& p) {
             auto store = ps::ProjectStore::open(p);
             ASSERT_TRUE(store) << store.error().message();
             ASSERT_TRUE(store->put_track_definition("__score__", 1, text));
         }},
        {"legacy score text", "legacy.velmora.ron",
         [&](const fs::path& p) { test_support::write_file(p, text); }},
        {"legacy JSON", "legacy.json", [&](const fs::path& p) { test_support::write_file(p, json_song()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = world.projects() / c.file;
        c.write(file);
        auto opened = open(file);
        ASSERT_TRUE(opened) << opened.error().text();
        const score::ScoreDocument& document = opened->document;
        ASSERT_EQ(document.notes.size(), 2u);
        EXPECT_EQ(document.notes[0].lyric, std::string(score::kMaxLyricBytes, 'a'));
        EXPECT_EQ(document.notes[1].lyric, "la");
        EXPECT_EQ(document.meta.batch_lyrics, std::string(score::kMaxLyricsTextBytes, 'b'));
        EXPECT_EQ(document.name, "long");
        if (opened->path != file) {
            // A legacy file's container holds the cut score, never the long one.
            EXPECT_EQ(
                test::sql_line(opened->path,
                               "SELECT length(ron) < 100000 FROM track_def WHERE track_id = '__score__'"),
                "1");
            auto again = open(opened->path);
            ASSERT_TRUE(again) << again.error().text();
            EXPECT_EQ(again->document, document);
        }
    }
}

} // namespace
} // namespace editor::project
