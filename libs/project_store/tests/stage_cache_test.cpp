// The stage cache: storing, finding, float arrays, the pin rule, eviction
// and compaction, on real project files.
#include "project_store/array_provenance.h"
#include "project_store/project_store.h"

#include "project_store/tests/store_fixture.h"
#include "project_store/tests/zero_frames.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace project_store {
namespace {

using store_test::sql_text;
using test_support::sqlite3;

// Checks a project store's cache of stage results by writing rows through the store's own calls
// and reading them back. Small helpers build a draft row whose payload is a borrowed view, and a
// fixture gives the file-based tests a newly opened store on a project file in a scratch
// directory. Much of the checking goes round the store: the sqlite3 tool opens the same file to
// count rows, read rowids or extract a payload. Rowids matter because a replaced row must keep its
// place, and eviction later goes by that order. Two tests at the end use in-memory projects
// instead.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every field has a value that put_cache accepts, so a test changes only the field it is about.
// The payload is a view of the caller's text, which must live until the store call has returned.
CacheArtifactDraft draft(std::string_view stage, std::string_view key, std::string_view payload,
                         bool pinned = false) {
    return CacheArtifactDraft{.track_id = "voice-1",
                              .stage = stage,
                              .cache_key = key,
                              .origin = "quillstone",
                              .pinned = pinned,
                              .codec = "json",
                              .provenance_ron = "()",
                              .payload = bytes_of(payload)};
}

// The store sits in an optional because it can only be opened once the base class has set up dir_.
class StageCache : public store_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        auto opened = ProjectStore::open(dir_ / "song.velmora");
        // A fatal failure here makes gtest skip the test body, so the tests can use store_ without
        // checking it.
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        store_.emplace(std::move(*opened));
    }
    void TearDown() override {
        // Taking down runs in the reverse order of setting up, so that no store is still open on
        // the project file when the base class finishes with the directory.
        store_.reset();
        ScratchTest::TearDown();
    }

    // Asks the sqlite3 tool, which sees only committed rows. The id must exist: with no row the
    // output is empty and std::stoll throws. The newline after the number is ignored by
    // std::stoll.
    std::int64_t rowid_of(const std::string& artifact_id) {
        auto out = sqlite3(dir_ / "song.velmora",
                           "SELECT rowid FROM track_cache WHERE artifact_id = " + sql_text(artifact_id));
        return std::stoll(out.out);
    }

    std::optional<ProjectStore> store_;
};

TEST_F(StageCache, StoredRowsReadBackWholeUnderTheirContentId) {
    auto stored = store_->put_cache(draft("phone_plan", "phone_plan:abc", "{\"a\":1}"));
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    // The id hashes track id, stage, key and payload with nothing between.
    EXPECT_EQ(stored->artifact_id, test_support::b3sum("voice-1phone_planphone_plan:abc{\"a\":1}"));
    EXPECT_EQ(stored->track_id, "voice-1");
    EXPECT_EQ(stored->stage, "phone_plan");
    EXPECT_EQ(stored->cache_key, "phone_plan:abc");
    EXPECT_EQ(stored->origin, "quillstone");
    EXPECT_FALSE(stored->pinned);
    EXPECT_EQ(stored->codec, "json");
    EXPECT_EQ(stored->provenance_ron, "()");
    EXPECT_EQ(std::string(stored->payload.begin(), stored->payload.end()), "{\"a\":1}");

    auto found = store_->find_cache("voice-1", "phone_plan", "phone_plan:abc");
    // Two layers are checked: the outer one says that the lookup itself worked, the inner one that
    // a row was found. A missing row is therefore not an error here, unlike in cache_by_id.
    ASSERT_TRUE(found.has_value());
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ(**found, *stored);
    auto by_id = store_->cache_by_id(stored->artifact_id);
    ASSERT_TRUE(by_id.has_value());
    EXPECT_EQ(*by_id, *stored);
    // The header is the row without its payload.
    auto header = store_->cache_header_by_id(stored->artifact_id);
    ASSERT_TRUE(header.has_value()) << header.error().message();
    CacheArtifact unloaded = *stored;
    // Emptying the payload of a copy lets one comparison cover all the other fields of the header.
    unloaded.payload.clear();
    EXPECT_EQ(*header, unloaded);

    // Absence: nothing from find_cache, NotFound from cache_by_id.
    auto absent = store_->find_cache("voice-1", "phone_plan", "other");
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
    auto missing = store_->cache_by_id("feed");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, StoreError::Kind::NotFound);
    EXPECT_EQ(missing.error().message(), "artifact not found: artifact `feed`");
    auto missing_header = store_->cache_header_by_id("feed");
    ASSERT_FALSE(missing_header.has_value());
    EXPECT_EQ(missing_header.error().message(), "artifact not found: artifact `feed`");
}

