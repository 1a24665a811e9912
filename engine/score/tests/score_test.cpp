/*
 * Tests Score, which keeps two lists of labels: one entry per phone, and the acoustic labels,
 * which may be cut finer. A score from plain labels or label text has the same content in both.
 * One built from an engine score, a phone plan and an authored track also keeps those records and
 * splits a slurred vowel where its notes change. Retiming by labels, timing text or corrections
 * returns a new score, and in a structured score the acoustic rows follow. Times are in units of
 * 100 ns: 10'000 make a millisecond and 100'000 a frame.
 */
#include "engine/score/frames.h"
#include "engine/score/phone_set.h"
#include "engine/score/score.h"

#include "engine/score/tests/structured_fixture.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

using engine::score::Label;
using engine::score::Note;
using engine::score::Score;
using engine::score::testing::make_records;
using engine::score::testing::PhoneSpec;
namespace lp = language_protocol;
namespace fs = std::filesystem;

namespace {

Label plain(std::string_view phoneme, std::int64_t start, std::int64_t end) {
    Label l;
    // The lookup result is dereferenced unchecked, so phoneme must be a name in PHONE_SET.
    l.phoneme = *engine::score::phone_set_index(phoneme);
    l.start = start;
    l.end = end;
    l.context = fmt::format("x-{}+y/E:C4]", phoneme);
    l.note = Note::midi(60);
    return l;
}

std::vector<std::int64_t> starts(const std::vector<Label>& labels) {
    std::vector<std::int64_t> out;
    for (const Label& l : labels) {
        out.push_back(l.start);
    }
    return out;
}

std::vector<std::int64_t> ends(const std::vector<Label>& labels) {
    std::vector<std::int64_t> out;
    for (const Label& l : labels) {
        out.push_back(l.end);
    }
    return out;
}

// A sung phrase between two pauses: pau, k, a (slurred over two notes), pau.
engine::score::testing::Records sung_records() {
    // Durations run end to end, so the phones start at 0, 1'000'000, 1'500'000 and 7'000'000, and
    // the last ends at 8'000'000. Notes are placed in ticks, 96 of which last 100 ms here: n2
    // starts at 480, which is 5'000'000, inside the vowel. The expected values of several tests
    // rest on these numbers.
    return make_records({{"p1", "g1", "pau", 1'000'000, {}, true},
                         {"p2", "n1", "k", 500'000, {"n1"}},
                         {"p3", "n1", "a", 5'500'000, {"n1", "n2"}},
                         {"p4", "g2", "pau", 1'000'000, {}, true}},
                        {{"n1", 144, 480, 60, "ka", {"start"}}, {"n2", 480, 768, 64, "-"}});
}

} // namespace

TEST(ScoreFromLabels, PlainScoresCopyLabelsForTheAcousticStages) {
    auto score = Score::parse_lab_from("0 100000 a^b-pau+c/E:xx]\n100000 300000 a^b-a+c/E:C4]\n", "input");
    ASSERT_TRUE(score) << score.error().message();
    EXPECT_EQ(score->labels().size(), 2u);
    EXPECT_EQ(score->acoustic_labels(), score->labels());
    EXPECT_EQ(score->phrases(), (std::vector<engine::score::Phrase>{{0, 1, false}, {1, 2, true}}));
    EXPECT_EQ(score->acoustic_phrases(), score->phrases());
    EXPECT_FALSE(score->structured());
    // The last label ends at 300'000 units, which is 30 ms or three frames of 10 ms.
    EXPECT_EQ(score->frame_count().value(), 3u);
    EXPECT_EQ(score_to_lab(*score).value(), "0 100000 a^b-pau+c/E:xx]\n100000 300000 a^b-a+c/E:C4]\n");
    EXPECT_EQ(score->note_count(0, 2), 0u);
    EXPECT_EQ(score->acoustic_note_count(0, 2), 0u);
    // Two layers have to be told apart: the call itself can fail, and a call that succeeds can
    // still hold no list.
    auto notes = score->authored_frame_notes();
    ASSERT_TRUE(notes);
    EXPECT_FALSE(notes->has_value()); // absent, not an empty list

    auto bad = Score::parse_lab_from("0 100 a-B+c/E:C4]", "input");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "unsupported phoneme \"B\" at input:1");
}

