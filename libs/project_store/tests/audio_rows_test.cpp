// Audio rows: validation, content ids, the store methods, and the FLAC blobs
// checked with the flac tools after sqlite3 has written them out.
#include "project_store/audio_rows.h"
#include "project_store/flac_codec.h"
#include "project_store/project_store.h"

#include "project_store/tests/store_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace project_store {
namespace {

using store_test::sql_text;
using test_support::run;
using test_support::sqlite3;

// Builds interleaved samples in which the channels of one frame share a value. The frequency is
// radians per frame, not Hz, and the 0.5 peak stays well inside the range that storing would clip.
std::vector<float> tone(std::size_t frames, std::uint16_t channels, float frequency) {
    std::vector<float> samples(frames * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The integer division runs before the cast and turns a sample index into a frame index:
        // with two channels, samples 6 and 7 both give frame 3.
        samples[i] = 0.5f * std::sin(static_cast<float>(i / channels) * frequency);
    }
    return samples;
}

// The tests change a row through store_ or through the sqlite3 tool and then look at it from the
// other side. Both work on the same file while the store stays open, so a change made by the tool
// shows up in the store's next read.
class AudioRows : public store_test::ScratchTest {
protected:
    // The base runs first because db() builds its path from the base's dir_. If the ASSERT fails,
    // gtest skips the test body, so the tests can use store_ without checking it.
    void SetUp() override {
        ScratchTest::SetUp();
        auto opened = ProjectStore::open(db());
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        store_.emplace(std::move(*opened));
    }
    void TearDown() override {
        // The store goes before the base tears down, so the database is no longer open from here
        // by then. Resetting an empty optional does nothing, which covers a SetUp that failed.
        store_.reset();
        ScratchTest::TearDown();
    }
    std::filesystem::path db() const { return dir_ / "song.velmora"; }
    // The tool ends its output with a newline, so callers compare with "1\n" and not "1". The
    // count covers all tracks and roles in the file.
    std::string count_rows() { return sqlite3(db(), "SELECT COUNT(*) FROM audio_track").out; }