TEST_F(StageCache, StoringATripleAgainReplacesItInPlace) {
    auto first = store_->put_cache(draft("timing", "timing:1", "one"));
    auto other = store_->put_cache(draft("timing", "timing:2", "two"));
    ASSERT_TRUE(first && other);
    // Read now, because the id stops existing once the payload of this triple changes.
    const std::int64_t first_rowid = rowid_of(first->artifact_id);

    auto same = store_->put_cache(draft("timing", "timing:1", "one"));
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->artifact_id, first->artifact_id);

    auto changed = store_->put_cache(draft("timing", "timing:1", "uno"));
    ASSERT_TRUE(changed.has_value());
    // The payload is part of the hash, so "uno" in place of "one" gives a new id, while the row is
    // still found by its track, stage and key.
    EXPECT_NE(changed->artifact_id, first->artifact_id);
    EXPECT_EQ(rowid_of(changed->artifact_id), first_rowid);
    // Four puts leave two rows, one for timing:1 and one for timing:2.
    EXPECT_EQ(sqlite3(dir_ / "song.velmora", "SELECT COUNT(*) FROM track_cache").out, "2\n");

    // The old row is gone: its id is unknown now.
    auto old = store_->cache_by_id(first->artifact_id);
    ASSERT_FALSE(old.has_value());
    EXPECT_EQ(old.error().kind, StoreError::Kind::NotFound);
}