TEST(ScoreFromLabels, LabelFiles) {
    const test_support::TempDir scratch("score-lab-file");
    const fs::path& dir = scratch.path();
    test_support::write_file(dir / "song.lab", "\n0 100000 a^b-a+c/E:C4]\n\n100000 200000 x\n");
    test_support::write_file(dir / "latin1.lab", "0 100000 a^b-a+c/E:C4]\xE9\n");

    auto bad_line = Score::from_lab_file(dir / "song.lab");
    ASSERT_FALSE(bad_line);
    EXPECT_EQ(bad_line.error().message(),
              fmt::format("invalid label at {}: central phoneme is missing", (dir / "song.lab:4").string()));

    auto missing = Score::from_lab_file(dir / "absent.lab");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              fmt::format("failed to read label file {}", (dir / "absent.lab").string()));
    ASSERT_TRUE(std::holds_alternative<const base::IoError*>(missing.error().source()));
    // The system's error code stays reachable through the source, so a caller can tell an absent
    // file from other read failures.
    EXPECT_EQ(std::get<const base::IoError*>(missing.error().source())->code, ENOENT);

    auto not_utf8 = Score::from_lab_file(dir / "latin1.lab");
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().message(),
              fmt::format("failed to read label file {}", (dir / "latin1.lab").string()));

    auto directory = Score::from_lab_file(dir);
    ASSERT_FALSE(directory);
    EXPECT_TRUE(std::holds_alternative<engine::Error::LabelRead>(directory.error().value));
}