    // An optional, since a store comes out of open(), which can fail, and so is not there yet when
    // the fixture is constructed.
    std::optional<ProjectStore> store_;
};

TEST(AudioValidation, RefusesOddFormatsMisalignedAndNonFiniteAudio) {
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
        std::vector<float> samples;
        const char* message; // empty: accepted
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Seven samples in two channels leave half a frame (7 % 2 = 1). The last two rows mark what is
    // allowed: no samples at all, and finite values outside -1 to 1, which are clipped when stored
    // and not refused here.
    const std::vector<Case> cases = {
        {48000, 3, {0, 0, 0}, "unsupported audio format 48000 Hz, 3 channels"},
        {0, 1, {0}, "unsupported audio format 0 Hz, 1 channels"},
        {44100, 0, {}, "unsupported audio format 44100 Hz, 0 channels"},
        {48000, 2, std::vector<float>(7, 0.0f), "audio sample count is not frame-aligned"},
        {48000, 1, {0.0f, nan}, "audio contains non-finite sample"},
        {48000, 2, {inf, 0.0f}, "audio contains non-finite sample"},
        {48000, 1, {}, ""},
        {8000, 2, {5.0f, -7.0f}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto valid = validate_audio(c.rate, c.channels, c.samples);
        // The string_view compares the text; comparing the const char* with "" would compare
        // addresses.
        if (std::string_view(c.message).empty()) {
            EXPECT_TRUE(valid.has_value());
        } else {
            ASSERT_FALSE(valid.has_value());
            EXPECT_EQ(valid.error().message(), std::string("invalid project data: ") + c.message);
        }
    }
}

// The expected id hashes the four parts joined in order: "voice-1", "stem", "Stem:key", "fLaC".
// The role goes in as its lower-case text, and changing the role alone must change the id. The
// b3sum helper gives a digest that does not come from audio_id itself.
TEST(AudioIds, HashTrackRoleMetadataAndFlacBytesWithNothingBetween) {
    const std::vector<std::uint8_t> flac = {'f', 'L', 'a', 'C'};
    EXPECT_EQ(audio_id("voice-1", AudioRole::Stem, "Stem:key", flac),
              test_support::b3sum("voice-1stemStem:keyfLaC"));
    EXPECT_NE(audio_id("voice-1", AudioRole::Mix, "Stem:key", flac),
              audio_id("voice-1", AudioRole::Stem, "Stem:key", flac));
}

TEST_F(AudioRows, StoredStemsReadBackQuantisedAndTrimmed) {
    const std::vector<float> samples = {1.0f, -1.0f, 2.0f, -3.5f, 0.0f};
    auto id = store_->put_audio("voice-1", AudioRole::Stem, 48000, 1, "stem:abc", samples);
    ASSERT_TRUE(id.has_value()) << id.error().message();
    EXPECT_EQ(id->size(), 64u);

    auto track = store_->audio(*id);
    ASSERT_TRUE(track.has_value()) << track.error().message();
    EXPECT_EQ(track->audio_id, *id);
    EXPECT_EQ(track->track_id, "voice-1");
    EXPECT_EQ(track->role, AudioRole::Stem);
    EXPECT_EQ(track->sample_rate, 48000u);
    EXPECT_EQ(track->channels, 1);
    EXPECT_EQ(track->frames, 5u);
    EXPECT_EQ(track->metadata_ron, "stem:abc");
    // The 16-bit values stop at 32767 on both sides, and 32767 / 32768 is 0.999969482421875. So
    // 1.0 and 2.0 read back as the same number, and -1.0 and -3.5 as its negative. Exact
    // comparison works because these fractions have an exact float form.
    EXPECT_EQ(track->samples, (std::vector<float>{0.999969482421875f, -0.999969482421875f, 0.999969482421875f,
                                                  -0.999969482421875f, 0.0f}));

    auto stereo =
        store_->put_audio("__mix__", AudioRole::Mix, 48000, 2, "mix:k", std::vector<float>(10, 0.25f));
    ASSERT_TRUE(stereo.has_value());
    auto mix = store_->audio(*stereo);
    ASSERT_TRUE(mix.has_value());
    // Frames count sample groups, not samples: 10 samples / 2 channels = 5.
    EXPECT_EQ(mix->frames, 5u);
    EXPECT_EQ(mix->samples, std::vector<float>(10, 8192.0f / 32768));

    // Audio without samples is a valid row, not an error. The column is also read with the tool,
    // to show that the zero is in the file and not just in what audio() returns.
    auto empty = store_->put_audio("__first_run__", AudioRole::Stem, 48000, 1, "(first_run)", {});
    ASSERT_TRUE(empty.has_value());
    auto silent = store_->audio(*empty);
    ASSERT_TRUE(silent.has_value());
    EXPECT_EQ(silent->frames, 0u);
    EXPECT_TRUE(silent->samples.empty());
    EXPECT_EQ(sqlite3(db(), "SELECT frames FROM audio_track WHERE audio_id = " + sql_text(*empty)).out,
              "0\n");
}

TEST_F(AudioRows, StoredBlobsAreStandardFlacWithOnlyStreamInfo) {
    // 30000 frames do not divide evenly into blocks of 4096: seven full blocks hold 28672, and
    // 1328 are left for a shorter last one. The five-frame stream covers the other end, audio far
    // shorter than one block.
    auto stem = store_->put_audio("voice-1", AudioRole::Stem, 48000, 1, "stem:k", tone(30000, 1, 0.05f));
    auto mix = store_->put_audio("__mix__", AudioRole::Mix, 48000, 2, "mix:k", tone(30000, 2, 0.02f));
    auto tiny = store_->put_audio("voice-2", AudioRole::Stem, 44100, 2, "stem:tiny", tone(5, 2, 0.1f));
    ASSERT_TRUE(stem && mix && tiny);
    for (const std::string& id : {*stem, *mix, *tiny}) {
        SCOPED_TRACE(id);
        const auto file = dir_ / (id + ".flac");
        // writefile is a function of the sqlite3 shell, not of the SQLite library, so the export
        // has to go through the tool.
        auto written = sqlite3(db(), "SELECT writefile(" + sql_text(file.string()) +
                                         ", flac) FROM audio_track WHERE audio_id = " + sql_text(id));
        ASSERT_EQ(written.status, 0) << written.err;
        // With -t the flac tool decodes the stream and checks it without writing audio; -s keeps
        // it quiet apart from errors.
        auto tested = run({"flac", "-s", "-t", file.string()});
        EXPECT_EQ(tested.status, 0) << tested.err;
        auto listed = run({"metaflac", "--list", file.string()});
        // Blocks are numbered from 0 and STREAMINFO comes first, so the absence of block #1 means
        // that no tags, padding or seek table follow it.
        EXPECT_EQ(listed.out.find("METADATA block #1"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("type: 0 (STREAMINFO)"), std::string::npos);
        EXPECT_NE(listed.out.find("minimum blocksize: 4096 samples"), std::string::npos);
        EXPECT_NE(listed.out.find("bits-per-sample: 16"), std::string::npos);
    }
    // Five frames are stored as sixteen.
    auto listed = run({"metaflac", "--show-total-samples", (dir_ / (*tiny + ".flac")).string()});
    // 16 is the smallest block size that STREAMINFO may declare. The stream's total therefore
    // exceeds the row's frame count, and reading has to cut the samples back to the row's 5.
    EXPECT_EQ(listed.out, "16\n");
}

TEST_F(AudioRows, InvalidAudioWritesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(store_->put_audio("voice-1", AudioRole::Stem, 48000, 3, "m", std::vector<float>(3, 0.0f)));
    EXPECT_FALSE(store_->put_audio("voice-1", AudioRole::Stem, 0, 1, "m", std::vector<float>(3, 0.0f)));
    EXPECT_FALSE(
        store_->replace_audio("voice-1", AudioRole::Stem, 48000, 2, "m", std::vector<float>(7, 0.0f)));
    auto refused = store_->replace_audio("voice-1", AudioRole::Stem, 48000, 1, "m", std::vector<float>{nan});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "invalid project data: audio contains non-finite sample");
    // One count at the end covers all four refused calls, put and replace alike, since the table
    // started empty.
    EXPECT_EQ(count_rows(), "0\n");
}

TEST_F(AudioRows, PutKeepsOneRowPerContentAndFindPicksByMetadata) {
    // The same samples serve for the whole test, so a difference between ids comes from the
    // metadata alone.
    const auto samples = tone(1000, 1, 0.1f);
    auto first = store_->put_audio("voice-1", AudioRole::Stem, 48000, 1, "stem:one", samples);
    auto again = store_->put_audio("voice-1", AudioRole::Stem, 48000, 1, "stem:one", samples);
    ASSERT_TRUE(first && again);
    // Track, role, metadata and FLAC bytes are all equal, so both calls arrive at one id, and the
    // second put succeeds without adding a row.
    EXPECT_EQ(*first, *again);
    EXPECT_EQ(count_rows(), "1\n");

    auto second = store_->put_audio("voice-1", AudioRole::Stem, 48000, 1, "stem:two", samples);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *first);
    EXPECT_EQ(count_rows(), "2\n");

    auto found = store_->find_audio("voice-1", AudioRole::Stem, "stem:one");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, std::optional<std::string>(*first));
    auto latest = store_->latest_audio_for_track("voice-1", AudioRole::Stem);
    ASSERT_TRUE(latest.has_value());
    // Two layers: the outer value says that the query ran, the inner one that a row was found.
    ASSERT_TRUE(latest->has_value());
    EXPECT_EQ((*latest)->audio_id, *second);