// Storing a triple's row again as it is writes nothing; holds_cache tells
// whether the row has the draft's origin, pin, codec and provenance, and
// leaves the payload to the key.
TEST_F(StageCache, ARowStoredAgainAsItIsIsNotWrittenAndHoldsCacheComparesAllButThePayload) {
    // SQLite keeps total_changes() per connection, so it has to be read through the store's own
    // connection; the sqlite3 tool would report its own count. Only differences between two
    // readings mean anything, as opening the project may have changed rows too.
    const auto changes = [&] {
        auto st = store_->connection().prepare("SELECT total_changes()");
        EXPECT_TRUE(st.has_value() && st->step().value_or(false));
        return st->column_i64(0).value_or(-1);
    };
    ASSERT_TRUE(store_->put_cache(draft("engine_score", "engine_score:1", "[1]")));
    const std::int64_t after_first = changes();
    ASSERT_TRUE(store_->put_cache(draft("engine_score", "engine_score:1", "[1]")));
    EXPECT_EQ(changes(), after_first);
    ASSERT_TRUE(store_->put_cache(draft("engine_score", "engine_score:1", "[2]")));
    // The new payload costs exactly one row change, which also shows that the counter would have
    // moved had the second put written anything.
    EXPECT_EQ(changes(), after_first + 1);

    struct Case {
        const char* change;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*apply)(CacheArtifactDraft&);
        bool held;
    };
    const Case cases[] = {
        {"none", [](CacheArtifactDraft&) {}, true},
        {"another payload", [](CacheArtifactDraft& d) { d.payload = bytes_of("[3]"); }, true},
        {"no payload", [](CacheArtifactDraft& d) { d.payload = {}; }, true},
        {"another track", [](CacheArtifactDraft& d) { d.track_id = "voice-2"; }, false},
        {"another stage", [](CacheArtifactDraft& d) { d.stage = "phone_plan"; }, false},
        {"another key", [](CacheArtifactDraft& d) { d.cache_key = "engine_score:2"; }, false},
        {"another origin", [](CacheArtifactDraft& d) { d.origin = "velmora"; }, false},
        {"another codec", [](CacheArtifactDraft& d) { d.codec = "utf8"; }, false},
        {"another provenance", [](CacheArtifactDraft& d) { d.provenance_ron = "(source_revision:2,)"; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // The same content as the row now stored, whose payload became "[2]" above. Each case
        // starts from a new draft, so the answer depends on a single changed field.
        CacheArtifactDraft asked = draft("engine_score", "engine_score:1", "[2]");
        c.apply(asked);
        auto held = store_->holds_cache(asked);
        ASSERT_TRUE(held.has_value()) << held.error().message();
        EXPECT_EQ(*held, c.held);
    }
}

TEST_F(StageCache, OnlySelectedF0RowsMayBePinned) {
    auto pinned = store_->put_cache(draft("selected_f0", "k", "f0", true));
    ASSERT_TRUE(pinned.has_value()) << pinned.error().message();
    EXPECT_TRUE(pinned->pinned);

    // The last two names show that the stage must match exactly: a longer name that starts with
    // selected_f0 is refused, and so is one that differs only in case.
    for (std::string_view stage : {"mel", "predicted_f0", "selected_f0x", "Selected_f0"}) {
        auto refused = store_->put_cache(draft(stage, "k", "x", true));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(),
                  "invalid project data: only selected_f0 artifacts may be pinned");
    }
    const std::vector<std::uint64_t> shape = {1};
    const std::vector<float> values = {1.0f};
    // Float arrays enter by another call, which must keep the same pin rule.
    auto refused_array =
        store_->put_f32_cache("voice-1", "mel", "k", "quillstone", true, "()", shape, values);
    ASSERT_FALSE(refused_array.has_value());
    // The text field holds the bare reason; message() puts "invalid project data: " in front of
    // it.
    EXPECT_EQ(refused_array.error().text, "only selected_f0 artifacts may be pinned");
    // Only the first row is there, so none of the five refused puts left anything behind.
    EXPECT_EQ(sqlite3(dir_ / "song.velmora", "SELECT COUNT(*) FROM track_cache").out, "1\n");

    // Storing the triple again without the flag unpins it.
    auto unpinned = store_->put_cache(draft("selected_f0", "k", "f0", false));
    ASSERT_TRUE(unpinned.has_value());
    EXPECT_FALSE(unpinned->pinned);
}

