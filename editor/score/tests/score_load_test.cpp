// Loading legacy score files (real files) and normalising loaded scores.
#include "editor/score/score_load.h"
#include "editor/score/score_text.h"

#include "test_support/file_writes.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <iostream>
#include <limits>

namespace editor::score {
namespace {

namespace fs = std::filesystem;

// The name in each sample is that of its own notation, so the loaded name shows which reader took
// the text.
const std::string kJsonScore =
    R"({"name":"json","ppq":480,"tempo_bpm":120,"time_beats":4,"time_beat_type":4,"notes":[],"next_id":1})";
// The fault sits at a known place: the comma is column 15 and the brace after it column 16, the
// column the expected message names.
const std::string kBrokenJson = R"({"name":"json",})";
const std::string kTextScore =
    R"(ScoreDocument(name: "text", ppq: 480, tempo_bpm: 120.0, time_beats: 4, time_beat_type: 4, notes: [], next_id: 1))";

// Each test gets its own fixture object and with it its own scratch directory, so files of the
// same name in different tests do not meet.
class ScoreLoad : public ::testing::Test {
protected:
    // Taking a string_view lets a test write bytes that are not valid text. A test may use a name
    // again: the table below writes song.velmora.ron with two contents and needs the second to
    // replace the first.
    fs::path file(const std::string& name, std::string_view bytes) const {
        const fs::path path = root_ / name;
        test_support::write_file(path, bytes);
        return path;
    }