    // Nothing matching is no error.
    auto no_match = store_->find_audio("voice-1", AudioRole::Stem, "stem:three");
    ASSERT_TRUE(no_match.has_value());
    EXPECT_FALSE(no_match->has_value());
    auto no_track = store_->latest_audio_for_track("voice-9", AudioRole::Stem);
    ASSERT_TRUE(no_track.has_value());
    EXPECT_FALSE(no_track->has_value());
    // Asking for a row by id is different from searching: a missing id is a NotFound error, not an
    // empty optional.
    auto missing = store_->audio("abc");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, StoreError::Kind::NotFound);
    EXPECT_EQ(missing.error().message(), "artifact not found: audio `abc`");

    // Replacing leaves exactly one row of the track and role.
    auto replaced = store_->replace_audio("voice-1", AudioRole::Stem, 48000, 1, "stem:new", samples);
    ASSERT_TRUE(replaced.has_value());
    // Both earlier rows, "stem:one" and "stem:two", went; a replace that removed just the newest
    // would leave 2 here.
    EXPECT_EQ(count_rows(), "1\n");
    EXPECT_TRUE(store_->audio(*replaced).has_value());
}

TEST_F(AudioRows, LatestByRoleGivesEachTracksNewestRowOldestFirst) {
    auto none = store_->latest_audio_by_role(AudioRole::Reference);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());

    const auto samples = tone(100, 1, 0.1f);
    // The order of these calls sets the result. The newest Reference rows are "b" for voice-2 and
    // "c" for voice-1, and "b" is older, so voice-2 comes first although its name sorts last. "d"
    // is newer still but has another role and must not appear.
    ASSERT_TRUE(store_->put_audio("voice-2", AudioRole::Reference, 48000, 1, "a", samples));
    ASSERT_TRUE(store_->put_audio("voice-2", AudioRole::Reference, 48000, 1, "b", samples));
    ASSERT_TRUE(store_->put_audio("voice-1", AudioRole::Reference, 48000, 1, "c", samples));
    ASSERT_TRUE(store_->put_audio("voice-1", AudioRole::Stem, 48000, 1, "d", samples));
    auto references = store_->latest_audio_by_role(AudioRole::Reference);
    ASSERT_TRUE(references.has_value()) << references.error().message();
    ASSERT_EQ(references->size(), 2u);
    EXPECT_EQ((*references)[0].track_id, "voice-2");
    EXPECT_EQ((*references)[0].metadata_ron, "b");
    EXPECT_EQ((*references)[1].track_id, "voice-1");
    EXPECT_EQ((*references)[1].metadata_ron, "c");

    auto removed = store_->remove_audio_for_track("voice-2", AudioRole::Reference);
    ASSERT_TRUE(removed.has_value());
    // Removal takes the whole history of the track and role, "a" as well as "b", and reports how
    // many rows went. Removing nothing gives 0, not an error.
    EXPECT_EQ(*removed, 2u);
    auto nothing = store_->remove_audio_for_track("voice-7", AudioRole::Reference);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_EQ(*nothing, 0u);
}