TEST_F(StageCache, FloatArraysRoundTripWithTheirProvenance) {
    std::vector<float> values(480);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = 220.0f + static_cast<float>(i) * 0.5f;
    }
    // Negative zero and the smallest subnormal are values that a conversion through text or a
    // flush to zero could lose.
    values[0] = -0.0f;
    values[1] = std::numeric_limits<float>::denorm_min();
    const std::vector<std::uint64_t> shape = {480};
    auto stored = store_->put_f32_cache("voice-2", "predicted_f0", "predicted_f0:k", "quillstone", false,
                                        "(source:\"a\")", shape, values);
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    EXPECT_EQ(stored->codec, "f32le+zstd");
    EXPECT_EQ(stored->provenance_ron, "(\n"
                                      "  dtype: \"f32_le\",\n"
                                      "  shape: [\n"
                                      "    480,\n"
                                      "  ],\n"
                                      "  details_ron: \"(source:\\\"a\\\")\",\n"
                                      ")");

    auto decoded = store_->decode_f32_cache(stored->artifact_id);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    ASSERT_EQ(decoded->size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Compared as bits, because -0.0f == 0.0f would let a lost sign pass.
        EXPECT_EQ(std::bit_cast<std::uint32_t>((*decoded)[i]), std::bit_cast<std::uint32_t>(values[i]));
    }

    // The payload taken out of the file decodes with the zstd tool.
    const auto blob = dir_ / "payload.zst";
    // writefile is a function of the sqlite3 command-line shell, not of the SQLite library, so
    // this query has to go through the tool.
    auto written = sqlite3(dir_ / "song.velmora", "SELECT writefile(" + sql_text(blob.string()) +
                                                      ", payload) FROM track_cache WHERE artifact_id = " +
                                                      sql_text(stored->artifact_id));
    ASSERT_EQ(written.status, 0) << written.err;
    const std::string raw = test_support::zstd_decompress(blob);
    // 480 floats of four bytes each make 1920 bytes.
    ASSERT_EQ(raw.size(), values.size() * 4);
    EXPECT_EQ(std::memcmp(raw.data(), values.data(), raw.size()), 0); // this machine is little-endian

    // Empty arrays, and an empty shape.
    auto empty = store_->put_f32_cache("voice-2", "mel", "mel:empty", "quillstone", false, "", {}, {});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->provenance_ron, "(\n  dtype: \"f32_le\",\n  shape: [],\n  details_ron: \"\",\n)");
    auto empty_values = store_->decode_f32_cache(empty->artifact_id);
    ASSERT_TRUE(empty_values.has_value());
    EXPECT_TRUE(empty_values->empty());

    // A non-finite value stores nothing.
    const std::vector<float> bad = {1.0f, std::numeric_limits<float>::quiet_NaN()};
    auto refused = store_->put_f32_cache("voice-2", "mel", "mel:bad", "quillstone", false, "", shape, bad);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "invalid project data: array contains non-finite f32");
    auto absent = store_->find_cache("voice-2", "mel", "mel:bad");
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
}

TEST_F(StageCache, RowsThatAreNotValidArraysAreCorrupt) {
    auto json = store_->put_cache(draft("phone_plan", "k", "{}"));
    ASSERT_TRUE(json.has_value());
    auto wrong_codec = store_->decode_f32_cache(json->artifact_id);
    ASSERT_FALSE(wrong_codec.has_value());
    EXPECT_EQ(wrong_codec.error().kind, StoreError::Kind::Corrupt);
    EXPECT_EQ(wrong_codec.error().message(),
              "corrupt array artifact `" + json->artifact_id + "`: unexpected codec `json`");

    std::vector<std::uint8_t> ten(ZSTD_compressBound(10));
    // ZSTD_compressBound gives the largest size that ten bytes can compress to; the vector is then
    // cut to the size actually written.
    ten.resize(ZSTD_compress(ten.data(), ten.size(), "0123456789", 10, 3));
    CacheArtifactDraft odd = draft("mel", "odd", "");
    odd.codec = "f32le+zstd";
    odd.payload = ten;
    // put_cache takes the payload as it comes, without checking it against the codec named, so the
    // damage shows only on decoding. This one is a valid zstd frame, but its 10 bytes would be two
    // and a half floats.
    auto stored = store_->put_cache(odd);
    ASSERT_TRUE(stored.has_value());
    auto not_four = store_->decode_f32_cache(stored->artifact_id);
    ASSERT_FALSE(not_four.has_value());
    EXPECT_EQ(not_four.error().message(), "corrupt array artifact `" + stored->artifact_id +
                                              "`: decoded byte length 10 is not a multiple of four");

    auto missing = store_->decode_f32_cache("nothing");
    ASSERT_FALSE(missing.has_value());
    // An unknown id stays NotFound: Corrupt is for rows that exist but do not hold a float array.
    EXPECT_EQ(missing.error().kind, StoreError::Kind::NotFound);
}

