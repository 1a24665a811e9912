/*
 * Checks the step that completes an import after an adapter has produced a score. The first tests
 * cover its parts, the vocal lyric test and the slur inference, and the later ones run
 * finish_import as a whole: channel selection, lyric handling, voice and language binding, and the
 * repair of long names and bad numbers. Table cases compare the notes as one line of text written
 * by a shared helper. Expected warnings list the adapter's own first, then those the step adds.
 */
#include "editor/im_export/finish_import.h"
#include "editor/im_export/tests/midi_test_support.h"
#include "editor/long_names.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

namespace editor::im_export {
namespace {

using testing::note;

// Writes each note as channel, start-end, lyric and slur mark, "(" for a start and ")" for a stop,
// followed by a space. A missing lyric prints as "_", just like a lyric that is "_", while an
// empty lyric prints nothing and leaves two spaces in a row.
std::string describe(const score::ScoreDocument& score) {
    std::string out;
    for (const score::Note& n : score.notes) {
        out +=
            fmt::format("{} {}-{} {}{} ", n.channel.value, n.start_tick, n.end_tick, n.lyric ? *n.lyric : "_",
                        !n.slur                             ? ""
                        : *n.slur == score::SlurEdge::Start ? "("
                                                            : ")");
    }
    return out;
}

score::ScoreDocument score_of(std::vector<score::Note> notes) {
    score::ScoreDocument score;
    score.notes = std::move(notes);
    // Kept above the ids 1 to 5 that the tests give their notes, so an id handed out later cannot
    // collide with them.
    score.next_id = 100;
    return score;
}

TEST(FinishImport, VocalLyrics) {
    // Blanks, continuation marks and digits alone are not vocal, however they are spaced. One
    // letter is enough among digits or blanks, so "1a" is vocal and "123" is not.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false},
        {"", false},
        {"  ", false},
        {"+", false},
        {"-", false},
        {" + ", false},
        {"--", false},
        {"123", false},
        {"\xEF\xBF\xBD", false},
        {"la", true},
        {" a ", true},
        {"\xE3\x81\x82", true},
        {"1a", true},
        {"\xE2\x85\xA7", true}, // Roman numeral eight
        {"\xC2\xB2", false},    // superscript two is a number, not a letter
        {"\xE3\x80\x80"
         "x\xE3\x80\x80",
         true},
    };
    for (const auto& [lyric, vocal] : cases) {
        EXPECT_EQ(is_vocal_lyric(lyric), vocal) << lyric.value_or("<none>");
    }
}

// A run is a note with a vocal lyric and the notes that continue it on the same channel. The head
// gets the slur start, the last note the stop, and continuing notes without a lyric get "-".
TEST(FinishImport, MelismaRuns) {
    struct Case {
        const char* name;
        std::vector<score::Note> notes;
        const char* result;
    };
    // The first two cases fix the largest gap allowed. A note at 961 after an end of 960 is one
    // tick away and joins the run; at 962 it is two ticks away, so the stop falls on the note
    // before it and the late note keeps its missing lyric.
    const Case cases[] = {
        {"run with a one-tick gap",
         {note(1, 0, 480, 60, 0, "la"), note(2, 480, 960, 60, 0), note(3, 961, 1200, 60, 0),
          note(4, 1200, 1440, 60, 0, "lo")},
         "0 0-480 la( 0 480-960 - 0 961-1200 -) 0 1200-1440 lo "},
        {"a two-tick gap ends the run",
         {note(1, 0, 480, 60, 0, "la"), note(2, 480, 960, 60, 0), note(3, 962, 1200, 60, 0),
          note(4, 1200, 1440, 60, 0, "lo")},
         "0 0-480 la( 0 480-960 -) 0 962-1200 _ 0 1200-1440 lo "},
        {"head followed by a vocal note: nothing",
         {note(1, 0, 480, 60, 0, "la"), note(2, 480, 960, 60, 0, "lo")},
         "0 0-480 la 0 480-960 lo "},
        {"marks and empty lyrics continue and are kept; overlap qualifies; old marks cleared",
         [] {
             // The second note starts at 400, before the head ends at 480, and still continues the
             // run. The lyrics "+", "" and "-" all continue it and are left as they are.
             std::vector<score::Note> n = {note(1, 0, 480, 60, 1, "a"), note(2, 400, 960, 60, 1, "+"),
                                           note(3, 960, 1000, 60, 1, ""), note(4, 1000, 1100, 60, 1, "-")};
             // A stop in the middle of the run. The expected text has no mark there and one stop
             // on the last note, so inference must clear old marks inside a run.
             n[1].slur = score::SlurEdge::Stop;
             return n;
         }(),
         "1 0-480 a( 1 400-960 + 1 960-1000  1 1000-1100 -) "},
        {"channels are separate; notes outside runs keep their marks",
         [] {
             // The channel 1 note begins exactly where the channel 0 head ends but does not
             // continue it. The third note, 1520 ticks after the head, is on the right channel but
             // too far away.
             std::vector<score::Note> n = {note(1, 0, 480, 60, 0, "a"), note(2, 480, 960, 60, 1),
                                           note(3, 2000, 2100, 60, 0)};
             // This note belongs to no run, so its mark must survive, unlike the one in the case
             // above.
             n[2].slur = score::SlurEdge::Start;
             return n;
         }(),
         "0 0-480 a 1 480-960 _ 0 2000-2100 _( "},
        {"a continuation before any head stays",
         {note(1, 0, 480, 60, 0), note(2, 480, 960, 60, 0, "la"), note(3, 960, 990, 60, 0)},
         "0 0-480 _ 0 480-960 la( 0 960-990 -) "},
    };
    for (const Case& c : cases) {
        score::ScoreDocument score = score_of(c.notes);
        // Edits the score in place, which is why each case is first copied into a score of its
        // own.
        infer_melisma_slurs(score);
        EXPECT_EQ(describe(score), c.result) << c.name;
    }
}

TEST(FinishImport, ChannelsWarningsAndOrder) {
    // Two voices: channel 2 has a sung note and one without a lyric, and channel 7 holds only
    // marks. " + " differs from "+" by its spaces, which several cases depend on.
    const std::vector<score::Note> notes = {note(1, 0, 480, 60, 2, "la"), note(2, 480, 960, 60, 2),
                                            note(3, 0, 480, 64, 7, "~"), note(4, 480, 960, 64, 7, " + "),
                                            note(5, 960, 1000, 64, 7, "_")};
    struct Case {
        const char* name;
        ImportOptions options;
        // What the adapter permits, apart from what the user asks for. With both off, the
        // unrolling and filtering options have no effect.
        bool allow_filter, allow_unroll;
        const char* result;
        // Only the warnings finish_import adds; the loop puts the adapter's own in front.
        std::vector<IoWarning> warnings;
        // The active channel expected afterwards: the chosen destination or source channel, or
        // else channel 2, the first one with notes.
        std::uint8_t active;
    };
    // Lets a table row set just the options it is about, with the rest left at their defaults.
    auto options = [](auto edit) {
        ImportOptions o;
        edit(o);
        return o;
    };
    // Warnings count channels from 1, so source channel 2 is reported as 3. In the destination
    // case both voices merge on channel 4 and come out ordered by start tick, not voice by voice.
    const Case cases[] = {
        {"nothing asked",
         {},
         true,
         true,
         "2 0-480 la 2 480-960 _ 7 0-480 ~ 7 480-960  +  7 960-1000 _ ",
         {},
         2},
        {"source channel keeps one voice and warns",
         options([](ImportOptions& o) { o.source_channel = score::MidiChannel{2}; }),
         false,
         false,
         "2 0-480 la 2 480-960 _ ",
         {{"channel-filtered", "Imported only source MIDI channel 3"}},
         2},
        {"a source channel without notes drops them all and becomes active",
         options([](ImportOptions& o) { o.source_channel = score::MidiChannel{9}; }),
         false,
         false,
         "",
         {{"channel-filtered", "Imported only source MIDI channel 10"}},
         9},
        // " + " is not exactly "+": it heads a run, and its slur mark keeps it.
        {"unroll, then slurs, then the unvoiced filter",
         options([](ImportOptions& o) {
             // Unrolling turns "~" and "_" into "-", and slurs then give the lyricless channel 2
             // note its "-". The filter runs last and finds nothing to drop, so no warning is
             // expected. Filtering before the slurs would lose that channel 2 note.
             o.unroll_lyrics = true;
             o.auto_slur = true;
             o.filter_unvoiced = true;
         }),
         true,
         true,
         "2 0-480 la( 2 480-960 -) 7 0-480 - 7 480-960  + ( 7 960-1000 -) ",
         {},
         2},
        {"the unvoiced filter keeps exact marks and drops blank and spaced ones",
         options([](ImportOptions& o) {
             // The same as the case above but without slurs. The lyricless note on channel 2 and "
             // + " on channel 7 now have neither an exact mark nor a slur, which makes the two
             // notes the warning counts.
             o.unroll_lyrics = true;
             o.filter_unvoiced = true;
         }),
         true,
         true,
         "2 0-480 la 7 0-480 - 7 960-1000 - ",
         {{"unvoiced-notes-filtered", "Filtered 2 MusicXML note(s) without vocal text"}},
         2},
        {"adapter switches off: no unrolling, no filtering",
         options([](ImportOptions& o) {
             // The same options as the case before, so any difference in the result comes from the
             // adapter's switches alone.
             o.unroll_lyrics = true;
             o.filter_unvoiced = true;
         }),
         false,
         false,
         "2 0-480 la 2 480-960 _ 7 0-480 ~ 7 480-960  +  7 960-1000 _ ",
         {},
         2},
        {"destination moves every note and is not fitted",
         options([](ImportOptions& o) { o.destination_channel = score::MidiChannel{4}; }),
         false,
         false,
         "4 0-480 la 4 0-480 ~ 4 480-960 _ 4 480-960  +  4 960-1000 _ ",
         {},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        score::ScoreDocument score = score_of(notes);
        // No note and no expected result uses channel 11, so a case passes only when finish_import
        // sets the active channel itself.
        score.active_channel = score::MidiChannel{11};
        std::vector<IoWarning> adapter_warnings = {{"adapter", "first"}};
        FinishedImport done =
            finish_import(std::move(score), adapter_warnings, c.options, c.allow_filter, c.allow_unroll);
        EXPECT_EQ(describe(done.score), c.result);
        // Comparing the whole list checks the order as well: added warnings must follow the
        // adapter's.
        std::vector<IoWarning> expected = adapter_warnings;
        expected.insert(expected.end(), c.warnings.begin(), c.warnings.end());
        EXPECT_EQ(done.warnings, expected);
        EXPECT_EQ(done.score.active_channel.value, c.active);
    }
}

// Without notes the active channel falls back to 0, unless a source channel was asked for, which
// then wins even though nothing is on it.
TEST(FinishImport, ActiveChannelOfAnEmptyScore) {
    ImportOptions options;
    EXPECT_EQ(finish_import(score_of({}), {}, options, false, false).score.active_channel.value, 0);
    options.source_channel = score::MidiChannel{5};
    const FinishedImport done = finish_import(score_of({}), {}, options, false, false);
    EXPECT_EQ(done.score.active_channel.value, 5);
    EXPECT_TRUE(done.warnings.empty()); // nothing was dropped
    // The one note is already on source channel 5. The filter removes nothing, so it must stay
    // silent: the warning depends on dropped notes, not on the option being set.
    const FinishedImport kept = finish_import(score_of({note(1, 0, 9, 60, 5)}), {}, options, false, false);
    EXPECT_TRUE(kept.warnings.empty());
    EXPECT_EQ(kept.score.notes.size(), 1u);
}

// Voice and language go only to channels that have notes, here 1 and 3, while channel 0 shows what
// an unused cast keeps.
TEST(FinishImport, VoiceAndLanguageBinding) {
    score::ScoreDocument score = score_of({note(1, 0, 480, 60, 1), note(2, 0, 480, 60, 3)});
    score.casts[1].name = "Cast 2"; // a default name: emptied
    score.casts[3].name = "Cast";   // four bytes: kept
    score.casts[5].language_plugin_id = "old.plugin";
    score.casts.resize(4); // cast_mut pads the list back to 16

    ImportOptions options;
    options.cast_id = "zephyron.miral";
    // The spaces matter: the language code is stored exactly as given, while the plug-in id below
    // is trimmed.
    options.language = " ja ";
    options.language_plugin_id = "  lang.ja  ";
    const score::ScoreDocument done = finish_import(score, {}, options, false, false).score;
    ASSERT_EQ(done.casts.size(), 16u);
    EXPECT_EQ(done.casts[1].cast_id, "zephyron.miral");
    EXPECT_EQ(done.casts[1].name, "");
    // Binding a voice without a cast name empties only names of the default form, so this one,
    // which has no number, is kept.
    EXPECT_EQ(done.casts[3].name, "Cast");
    EXPECT_EQ(done.casts[0].cast_id, "");
    EXPECT_EQ(done.casts[1].language.code, " ja ");
    // "vi" is the code a cast has when nothing sets it; channel 0 has no notes and keeps it.
    EXPECT_EQ(done.casts[0].language.code, "vi");
    EXPECT_EQ(done.casts[1].language_plugin_id, "lang.ja");
    EXPECT_EQ(done.casts[3].language_plugin_id, "lang.ja");
    EXPECT_EQ(done.casts[5].language_plugin_id, "");

    // These options still carry the cast id from above, which a cast name needs to take effect. A
    // given name replaces even one that is not a default, here "Alto".
    options.cast_name = "Miral";
    // A blank id trims to nothing, and that clears the language plug-in of every cast, including
    // channel 9, which has no notes.
    options.language_plugin_id = "  ";
    score = score_of({note(1, 0, 480, 60, 1)});
    score.casts[1].name = "Alto";
    score.casts[9].language_plugin_id = "other";
    const score::ScoreDocument named = finish_import(score, {}, options, false, false).score;
    EXPECT_EQ(named.casts[1].name, "Miral");
    for (const score::VocalCast& cast : named.casts) {
        EXPECT_EQ(cast.language_plugin_id, "");
    }

    // A name without a cast id does nothing; no notes bind no voice.
    ImportOptions name_only;
    name_only.cast_name = "Miral";
    EXPECT_EQ(finish_import(score, {}, name_only, false, false).score.casts[1].name, "Alto");
    // The counterpart without notes: an id is given, but no channel is in use to receive it.
    ImportOptions id_only;
    id_only.cast_id = "x";
    for (const score::VocalCast& cast : finish_import(score_of({}), {}, id_only, false, false).score.casts) {
        EXPECT_EQ(cast.cast_id, "");
    }
}

TEST(FinishImport, NamesTooLongToKeepAreCutWithOneWarning) {
    // A MIDI track name or a MusicXML title becomes the score's name; a
    // plug-in format may fill in any name of the score.
    score::ScoreDocument score = score_of({note(1, 0, 480, 60, 0)});
    // One long name in each of three places: the score, a cast and a plug-in layer. They are
    // counted together, so the single warning says 3. One-byte characters let the expected results
    // be exactly the bound long.
    score.name = std::string(150'000, 'n');
    score.casts[0].name = std::string(2000, 'v');
    score.casts[0].plugin_layers = {{std::string(2000, 'p'), true}};
    const FinishedImport done =
        finish_import(std::move(score), {{"adapter", "kept"}}, ImportOptions{}, false, false);
    EXPECT_EQ(done.score.name, std::string(kMaxNameBytes, 'n'));
    EXPECT_EQ(done.score.casts[0].name, std::string(kMaxNameBytes, 'v'));
    EXPECT_EQ(done.score.casts[0].plugin_layers[0].package_id, std::string(kMaxNameBytes, 'p'));
    EXPECT_EQ(done.warnings, (std::vector<IoWarning>{
                                 {"adapter", "kept"},
                                 {"long-names-cut", "3 name(s) were longer than 1024 bytes and were cut"}}));
    // Names within the bound raise no warning.
    EXPECT_TRUE(finish_import(score_of({note(1, 0, 480, 60, 0)}), {}, ImportOptions{}, false, false)
                    .warnings.empty());
}

TEST(FinishImport, NumbersOutOfRangeAreHeldWithOneWarning) {
    // A plug-in format fills in any number of the score: a NaN gain, an
    // infinite vibrato rate, a tempo below zero.
    score::ScoreDocument score = score_of({note(1, 0, 480, 60, 0)});
    // The three bad values are repaired in different ways: the gain returns to 1.0, the vibrato
    // rate to 5.5, and the tempo point at tick 960 is removed while the valid one at 0 stays. All
    // three count towards the one warning.
    score.casts[0].gain = std::numeric_limits<float>::quiet_NaN();
    score.notes[0].pitch_expression.vibrato =
        score::VibratoSettings{.depth_cents = 30.0f, .rate_hz = std::numeric_limits<float>::infinity()};
    score.tempo_map = {{0, 100.0}, {960, -50.0}};
    const FinishedImport done =
        finish_import(std::move(score), {{"adapter", "kept"}}, ImportOptions{}, false, false);
    // Compared with the replacement value because NaN is unequal even to itself.
    EXPECT_EQ(done.score.casts[0].gain, 1.0f);
    EXPECT_EQ(done.score.notes[0].pitch_expression.vibrato->rate_hz, 5.5f);
    EXPECT_EQ(done.score.tempo_map, (std::vector<score::TempoPoint>{{0, 100.0}}));
    EXPECT_EQ(done.warnings, (std::vector<IoWarning>{
                                 {"adapter", "kept"},
                                 {"numbers-out-of-range",
                                  "3 number(s) were not finite or out of range and were reset or clamped"}}));
}

// Neither kind of error adds a prefix, so a message has to make sense on its own.
TEST(FinishImport, IoErrorDisplaysItsMessageAlone) {
    EXPECT_EQ(IoError::unsupported("no adapter for this file").display(), "no adapter for this file");
    EXPECT_EQ(IoError::failed("malformed midi: x").display(), "malformed midi: x");
}

} // namespace
} // namespace editor::im_export