TEST_F(AudioRows, RowsThatDisagreeWithTheirStreamAreReported) {
    const auto samples = tone(100, 1, 0.1f);
    auto id = store_->put_audio("voice-1", AudioRole::Stem, 48000, 1, "m", samples);
    ASSERT_TRUE(id.has_value());
    const std::string where = " WHERE audio_id = '" + *id + "'";
    // The message is matched as a prefix. Where it ends after the id, the decoder's own detail
    // follows and is left open; where it is empty, the kind alone is checked.
    struct Case {
        const char* name;
        std::string sql;
        StoreError::Kind kind;
        std::string message;
    };
    // 9223372036854775807 * 3 exceeds 64 bits, while times 2 would still fit unsigned. That row
    // also breaks the hour limit, so its message shows that overflow is checked first. The three
    // Sql rows hold values their fields cannot take, such as 65536 for 16-bit channels. Byte 61
    // lies past the 42 bytes of marker and STREAMINFO, so the damage hits audio data; the CAST is
    // needed because || yields text.
    const std::vector<Case> cases = {
        {"rate", "UPDATE audio_track SET sample_rate = 44100" + where, StoreError::Kind::Corrupt,
         "corrupt FLAC artifact `" + *id + "`: database metadata does not match FLAC stream"},
        {"channels", "UPDATE audio_track SET channels = 2" + where, StoreError::Kind::Corrupt,
         "corrupt FLAC artifact `" + *id + "`: database metadata does not match FLAC stream"},
        {"frames", "UPDATE audio_track SET frames = 101" + where, StoreError::Kind::Corrupt,
         "corrupt FLAC artifact `" + *id + "`: database metadata does not match FLAC stream"},
        {"overflow", "UPDATE audio_track SET frames = 9223372036854775807, channels = 3" + where,
         StoreError::Kind::Corrupt, "corrupt FLAC artifact `" + *id + "`: audio frame count overflows"},
        {"role", "UPDATE audio_track SET role = 'voice'" + where, StoreError::Kind::Invalid,
         "invalid project data: unknown audio role `voice`"},
        {"negative rate", "UPDATE audio_track SET sample_rate = -1" + where, StoreError::Kind::Sql, ""},
        {"huge channels", "UPDATE audio_track SET channels = 65536" + where, StoreError::Kind::Sql, ""},
        {"text frames", "UPDATE audio_track SET frames = 'many'" + where, StoreError::Kind::Sql, ""},
        {"flipped byte",
         "UPDATE audio_track SET flac = CAST(substr(flac, 1, 60) || X'00' || substr(flac, 62) AS BLOB)" +
             where,
         StoreError::Kind::Corrupt, "corrupt FLAC artifact `" + *id + "`: "},
        {"not flac", "UPDATE audio_track SET flac = X'00112233'" + where, StoreError::Kind::Corrupt,
         "corrupt FLAC artifact `" + *id + "`: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(sqlite3(db(), "BEGIN; " + c.sql + "; COMMIT;").status, 0);
        auto read = store_->audio(*id);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, c.kind) << read.error().message();
        EXPECT_TRUE(read.error().message().starts_with(c.message)) << read.error().message();
        // Put the row back for the next case.
        ASSERT_EQ(sqlite3(db(), "DELETE FROM audio_track").status, 0);
        // Equal input gives an equal id, so *id and the WHERE text built from it stay valid for
        // the next case.
        ASSERT_TRUE(store_->put_audio("voice-1", AudioRole::Stem, 48000, 1, "m", samples).has_value());
    }
}