// A row whose payload is a zstd bomb is corrupt cache data: decoding it is
// refused, whether or not its frame declares the size, while a real stage's
// array beside it still reads back.
TEST_F(StageCache, RowsDecodingPastTheArrayLimitAreCorruptAndRealArraysStillRead) {
    // Ten minutes of mel spectrogram: 60,000 frames of 100 values.
    std::vector<float> mel(6'000'000);
    for (std::size_t i = 0; i < mel.size(); ++i) {
        mel[i] = -7.0f + static_cast<float>(i % 800) / 100.0f;
    }
    const std::vector<std::uint64_t> shape = {60'000, 100};
    auto real = store_->put_f32_cache("voice-1", "mel", "mel:long", "quillstone", false, "", shape, mel);
    ASSERT_TRUE(real.has_value()) << real.error().message();

    struct Case {
        const char* key;
        bool declared;
        std::string message;
    };
    // The two messages tell the two ways of refusal apart. A frame that declares 1 << 30 =
    // 1073741824 bytes is refused by that number; one that declares nothing can be refused only
    // once its output passes the limit.
    const Case cases[] = {
        {"bomb:declared", true,
         "frames declare 1073741824 bytes, over the 144000000-byte limit of a stage array"},
        {"bomb:undeclared", false, "frames decode past the 144000000-byte limit of a stage array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::vector<std::uint8_t> bomb = store_test::zero_frame(std::size_t{1} << 30, c.declared);
        CacheArtifactDraft row = draft("mel", c.key, "");
        row.codec = "f32le+zstd";
        row.payload = bomb;
        auto stored = store_->put_cache(row);
        ASSERT_TRUE(stored.has_value()) << stored.error().message();
        auto decoded = store_->decode_f32_cache(stored->artifact_id);
        // Not fatal, so that the other case and the read of the real array still run after a
        // failure.
        EXPECT_FALSE(decoded.has_value());
        if (!decoded) {
            EXPECT_EQ(decoded.error(), StoreError::corrupt("array", stored->artifact_id, c.message));
        }
    }

    auto read = store_->decode_f32_cache(real->artifact_id);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_TRUE(*read == mel);
}

TEST_F(StageCache, EvictionDeletesTheOldestUnpinnedRowsOnly) {
    // 300 rows: the 10 unpinned ones spread among 290 pinned ones.
    std::vector<std::string> unpinned;
    for (int i = 0; i < 300; ++i) {
        // False for i = 7, 37, 67 and so on up to 277, which makes ten unpinned rows.
        const bool pinned = i % 30 != 7;
        const std::string key = "k" + std::to_string(i);
        auto stored = store_->put_cache(draft("selected_f0", key, key, pinned));
        ASSERT_TRUE(stored.has_value());
        if (!pinned) {
            unpinned.push_back(stored->artifact_id);
        }
    }
    ASSERT_EQ(unpinned.size(), 10u);
    // The argument is the number of rows to keep, and pinned rows count towards it. Here 300 - 256
    // = 44 rows are too many, but only ten may go, so 290 stay, still above the limit.
    auto evicted = store_->evict_unpinned(256);
    ASSERT_TRUE(evicted.has_value()) << evicted.error().message();
    EXPECT_EQ(*evicted, 10u);
    EXPECT_EQ(sqlite3(dir_ / "song.velmora", "SELECT COUNT(*), SUM(pinned) FROM track_cache").out,
              "290|290\n");

    auto none = store_->evict_unpinned(1000);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, 0u);
}

TEST_F(StageCache, EvictionFollowsRowOrderAndCompactionVacuums) {
    std::vector<std::string> ids;
    const std::string big(200000, 'x');
    for (int i = 0; i < 6; ++i) {
        // The payload is a temporary string that the draft only views. It lives to the end of this
        // full expression, and so until put_cache has returned.
        auto stored = store_->put_cache(draft("mel", "k" + std::to_string(i), big + std::to_string(i)));
        ASSERT_TRUE(stored.has_value());
        ids.push_back(stored->artifact_id);
    }
    // Rewriting the first triple keeps it the oldest row.
    auto rewritten = store_->put_cache(draft("mel", "k0", "small"));
    ASSERT_TRUE(rewritten.has_value());
    // The new payload gave the row a new id, and the loop below must look for that one.
    ids[0] = rewritten->artifact_id;

    // Checkpoint the WAL so that the file sizes tell what the tables hold.
    ASSERT_TRUE(store_->connection().execute("PRAGMA wal_checkpoint(TRUNCATE)").has_value());
    auto compacted = store_->compact_cache(4);
    ASSERT_TRUE(compacted.has_value()) << compacted.error().message();
    // Six rows with four to keep: k0 and k1 go. Had the rewrite moved k0 to the end, k1 and k2
    // would have gone instead.
    EXPECT_EQ(compacted->deleted, 2u);
    // The five payloads still at full length hold 5 * 200001 = 1000005 bytes, so the file must be
    // larger than this even without the replaced one.
    EXPECT_GT(compacted->size_before, 1000000u);
    EXPECT_GT(compacted->size_after, 0u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(store_->cache_by_id(ids[i]).has_value(), i >= 2) << "row " << i;
    }
    // In WAL mode the result of VACUUM goes to the journal first, so the main file shrinks only
    // after another checkpoint.
    ASSERT_TRUE(store_->connection().execute("PRAGMA wal_checkpoint(TRUNCATE)").has_value());
    EXPECT_LT(std::filesystem::file_size(dir_ / "song.velmora"), compacted->size_before);

    // Nothing to evict: compaction still runs VACUUM, and reports 0 rows.
    auto again = store_->compact_cache(100);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->deleted, 0u);

    // Inside a transaction VACUUM fails with SQLite's error.
    ASSERT_TRUE(store_->connection().execute("BEGIN").has_value());
    auto inside = store_->compact_cache(100);
    ASSERT_FALSE(inside.has_value());
    EXPECT_EQ(inside.error().kind, StoreError::Kind::Sql);
    // Ends the transaction opened above, which the failed compaction must have left open for
    // ROLLBACK to succeed.
    ASSERT_TRUE(store_->connection().execute("ROLLBACK").has_value());
}