    test_support::TempDir scratch_{"velmora-load"};
    // Must stay declared after scratch_, since members are initialised in the order of their
    // declaration and this one reads the directory's path.
    const fs::path root_ = scratch_.path();
};

TEST_F(ScoreLoad, ExtensionChoosesTheReaders) {
    // A null loaded_name selects the failure branch, and error is read only there.
    struct Case {
        const char* name;
        const std::string* content;
        const char* loaded_name; // nullptr: fails
        const char* error;
    };
    const Case cases[] = {
        {"song.JSON", &kJsonScore, "json", nullptr},
        {"song.Json", &kJsonScore, "json", nullptr},
        {"song.velmora.ron", &kJsonScore, "json", nullptr}, // through the fallback
        {".json", &kJsonScore, "json", nullptr},            // no extension: fallback
        {"song.velmora.ron", &kTextScore, "text", nullptr},
        {"song", &kTextScore, "text", nullptr},
        // Score text in a .json file is read as JSON only.
        {"song.json", &kTextScore, nullptr, "expected value at line 1 column 1"},
        {"score.JSON", &kBrokenJson, nullptr, "trailing comma at line 1 column 16"},
        // Both readings fail: the JSON error is reported.
        {"song.ron", &kBrokenJson, nullptr, "trailing comma at line 1 column 16"},
    };
    // Each row writes its file right before loading it, which is what allows two rows to share a
    // name.
    for (const Case& c : cases) {
        const auto loaded = load_score(file(c.name, *c.content));
        if (c.loaded_name) {
            ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().text();
            EXPECT_EQ(loaded->name, c.loaded_name) << c.name;
            // Neither sample lists casts, yet a loaded score has all sixteen, whichever reader
            // took it.
            EXPECT_EQ(loaded->casts.size(), 16u) << c.name;
        } else {
            ASSERT_FALSE(loaded) << c.name;
            EXPECT_EQ(loaded.error().kind, ScoreLoadError::Kind::Json) << c.name;
            EXPECT_EQ(loaded.error().text(), c.error) << c.name;
        }
    }

    // A damaged object-notation text is reported with a JSON message.
    const auto damaged = load_score(file("damaged.velmora.ron", "ScoreDocument(name: \"x\", ppq: 480.5)"));
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().text(), "expected value at line 1 column 1");
    // This text is well formed but lacks fields. The fallback's message still wins, and as JSON
    // the text already fails at its first character, the parenthesis.
    const auto paren = load_score(file("paren.velmora.ron", "(name: \"x\")"));
    ASSERT_FALSE(paren);
    EXPECT_EQ(paren.error().text(), "expected value at line 1 column 1");
}

TEST_F(ScoreLoad, UnreadableFilesGiveTheFileSystemError) {
    const auto missing = load_score(root_ / "missing.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ScoreLoadError::Kind::Io);
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

    // The byte 0xFF occurs nowhere in valid UTF-8. The error kind is Io and not Json, so the bytes
    // are refused before a parser's message could be reported.
    const auto not_utf8 = load_score(file("bad.velmora.ron", "(name: \"\xff\")"));
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().kind, ScoreLoadError::Kind::Io);
    EXPECT_EQ(not_utf8.error().text(), "stream did not contain valid UTF-8");
}

// Files no score is: a named pipe (here fed a usable score) is not opened
// for reading, a link to an endless device neither, and a file over the
// score limit is not read.
TEST_F(ScoreLoad, FilesThatAreNoScoreFileAreNotRead) {
    // Feeding a complete score makes a wrong read visible: if the loader did read the pipe, it
    // would get a score and the assertion that loading fails would catch it.
    test_support::PipeFeeder fed(
        root_ / "piped.velmora.ron", [] { return kTextScore; }, kTextScore.size());
    // The expected message names a character device, so the check has to look at what the link
    // points to and not at the link.
    fs::create_symlink("/dev/zero", root_ / "zero.velmora.ron");
    // One byte over is the smallest size that must be refused. A sparse file has that size without
    // its content being written to disk.
    test_support::make_sparse_file(root_ / "huge.velmora.json", kScoreFileLimit.bytes + 1);
    const std::pair<const char*, std::string> cases[] = {
        {"piped.velmora.ron", "file is not a regular file but a named pipe"},
        {"zero.velmora.ron", "file is not a regular file but a character device"},
        {"huge.velmora.json", fmt::format("file is {} bytes, over the {}-byte limit for a score file",
                                          kScoreFileLimit.bytes + 1, kScoreFileLimit.bytes)},
    };
    for (const auto& [name, message] : cases) {
        const auto loaded = load_score(root_ / name);
        ASSERT_FALSE(loaded) << name;
        EXPECT_EQ(loaded.error().kind, ScoreLoadError::Kind::Io) << name;
        EXPECT_EQ(loaded.error().text(), message) << name;
    }
}

// A note with what a heavily edited score gives every note: a lyric and its
// phones, boundary offsets, a dynamic, a sixteen-point pitch curve and a
// vibrato.
Note rich_note(std::uint64_t id) {
    Note n;
    n.id = NoteId{id};
    // Sixteen successive ids share a start, one on each channel. Id 17 gets channel 1 and ticks
    // 480 to 950, and the next note there, id 33, starts at 960. No notes overlap, so the repair
    // on loading has nothing to move and the loaded notes can be compared exactly.
    n.channel.value = static_cast<std::uint8_t>(id % 16);
    n.start_tick = static_cast<std::uint32_t>(id / 16 * 480);
    n.end_tick = n.start_tick + 470;
    n.midi = static_cast<std::uint8_t>(48 + id % 24);
    n.lyric = "lyric";
    n.phoneme_override = "l i r i k";
    n.timing_boundary_offsets = {-12, 30, -7};
    n.dynamic = "mf";
    // The positions run from 0/15 to 15/15, so both ends of the 0 to 1 range are present. The
    // cents have many decimals, which makes the written numbers long.
    for (int i = 0; i < 16; ++i) {
        n.pitch_expression.points.push_back(
            {static_cast<float>(i) / 15.0f, 12.345678f * static_cast<float>(i)});
    }
    n.pitch_expression.vibrato = VibratoSettings{35.5f, 5.75f, 0.125f, 0.25f};
    return n;
}

// The same note as legacy JSON, written out field by field as the reader
// takes it.
nlohmann::ordered_json rich_note_json(const Note& n) {
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    // A braced list of pairs that each begin with a string becomes a JSON object, so every point
    // is appended as an object with two members. The floats widen to double and are written with a
    // double's digits, and narrowing them back gives the same float.
    for (const PitchPoint& p : n.pitch_expression.points) {
        points.push_back({{"position", p.position}, {"cents", p.cents}});
    }
    // The vibrato, like the lyric, phonemes and dynamic below, is dereferenced without a test, so
    // the note must have them all set, as rich_note does.
    const VibratoSettings& v = *n.pitch_expression.vibrato;
    // Null, false and zero fields are written out as well, so that the measured size covers them.
    return {{"id", n.id.value},
            {"start_tick", n.start_tick},
            {"end_tick", n.end_tick},
            {"midi", n.midi},
            {"channel", n.channel.value},
            {"lyric", *n.lyric},
            {"phoneme_override", *n.phoneme_override},
            {"language_override", nullptr},
            {"timing_nudge_ticks", 0},
            {"timing_boundary_offsets", n.timing_boundary_offsets},
            {"slur", nullptr},
            {"breath", false},
            {"accent", false},
            {"staccato", false},
            {"dynamic", *n.dynamic},
            {"pitch_expression",
             {{"points", points},
              {"vibrato",
               {{"depth_cents", v.depth_cents},
                {"rate_hz", v.rate_hz},
                {"delay", v.delay},
                {"fade_in", v.fade_in}}}}}};
}

// A score of 100,000 such notes passes the score limit in both legacy
// forms. Each form grows by the same bytes per note, so a hundred times a
// score of 1,000 notes is more than the score of 100,000; the thousand
// notes load as written.
TEST_F(ScoreLoad, AHundredThousandRichNotesPassTheLimit) {
    constexpr std::uint64_t kNotes = 1'000;
    constexpr std::uint64_t kScale = 100;
    ScoreDocument score;
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    for (std::uint64_t id = 1; id <= kNotes; ++id) {
        score.notes.push_back(rich_note(id));
        // Built from the note just stored, so both forms describe the same values.
        notes.push_back(rich_note_json(score.notes.back()));
    }
    score.next_id = kNotes + 1;
    // Only the score is sorted. The JSON array keeps the order of the ids, in which id 1 on
    // channel 1 precedes id 16 on channel 0, so the comparison at the end also needs loading to
    // sort the notes.
    score.sort_notes();
    const auto text = to_score_text(score);
    ASSERT_TRUE(text);
    const nlohmann::ordered_json json = {{"name", "untitled"},   {"ppq", 480},          {"tempo_bpm", 120.0},
                                         {"time_beats", 4},      {"time_beat_type", 4}, {"notes", notes},
                                         {"next_id", kNotes + 1}};
    // The indent of four makes the text much longer than the compact form, so the limit is tried
    // against the roomier layout.
    const std::string json_text = json.dump(4);
    std::cout << "score text of " << kNotes * kScale << " notes: under " << text->size() * kScale
              << " bytes; legacy JSON: under " << json_text.size() * kScale
              << " bytes; limit: " << kScoreFileLimit.bytes << " bytes\n";
    // The multiplied size also counts the fields around the notes a hundred times, which errs on
    // the high side.
    EXPECT_LT(text->size() * kScale, kScoreFileLimit.bytes);
    EXPECT_LT(json_text.size() * kScale, kScoreFileLimit.bytes);

    const auto loaded = load_score(file("long.velmora.ron", *text));
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(loaded->notes, score.notes);
    const auto from_json = load_score(file("long.velmora.json", json_text));
    ASSERT_TRUE(from_json) << from_json.error().text();
    EXPECT_EQ(from_json->notes, score.notes);
}

TEST_F(ScoreLoad, WrittenScoreLoadsBackEqual) {
    ScoreDocument score;
    ASSERT_TRUE(score.add_note_on_channel(0, 480, 60, MidiChannel(0)));
    ASSERT_TRUE(score.add_note_on_channel(480, 960, 62, MidiChannel(3)));
    // A changed name makes the casts differ from the defaults, so losing them would break the
    // comparison below.
    score.casts[2].name = "Alto";
    const auto loaded = load_score(file("song.velmora.ron", *to_score_text(score)));
    ASSERT_TRUE(loaded) << loaded.error().text();
    // The whole document is compared, so normalising on load must leave a score alone that already
    // has its casts, next_id, channels and note order in place.
    EXPECT_EQ(*loaded, score);
}

// The last argument is an end tick and not a length: note(3, 0, 50, 60) lasts ten ticks. All notes
// share one pitch, so their order rests on channel, start and id.
Note note(std::uint64_t id, std::uint8_t channel, std::uint32_t start, std::uint32_t end) {
    Note n;
    n.id = NoteId{id};
    n.channel.value = channel; // as a reader stores it, unclamped
    n.start_tick = start;
    n.end_tick = end;
    n.midi = 60;
    return n;
}

TEST(NormalizeLoaded, PadsTheCastsToSixteen) {
    ScoreDocument score;
    score.casts = {VocalCast{}, VocalCast{}, VocalCast{}};
    score.casts[1].name = "Mine";
    normalize_loaded(score);
    ASSERT_EQ(score.casts.size(), 16u);
    // Only missing entries are filled in. An existing cast without a name keeps the empty one, and
    // the added names count from 1, so index 3 becomes "Cast 4".
    EXPECT_EQ(score.casts[0].name, "");
    EXPECT_EQ(score.casts[1].name, "Mine");
    EXPECT_EQ(score.casts[3].name, "Cast 4");
    EXPECT_EQ(score.casts[15].name, "Cast 16");

    // Padding works in one direction only: a list that is longer than sixteen is not cut.
    ScoreDocument many;
    many.casts.resize(17);
    normalize_loaded(many);
    EXPECT_EQ(many.casts.size(), 17u);
}

TEST(NormalizeLoaded, RecomputesNextId) {
    ScoreDocument score;
    // The stored next_id plays no part. The greatest id is 9, so the result is 10 whether the
    // score claimed 3, which would repeat ids, or 50.
    score.notes = {note(5, 0, 0, 10), note(9, 0, 10, 20)};
    score.next_id = 3;
    normalize_loaded(score);
    EXPECT_EQ(score.next_id, 10u);
    score.next_id = 50;
    normalize_loaded(score);
    EXPECT_EQ(score.next_id, 10u);

    score.notes.clear();
    normalize_loaded(score);
    EXPECT_EQ(score.next_id, 1u);

    // One above the greatest 64-bit id would wrap to 0, so next_id stops at the maximum. It then
    // equals the id of an existing note.
    score.notes = {note(std::numeric_limits<std::uint64_t>::max(), 0, 0, 10)};
    normalize_loaded(score);
    EXPECT_EQ(score.next_id, std::numeric_limits<std::uint64_t>::max());
}

TEST(NormalizeLoaded, ClampsChannelsThenRepairsOverlapsAndSorts) {
    ScoreDocument score;
    score.active_channel.value = 40; // left as read
    // The clamp has to come first: note 1 goes from channel 40 to 15 and only there meets note 2,
    // which ends at 150. Repairing before the clamp would see each note alone on its channel and
    // leave the overlap. Note 3 sorts first although note 2 starts earlier, because the channel
    // precedes the tick.
    score.notes = {note(1, 40, 100, 200), note(2, 15, 0, 150), note(3, 0, 50, 60)};
    normalize_loaded(score);
    EXPECT_EQ(score.active_channel.value, 40);
    ASSERT_EQ(score.notes.size(), 3u);
    EXPECT_EQ(score.notes[0].id, NoteId{3});
    EXPECT_EQ(score.notes[1].id, NoteId{2});
    EXPECT_EQ(score.notes[2].id, NoteId{1});
    // Note 1 moved to channel 15 and out of note 2, keeping its length.
    EXPECT_EQ(score.notes[2].channel.value, 15);
    EXPECT_EQ(score.notes[2].start_tick, 150u);
    EXPECT_EQ(score.notes[2].end_tick, 250u);
}

TEST(NormalizeLoaded, ToneWeightSwitchesPitchInfluenceOn) {
    // weight and with_policy are the input, enabled and amount the state expected after
    // normalising.
    struct Case {
        float weight;
        bool with_policy;
        bool enabled;
        float amount;
    };
    // Without a policy, a weight clearly different from zero switches the influence on and becomes
    // its amount, limited to 0 to 1: 1.7 gives 1.0, and -0.3 gives 0.0 but still switches it on. A
    // weight of 1e-8 counts as zero. Zero, NaN and a cast that has a policy leave both fields as
    // they were.
    const Case cases[] = {
        {1.7f, false, true, 1.0f},
        {-0.3f, false, true, 0.0f},
        {0.4f, false, true, 0.4f},
        {0.0f, false, false, 0.2f},
        {1e-8f, false, false, 0.2f},
        {0.8f, true, false, 0.2f},
        {std::numeric_limits<float>::quiet_NaN(), false, false, 0.2f},
    };
    for (const Case& c : cases) {
        ScoreDocument score;
        VocalCast& cast = score.casts[4];
        cast.vietnamese_tone_weight = c.weight;
        // No row's limited weight comes to 0.2, so finding this value afterwards shows that the
        // amount was not touched.
        cast.pitch_influence_amount = 0.2f;
        if (c.with_policy) {
            cast.pitch_influence_policy = language_protocol::PitchInfluencePolicy{};
        }
        normalize_loaded(score);
        EXPECT_EQ(score.casts[4].pitch_influence_enabled, c.enabled) << c.weight;
        EXPECT_EQ(score.casts[4].pitch_influence_amount, c.amount) << c.weight;
        // NaN is unequal to itself, so EXPECT_EQ would fail even for a weight that was kept.
        if (std::isnan(c.weight)) {
            EXPECT_TRUE(std::isnan(score.casts[4].vietnamese_tone_weight));
        } else {
            // The limit applies to the amount only. The weight itself stays as loaded, so 1.7 is
            // still 1.7.
            EXPECT_EQ(score.casts[4].vietnamese_tone_weight, c.weight) << c.weight;
        }
    }
}

} // namespace
} // namespace editor::score