// A header is the row's fields alone: its stream is not read, so a stream
// that does not decode still has a header; a frame count that no row may
// hold is refused with the header as with the whole row.
TEST_F(AudioRows, HeadersAreReadWithoutTheStream) {
    auto id = store_->put_audio("voice-1", AudioRole::Stem, 48000, 2, "stem:k", tone(100, 2, 0.1f));
    ASSERT_TRUE(id.has_value());
    const std::string where = " WHERE audio_id = '" + *id + "'";
    ASSERT_EQ(sqlite3(db(), "UPDATE audio_track SET flac = X'00112233'" + where).status, 0);
    // First shows that the stream really cannot be decoded; otherwise the header's success below
    // would prove nothing.
    ASSERT_FALSE(store_->audio(*id).has_value());
    auto header = store_->audio_header(*id);
    ASSERT_TRUE(header.has_value()) << header.error().message();
    EXPECT_EQ(header->audio_id, *id);
    EXPECT_EQ(header->track_id, "voice-1");
    EXPECT_EQ(header->role, AudioRole::Stem);
    EXPECT_EQ(header->sample_rate, 48000u);
    EXPECT_EQ(header->channels, 2u);
    EXPECT_EQ(header->frames, 100u);
    EXPECT_EQ(header->metadata_ron, "stem:k");
    // The header keeps the row's 100 frames but carries no samples, so its frame count must not be
    // used to index them.
    EXPECT_TRUE(header->samples.empty());

    // One more than 48000 * 3600 = 172800000. The FLAC bytes are still the broken ones, so getting
    // the frame-count message from audio() shows that the count is checked before decoding.
    ASSERT_EQ(sqlite3(db(), "UPDATE audio_track SET frames = 172800001" + where).status, 0);
    for (const auto& read : {store_->audio(*id), store_->audio_header(*id)}) {
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().message(),
                  "corrupt FLAC artifact `" + *id +
                      "`: audio row declares 172800001 frames, more than the 172800000 "
                      "of an hour at 48 kHz");
    }
    const auto missing = store_->audio_header("feed");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, StoreError::Kind::NotFound);
}