TEST(StageCacheInMemory, CompactionOfAnInMemoryProjectReportsZeroSizes) {
    auto store = ProjectStore::open_in_memory();
    ASSERT_TRUE(store.has_value());
    auto compacted = store->compact_cache(256);
    ASSERT_TRUE(compacted.has_value()) << compacted.error().message();
    // The project has no rows, so there is nothing to evict; the sizes are zero because there is
    // no file to measure.
    EXPECT_EQ(compacted->deleted, 0u);
    EXPECT_EQ(compacted->size_before, 0u);
    EXPECT_EQ(compacted->size_after, 0u);
}

TEST(StageCacheIds, SameContentUnderAnotherTripleCollidesOnThePrimaryKey) {
    // Track "ab" + stage "c" and track "a" + stage "bc" hash the same bytes.
    auto store = ProjectStore::open_in_memory();
    ASSERT_TRUE(store.has_value());
    // Both drafts join to the same text, "abckp": "ab" + "c" + "k" + "p" here and "a" + "bc" + "k"
    // + "p" below.
    CacheArtifactDraft first = draft("c", "k", "p");
    first.track_id = "ab";
    CacheArtifactDraft second = draft("bc", "k", "p");
    second.track_id = "a";
    auto stored = store->put_cache(first);
    ASSERT_TRUE(stored.has_value());
    // The triples differ, so this is a new row and not a replacement of the first, yet it brings
    // an id already in use. The store passes on SQLite's error and does not overwrite the other
    // track's row.
    auto collided = store->put_cache(second);
    ASSERT_FALSE(collided.has_value());
    EXPECT_EQ(collided.error().kind, StoreError::Kind::Sql);
}

} // namespace
} // namespace project_store