TEST(ScoreFromEngineScore, RowsBecomeLabels) {
    // The sung rows differ in where their pitch comes from: midi alone, midi together with a
    // context note, and a context note alone.
    auto r =
        make_records({{"p1", "g1", "pau", 1'000'000, {}, true},
                      {"p2", "n1", "k", 500'000, {}, false, 0, lp::PhoneRole::Pre, 62},
                      {"p3", "n1", "a", 500'000, {}, false, 0, lp::PhoneRole::Anchor, 62, "Bb4"},
                      {"p4", "n2", "a", 500'000, {}, false, 0, lp::PhoneRole::Anchor, std::nullopt, "A#3"}},
                     {});
    auto score = Score::from_engine_score(r.engine_score);
    ASSERT_TRUE(score) << score.error().message();
    const auto& labels = score->labels();
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[0].note, Note::rest());
    // A row without contexts gets an empty context string; none is made up from its phoneme and
    // pitch.
    EXPECT_EQ(labels[0].context, "");
    EXPECT_EQ(labels[1].note, Note::midi(62));
    EXPECT_EQ(labels[1].context, "");
    EXPECT_EQ(labels[1].start, 1'000'000);
    EXPECT_EQ(labels[1].end, 1'500'000);
    EXPECT_EQ(labels[1].phoneme, *engine::score::phone_set_index("k"));
    EXPECT_EQ(labels[2].note, Note::midi(70)); // the context's note wins over `midi`
    EXPECT_EQ(labels[2].context, r.engine_score.rows[2].contexts->serialize());
    EXPECT_EQ(labels[3].note, Note::midi(58)); // a sharp reads here, unlike in label text
    EXPECT_FALSE(score->structured());
}

TEST(ScoreFromEngineScore, ErrorLocations) {
    // The valid records are built once. Each case edits its own copy of the engine score, so a
    // message stems from a single change.
    const auto base_records =
        make_records({{"p1", "g1", "pau", 1'000'000, {}, true},
                      {"p2", "n1", "k", 500'000},
                      {"p3", "n1", "a", 500'000, {}, false, 0, lp::PhoneRole::Anchor, std::nullopt, "C4"}},
                     {});
    struct Case {
        std::string name;
        std::function<void(lp::EngineScore&)> change;
        std::string expected;
    };
    // Note errors count rows from one, so rows[2] is row 3. The continuity error counts from zero:
    // moving the start of rows[1] by one unit parts it from the end of rows[0] and is reported at
    // 1.
    const std::vector<Case> cases = {
        {"row 3 note", [](lp::EngineScore& s) { s.rows[2].contexts->e[0] = "c4"; },
         "unsupported Sinsy note \"c4\" at velmora.language/v2:row:3"},
        {"row 3 note H", [](lp::EngineScore& s) { s.rows[2].contexts->e[0] = "H4"; },
         "unsupported Sinsy note \"H4\" at velmora.language/v2:row:3"},
        // The contract's validation refuses phonemes outside the engine's
        // set before any row is read.
        {"row 3 phoneme", [](lp::EngineScore& s) { s.rows[2].phoneme = "A"; },
         "invalid label at velmora.language/v2: unsupported engine phoneme `A`"},
        {"empty", [](lp::EngineScore& s) { s.rows.clear(); },
         "invalid label at velmora.language/v2: engine score is empty"},
        {"gap", [](lp::EngineScore& s) { s.rows[1].start100ns += 1; },
         "invalid label at velmora.language/v2: engine rows are not continuous at 1"},
    };
    for (const Case& c : cases) {
        lp::EngineScore score = base_records.engine_score;
        c.change(score);
        auto result = Score::from_engine_score(score);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message(), c.expected) << c.name;
    }
}

TEST(ScoreFromStructured, KeepsRecordsAndAcousticRows) {
    const auto r = sung_records();
    auto score = Score::from_structured(r.engine_score, r.phone_plan, r.authored_track);
    ASSERT_TRUE(score) << score.error().message();
    ASSERT_TRUE(score->structured());
    EXPECT_EQ(score->structured()->engine_score, r.engine_score);
    EXPECT_EQ(score->structured()->phone_plan, r.phone_plan);
    EXPECT_EQ(score->structured()->authored_track, r.authored_track);
    EXPECT_EQ(score->labels().size(), 4u);
    // The slurred vowel (1.5e6..7.0e6) splits where n2 starts (5.0e6), and
    // its 350 ms in n1 are halved.
    EXPECT_EQ(starts(score->acoustic_labels()),
              (std::vector<std::int64_t>{0, 1'000'000, 1'500'000, 3'250'000, 5'000'000, 7'000'000}));
    EXPECT_EQ(score->structured()->acoustic_rows.size(), 6u);
    // The ranges index acoustic labels, not phones, so the sung phrase 1 to 5 covers k and the
    // three pieces of the vowel.
    EXPECT_EQ(score->acoustic_phrases(),
              (std::vector<engine::score::Phrase>{{0, 1, false}, {1, 5, true}, {5, 6, false}}));
    // Row 3 is the last piece before the cut at 5'000'000 and keeps the key of n1; row 4 starts at
    // the cut and takes the key of n2.
    EXPECT_EQ(score->acoustic_labels()[3].note, Note::midi(60));
    EXPECT_EQ(score->acoustic_labels()[4].note, Note::midi(64));

    // By phones there is one note, since k and the slurred vowel both belong to n1. The acoustic
    // rows carry n2 as well, so they count two. Ranges exclude their end and are cut to the rows,
    // so 3 to 99 is just the last pause.
    EXPECT_EQ(score->note_count(0, 4), 1u); // rows of n1 count once, gaps not at all
    EXPECT_EQ(score->note_count(0, 0), 0u);
    EXPECT_EQ(score->note_count(3, 99), 0u); // cut to the rows
    EXPECT_EQ(score->note_count(99, 200), 0u);
    EXPECT_EQ(score->acoustic_note_count(0, 6), 2u);
    EXPECT_EQ(score->acoustic_note_count(3, 4), 1u);
    EXPECT_EQ(score->acoustic_note_count(2, 100), 2u);

    auto notes = score->authored_frame_notes();
    ASSERT_TRUE(notes) << notes.error().message();
    ASSERT_TRUE(notes->has_value());
    const auto& frames = **notes;
    // 8'000'000 units at 100'000 a frame give 80. Frame 10 is already n1 because its consonant k
    // starts at 1'000'000; n2 begins at frame 50 and gives way to the pause at frame 70.
    ASSERT_EQ(frames.size(), 80u);
    EXPECT_EQ(frames[0], std::nullopt);
    EXPECT_EQ(frames[10], "n1");
    EXPECT_EQ(frames[49], "n1");
    EXPECT_EQ(frames[50], "n2");
    EXPECT_EQ(frames[69], "n2");
    EXPECT_EQ(frames[70], std::nullopt);
}

TEST(ScoreFromStructured, RefusesMismatchedRecords) {
    // Each call gets one altered copy beside two unchanged records. Dropping the plan's last phone
    // leaves the engine row of p4 without a source.
    const auto r = sung_records();
    auto other_schema = r.authored_track;
    other_schema.schema = "velmora.track/v1";
    auto other_track = r.authored_track;
    other_track.trackId = "voice-2";
    auto unplanned = r.phone_plan;
    unplanned.phones.pop_back();
    const std::string mismatch =
        "invalid label at velmora.language/v2: authored track does not match the structured engine score";
    EXPECT_EQ(Score::from_structured(r.engine_score, r.phone_plan, other_schema).error().message(), mismatch);
    EXPECT_EQ(Score::from_structured(r.engine_score, r.phone_plan, other_track).error().message(), mismatch);
    EXPECT_EQ(Score::from_structured(r.engine_score, unplanned, r.authored_track).error().message(),
              "invalid label at velmora.language/v2: engine row references unknown source phone `p4`");
}

TEST(ScoreRetiming, WithLabelsAndTimingLabText) {
    const Score plain_score =
        Score::from_plain_labels({plain("pau", 0, 100'000), plain("a", 100'000, 300'000)});
    const std::vector<Label> moved = {plain("pau", 0, 150'000), plain("a", 150'000, 300'000)};
    auto relabelled = plain_score.with_labels(moved);
    ASSERT_TRUE(relabelled);
    EXPECT_EQ(relabelled->labels(), Score::from_plain_labels(moved).labels());
    EXPECT_EQ(relabelled->acoustic_labels(), moved);
    EXPECT_EQ(plain_score.labels()[0].end, 100'000); // the old score is untouched

    // Only the two times of a row are used. The text after them is dropped, and the contexts stay
    // those of the old labels.
    auto timed = plain_score.with_timing_lab("0 120000 whatever\n\n120000 300000\n");
    ASSERT_TRUE(timed);
    EXPECT_EQ(ends(timed->labels()), (std::vector<std::int64_t>{120'000, 300'000}));
    EXPECT_EQ(timed->labels()[1].context, plain_score.labels()[1].context);
    // Rows are matched to labels by position, so too few or too many are refused rather than
    // applied in part.
    EXPECT_EQ(plain_score.with_timing_lab("0 10\n").error().message(),
              "invalid timing: timing has 1 rows; structured score has 2");
    EXPECT_EQ(plain_score.with_timing_lab("0 10\n10 20\n20 30\n").error().message(),
              "invalid timing: timing has 3 rows; structured score has 2");

    const auto r = sung_records();
    auto structured = Score::from_structured(r.engine_score, r.phone_plan, r.authored_track);
    ASSERT_TRUE(structured);
    // k now starts at 900'000 and the vowel at 1'600'000. The vowel's inner cuts stay at 3'250'000
    // and 5'000'000: its part in n1 is not halved afresh, which would cut at 3'300'000.
    auto retimed =
        structured->with_timing_lab("0 900000\n900000 1600000\n1600000 7000000\n7000000 8000000\n");
    ASSERT_TRUE(retimed) << retimed.error().message();
    ASSERT_TRUE(retimed->structured());
    // The acoustic rows follow their phones' new spans.
    EXPECT_EQ(starts(retimed->acoustic_labels()),
              (std::vector<std::int64_t>{0, 900'000, 1'600'000, 3'250'000, 5'000'000, 7'000'000}));
    EXPECT_EQ(ends(retimed->acoustic_labels()),
              (std::vector<std::int64_t>{900'000, 1'600'000, 3'250'000, 5'000'000, 7'000'000, 8'000'000}));
    // The stored engine score keeps its original times; the new ones show in the labels and
    // acoustic rows.
    EXPECT_EQ(retimed->structured()->engine_score, r.engine_score);
}

// Each start after the first is shifted by its correction, rounded to whole milliseconds with
// halves to even, and raised if needed to 10 ms after the previous new start. A label then ends
// where the next one starts. The last keeps its own end unless that leaves it shorter than 10 ms.
TEST(ScoreTimingCorrections, Vectors) {
    struct Case {
        std::string name;
        std::vector<Label> labels;
        // In seconds, one for each label. The first is not applied, so 7.0 leaves its label at 0.
        std::vector<float> corrections;
        std::vector<std::int64_t> starts;
        std::vector<std::int64_t> ends;
    };
    // Under "corrections move starts", k goes from 100 ms to 50 ms. The vowel goes from 150 ms to
    // 163 ms, not to the even 162, because 0.0125f is stored slightly above 0.0125. In the floor
    // case the starts would be -400 ms and -50 ms, so they are raised to 10 ms and 20 ms. In the
    // case pushed past its end, the start lands at 400 ms and the end moves from 120 ms to 410 ms.
    const std::vector<Case> cases = {
        {"zeros keep whole milliseconds",
         {plain("pau", 0, 1'000'000), plain("k", 1'000'000, 1'500'000), plain("a", 1'500'000, 4'000'000)},
         {0.0f, 0.0f, 0.0f},
         {0, 1'000'000, 1'500'000},
         {1'000'000, 1'500'000, 4'000'000}},
        {"half milliseconds round to even",
         {plain("pau", -200'000, 25'000), plain("k", 25'000, 135'000), plain("a", 135'000, 400'000),
          plain("a", 400'000, 545'000), plain("a", 545'000, 900'000)},
         {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
         {-200'000, 20'000, 140'000, 400'000, 540'000},
         {20'000, 140'000, 400'000, 540'000, 900'000}},
        {"corrections move starts",
         {plain("pau", 0, 1'000'000), plain("k", 1'000'000, 1'500'000), plain("a", 1'500'000, 4'000'000)},
         {7.0f, -0.05f, 0.0125f},
         {0, 500'000, 1'630'000},
         {500'000, 1'630'000, 4'000'000}},
        {"floor at the previous start plus 10 ms",
         {plain("pau", 0, 1'000'000), plain("k", 1'000'000, 1'500'000), plain("a", 1'500'000, 4'000'000)},
         {0.0f, -0.5f, -0.2f},
         {0, 100'000, 200'000},
         {100'000, 200'000, 4'000'000}},
        {"a last label pushed past its end lasts 10 ms",
         {plain("pau", 0, 1'000'000), plain("a", 1'000'000, 1'200'000)},
         {0.0f, 0.3f},
         {0, 4'000'000},
         {4'000'000, 4'100'000}},
        {"the first label keeps an off-grid start", {plain("a", 3, 100'007)}, {1.0f}, {3}, {100'007}},
    };
    for (const Case& c : cases) {
        const Score score = Score::from_plain_labels(c.labels);
        auto corrected = score.apply_timing_corrections(c.corrections);
        ASSERT_TRUE(corrected) << c.name << ": " << corrected.error().message();
        EXPECT_EQ(starts(corrected->labels()), c.starts) << c.name;
        EXPECT_EQ(ends(corrected->labels()), c.ends) << c.name;

        // Values beyond the labels are ignored.
        std::vector<float> longer = c.corrections;
        longer.insert(longer.end(), 5, 123.0f);
        auto same = score.apply_timing_corrections(longer);
        ASSERT_TRUE(same);
        EXPECT_EQ(same->labels(), corrected->labels()) << c.name;
    }
}

TEST(ScoreTimingCorrections, Failures) {
    std::vector<Label> ten;
    for (int i = 0; i < 10; ++i) {
        ten.push_back(plain("a", i * 100'000, (i + 1) * 100'000));
    }
    const Score score = Score::from_plain_labels(ten);
    // Too few values are refused, while surplus ones are accepted and ignored.
    EXPECT_EQ(score.apply_timing_corrections(std::vector<float>(9, 0.0f)).error().message(),
              "invalid timing: timing model returned 9 values for 10 labels");
    std::vector<float> bad(10, 0.0f);
    bad[0] = std::numeric_limits<float>::quiet_NaN(); // even the unused first value is checked
    EXPECT_EQ(score.apply_timing_corrections(bad).error().message(),
              "invalid timing: timing corrections must be finite");
    bad[0] = 0.0f;
    bad[9] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(score.apply_timing_corrections(bad).error().message(),
              "invalid timing: timing corrections must be finite");
    // 3e38 is a finite float and passes that check, but as milliseconds it is far beyond a 64-bit
    // integer, so the rounding step reports it.
    bad[9] = 3e38f;
    EXPECT_EQ(score.apply_timing_corrections(bad).error().message(),
              "arithmetic overflow while rounding timing boundary");
    // 1e12 s is 1e15 ms; times 10'000 that is 1e19, above the 64-bit maximum of about 9.2e18.
    bad[9] = 1e12f; // whole milliseconds fit, 100 ns units do not
    EXPECT_EQ(score.apply_timing_corrections(bad).error().message(),
              "arithmetic overflow while converting milliseconds to label ticks");
    // This start plus the 10 ms minimum would pass the 64-bit maximum. The call still succeeds,
    // and the label keeps its end 5 units after its start.
    const Score last = Score::from_plain_labels({plain("a", std::numeric_limits<std::int64_t>::max() - 10,
                                                       std::numeric_limits<std::int64_t>::max() - 5)});
    EXPECT_EQ(last.apply_timing_corrections(std::vector<float>{0.0f}).value().labels(), last.labels());
}

TEST(ScoreTimingCorrections, StructuredScoresRealignTheirAcousticRows) {
    const auto r = sung_records();
    auto score = Score::from_structured(r.engine_score, r.phone_plan, r.authored_track);
    ASSERT_TRUE(score);
    // k moves from 100 ms to 80 ms and the vowel from 150 ms to 160 ms. The acoustic rows take
    // both starts while the inner cuts stay put, and the frame count holds because the last end
    // has not moved.
    auto corrected = score->apply_timing_corrections(std::vector<float>{0.0f, -0.02f, 0.01f, 0.0f});
    ASSERT_TRUE(corrected) << corrected.error().message();
    EXPECT_EQ(starts(corrected->labels()), (std::vector<std::int64_t>{0, 800'000, 1'600'000, 7'000'000}));
    ASSERT_TRUE(corrected->structured());
    EXPECT_EQ(starts(corrected->acoustic_labels()),
              (std::vector<std::int64_t>{0, 800'000, 1'600'000, 3'250'000, 5'000'000, 7'000'000}));
    EXPECT_EQ(corrected->frame_count().value(), 80u);
}