// A project is shared between people: a row's stream may hold far more
// than its frame count says (four hours of silence are 2 MB of FLAC and
// 2.8 GB of samples; ten minutes here), or the count may say more than any
// row holds. The count decides how much is decoded, before any of it is.
TEST_F(AudioRows, AStreamIsDecodedNoFurtherThanItsRowsFrameCount) {
    ASSERT_TRUE(test_support::require_tool("sox"));
    const auto silence = dir_ / "silence.flac";
    // Ten minutes at 48 kHz are 28800000 frames. -D turns dither off, so the samples stay exactly
    // zero and can be compared as such.
    const auto made = run(
        {"sox", "-D", "-n", "-r", "48000", "-c", "1", "-b", "16", silence.string(), "trim", "0", "10:00"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string stream = "readfile(" + sql_text(silence.string()) + ")";
    // As long as real ids but no hash of the row's content: reading the short row succeeds all the
    // same, so audio() does not recompute the id.
    const std::string short_id(64, 'a');
    const std::string long_id(64, 'b');
    ASSERT_EQ(sqlite3(db(), "INSERT INTO audio_track VALUES ('" + short_id +
                                "', 'voice-1', 'stem', 48000, 1, 480, 'k', " + stream + ");" +
                                "INSERT INTO audio_track VALUES ('" + long_id +
                                "', 'voice-2', 'stem', 48000, 1, 172800001, 'k', " + stream + ");")
                  .status,
              0);
    const auto short_row = store_->audio(short_id);
    ASSERT_TRUE(short_row.has_value()) << short_row.error().message();
    EXPECT_EQ(short_row->samples, std::vector<float>(480, 0.0f));
    // Cutting a fully decoded vector down to 480 would keep its large capacity. The small capacity
    // shows that the 28800000 samples were never held in it.
    EXPECT_LT(short_row->samples.capacity(), std::size_t{65536});

    const auto long_row = store_->audio(long_id);
    ASSERT_FALSE(long_row.has_value());
    EXPECT_EQ(long_row.error().kind, StoreError::Kind::Corrupt);
    EXPECT_EQ(long_row.error().message(),
              "corrupt FLAC artifact `" + long_id +
                  "`: audio row declares 172800001 frames, more than the 172800000 of an hour at 48 kHz");

    // Nothing is written that reading would refuse.
    const std::vector<float> hour_and_a_frame(kMaxAudioFrames + 1, 0.0f);
    // The input alone takes about 691 MB (172800001 floats of 4 bytes). Writing reports the limit
    // as invalid data, where reading a row over it reports a corrupt artifact.
    const auto refused = store_->put_audio("voice-3", AudioRole::Stem, 48000, 1, "k", hour_and_a_frame);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "invalid project data: audio of 172800001 frames is longer than "
                                         "the 172800000 of an hour at 48 kHz");
    // The two rows are the ones inserted with the tool above.
    EXPECT_EQ(sqlite3(db(), "SELECT COUNT(*) FROM audio_track").out, "2\n");
}

TEST_F(AudioRows, ReplaceRollsBackWhenTheInsertFails) {
    const auto samples = tone(100, 1, 0.1f);
    auto kept = store_->put_audio("voice-1", AudioRole::Stem, 48000, 1, "old", samples);
    ASSERT_TRUE(kept.has_value());
    // A row of another track already holds the id the new row will get.
    auto flac = encode_flac(samples, 48000, 1);
    ASSERT_TRUE(flac.has_value());
    // Encoding the same samples here gives the bytes that the store will produce, so the id can be
    // worked out before the store needs it.
    const std::string clash = audio_id("voice-1", AudioRole::Stem, "new", *flac);
    // The clashing row belongs to voice-5 on purpose: a row of voice-1 with the Stem role would be
    // deleted by the replace itself, and the insert would then succeed.
    ASSERT_EQ(sqlite3(db(), "INSERT INTO audio_track VALUES ('" + clash +
                                "', 'voice-5', 'stem', 48000, 1, 0, 'x', X'00')")
                  .status,
              0);
    auto replaced = store_->replace_audio("voice-1", AudioRole::Stem, 48000, 1, "new", samples);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().kind, StoreError::Kind::Sql);
    // The earlier row survived the failed replacement.
    EXPECT_TRUE(store_->audio(*kept).has_value());
}

} // namespace
} // namespace project_store
