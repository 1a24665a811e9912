// The lenient score text reader: accepted forms, defaults of absent fields,
// failures with their exact messages and spans, hostile input.
#include "editor/score/score_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace editor::score {
namespace {

// A small score in the written form: one note with a vibrato, two casts.
const char* const kWritten = R"(ScoreDocument(
  name: "s",
  ppq: 480,
  tempo_bpm: 120.0,
  tempo_map: [
    TempoPoint(
      tick: 0,
      bpm: 120.0,
    ),
  ],
  time_beats: 3,
  time_beat_type: 4,
  active_channel: MidiChannel(1),
  casts: [
    VocalCast(
      name: "A",
      gain: 0.5,
    ),
    VocalCast(
      name: "B",
    ),
  ],
  meta: ScoreMeta(
    comments: "c",
  ),
  notes: [
    Note(
      id: NoteId(4),
      start_tick: 0,
      end_tick: 480,
      midi: 60,
      channel: MidiChannel(1),
      lyric: Some("la"),
      slur: Some(Stop),
      breath: false,
      accent: true,
      staccato: false,
      pitch_expression: PitchExpression(
        points: [
          PitchPoint(
            position: 0.5,
            cents: 10.0,
          ),
        ],
        vibrato: Some(VibratoSettings(
          depth_cents: 20.0,
        )),
      ),
    ),
  ],
  next_id: 5,
))";

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed read
// therefore goes on with an empty score. The message calls error() only on failure, as the
// streamed part is not evaluated otherwise.
ScoreDocument read_ok(std::string_view text) {
    auto read = read_score_text(text);
    EXPECT_TRUE(read) << read.error().text() << "\n" << text;
    return read ? *read : ScoreDocument{};
}

// A text that is wrongly accepted yields "<read>", which matches no expected message, so the
// caller's comparison fails as well.
std::string error_of(std::string_view text) {
    auto read = read_score_text(text);
    EXPECT_FALSE(read) << text;
    return read ? std::string("<read>") : read.error().text();
}

// A document text with the given fields between the parentheses.
std::string score_with(std::string_view fields) {
    // This head is 86 characters long, so the given fields begin at column 87. The columns
    // expected in the failure cases count on that and shift with any change here. The head has no
    // notes, so callers pass them where they matter.
    return "(name: \"s\", ppq: 480, tempo_bpm: 120.0, time_beats: 4, time_beat_type: 4, next_id: 1, " +
           std::string(fields) + ")";
}

std::string note_with(std::string_view fields) {
    // The nine characters added in front put the note's first field at column 96. For "id: 1" the
    // digit is then at column 100, where the expected span ends.
    return score_with("notes: [(" + std::string(fields) + ")]");
}

TEST(ScoreReader, TheWrittenSampleReadsWithDefaults) {
    const ScoreDocument score = read_ok(kWritten);
    EXPECT_EQ(score.time_beats, 3u);
    EXPECT_EQ(score.active_channel.value, 1);
    ASSERT_EQ(score.casts.size(), 2u); // padding to 16 is normalisation's
    EXPECT_EQ(score.casts[0].gain, 0.5f);
    // The second cast gives only its name, so this and the next two checks see defaults, while the
    // first cast shows a written gain.
    EXPECT_EQ(score.casts[1].gain, 1.0f);
    EXPECT_EQ(score.casts[1].language, LanguageId{});
    EXPECT_EQ(score.casts[1].vietnamese_tone_shape, project_store::VietnameseToneShape{});
    EXPECT_EQ(score.meta.comments, "c");
    EXPECT_EQ(score.meta.created_with, "");
    EXPECT_EQ(score.meta.stem_export_template, "{{project}} - {{channel}}.wav");
    ASSERT_EQ(score.notes.size(), 1u);
    const Note& note = score.notes[0];
    EXPECT_EQ(note.id, NoteId{4});
    EXPECT_EQ(note.lyric, "la");
    EXPECT_EQ(note.slur, SlurEdge::Stop);
    EXPECT_FALSE(note.phoneme_override);
    EXPECT_EQ(note.timing_nudge_ticks, 0);
    EXPECT_EQ(note.pitch_expression.points, (std::vector<PitchPoint>{{0.5f, 10.0f}}));
    // The text gives only the depth. The other three values are the defaults of a vibrato that is
    // present but incomplete.
    EXPECT_EQ(note.pitch_expression.vibrato,
              (VibratoSettings{.depth_cents = 20.0f, .rate_hz = 5.5f, .delay = 0.0f, .fade_in = 0.15f}));
    EXPECT_EQ(score.next_id, 5u);
}

TEST(ScoreReader, AbsentDocumentFieldsTakeTheirDefaults) {
    const ScoreDocument score = read_ok(score_with("notes: []"));
    // An absent list and a short one differ: without the field the document gets the full default
    // casts, while a written list with one cast keeps just that one, as checked below.
    EXPECT_EQ(score.tempo_map, default_tempo_map());
    EXPECT_EQ(score.casts, default_casts());
    EXPECT_EQ(score.meta, ScoreMeta{});
    EXPECT_EQ(score.active_channel.value, 0);

    // An empty cast is complete; a note gets its defaults.
    const ScoreDocument cast = read_ok(score_with("notes: [], casts: [VocalCast()]"));
    ASSERT_EQ(cast.casts.size(), 1u);
    EXPECT_EQ(cast.casts[0], VocalCast{});
    const ScoreDocument note =
        read_ok(note_with("id: NoteId(1), start_tick: 0, end_tick: 1, midi: 60, breath: true, accent: false, "
                          "staccato: false"));
    // The start, accent and staccato are not set here because the values written in the text equal
    // the defaults. A breath of true differs from its default and so shows that the flag is read.
    Note expected;
    expected.id = NoteId{1};
    expected.end_tick = 1;
    expected.midi = 60;
    expected.breath = true;
    EXPECT_EQ(note.notes.at(0), expected);
}

TEST(ScoreReader, LenientFormsReadAsTheSameDocument) {
    // Whole documents are compared, so a field that a variant loses or misreads shows up without a
    // check of its own.
    const ScoreDocument reference = read_ok(kWritten);
    const char* const variants[] = {
        // No type names, no trailing commas, one line.
        R"((name: "s", ppq: 480, tempo_bpm: 120.0, tempo_map: [(tick: 0, bpm: 120.0)], time_beats: 3,
            time_beat_type: 4, active_channel: (1), casts: [(name: "A", gain: 0.5), (name: "B")],
            meta: (comments: "c"), notes: [(id: (4), start_tick: 0, end_tick: 480, midi: 60, channel: (1),
            lyric: Some("la"), slur: Some(Stop), breath: false, accent: true, staccato: false,
            pitch_expression: (points: [(position: 0.5, cents: 10.0)], vibrato: Some((depth_cents: 20.0))))],
            next_id: 5))",
        // Fields in reverse order, other number forms, unknown fields.
        R"(ScoreDocument(next_id: 0x5, unknown: {"a": [1, (x: 2)], "b": Some(())},
            notes: [Note(pitch_expression: PitchExpression(vibrato: Some(VibratoSettings(depth_cents: 20)),
            points: [PitchPoint(cents: 10, position: 5e-1)]), staccato: false, accent: true, breath: false,
            slur: Some(Stop), lyric: Some(r#"la"#), channel: MidiChannel(1u8), midi: 0b111100,
            end_tick: 4_80, start_tick: +0, id: NoteId(4u64), extra: [])], meta: ScoreMeta(comments: "c"),
            casts: [VocalCast(gain: 0.5f32, name: "\u{41}"), VocalCast(name: "\x42")],
            active_channel: MidiChannel(1), time_beat_type: 4, time_beats: 3,
            tempo_map: [TempoPoint(bpm: 120, tick: 0)], tempo_bpm: 120, ppq: 480u32, name: "s"))",
        // Comments between all tokens, attributes at the head.
        R"(#![type = "velmora score"] // a score
            /* block /* nested */ comment */ ScoreDocument /**/ ( name /**/ : "s" /**/ , ppq: 480, tempo_bpm: 120.0,
            tempo_map: [TempoPoint(tick: 0, bpm: 120.0,),], time_beats: 3, time_beat_type: 4,
            active_channel: MidiChannel(1,), casts: [VocalCast(name: "A", gain: 0.5,), VocalCast(name: "B",),],
            meta: ScoreMeta(comments: "c",), notes: [Note(id: NoteId(4,), start_tick: 0, end_tick: 480, midi: 60,
            channel: MidiChannel(1), lyric: Some("la",), slur: Some(Stop,), breath: false, accent: true,
            staccato: false, pitch_expression: PitchExpression(points: [PitchPoint(position: 0.5, cents: 10.0,),],
            vibrato: Some(VibratoSettings(depth_cents: 20.0,),),),),], next_id: 5, // end
            ) // after the score
            )",
        // The extensions, switched on by the text.
        R"(#![enable(unwrap_newtypes, implicit_some, unwrap_variant_newtypes,)]
            (name: "s", ppq: 480, tempo_bpm: 120.0, time_beats: 3, time_beat_type: 4, active_channel: 1,
            casts: [(name: "A", gain: 0.5), (name: "B")], meta: (comments: "c"), notes: [(id: 4, start_tick: 0,
            end_tick: 480, midi: 60, channel: 1, lyric: "la", slur: Stop, breath: false, accent: true,
            staccato: false, pitch_expression: (points: [(position: 0.5, cents: 10.0)],
            vibrato: Some(depth_cents: 20.0)))], next_id: 5))",
    };
    for (const char* text : variants) {
        EXPECT_EQ(read_ok(text), reference) << text;
    }
}

TEST(ScoreReader, Failures) {
    // The text is an owned string since many rows build theirs from helpers. The expected error
    // begins with a line and column span, or with a single position where start and end coincide,
    // as for the empty text.
    struct Case {
        std::string text;
        const char* error;
    };
    // Complete by itself, so a row that appends one bad field fails at that field. It is 97
    // characters long and fills columns 96 to 192. After ", lyric: " the opening quote is then at
    // column 202, where that row's span ends.
    const std::string valid_note = "id: NoteId(1), start_tick: 0, end_tick: 1, midi: 60, breath: true, "
                                   "accent: false, staccato: false";
    // Several rows pin which fault is reported first. A repeated ppq is refused at its name,
    // before its malformed value 4.5.6 is read. A note lacking both midi and breath reports midi.
    // For 480.5 the integer ends before the point, so the complaint is a missing comma at column
    // 21 and not a bad number.
    const Case cases[] = {
        {"", "1:1: Expected opening `(` for struct `ScoreDocument`"},
        {"  // only a comment\n  ", "1:1-2:3: Expected opening `(` for struct `ScoreDocument`"},
        {"\xEF\xBB\xBF(name: \"s\")", "1:1: Expected opening `(` for struct `ScoreDocument`"},
        {"()", "1:1-1:2: Unexpected missing field named `name` in `ScoreDocument`"},
        {"Score(name: \"s\")", "1:1-1:6: Expected struct `ScoreDocument` but found `Score`"},
        {note_with("id: NoteId(1), start_tick: 0, end_tick: 1, accent: false, staccato: false"),
         "1:164-1:169: Unexpected missing field named `midi` in `Note`"},
        {"(name: \"s\", ppq: 480, ppq: 4.5.6)",
         "1:23-1:26: Unexpected duplicate field named `ppq` in `ScoreDocument`"},
        {score_with("notes: [], junk: [1, (a: ]"), "1:111-1:112: Expected a value"},
        {note_with("id: 1"), "1:99-1:100: Expected opening `(` for struct `NoteId`"},
        {note_with(valid_note + ", lyric: \"la\""), "1:201-1:202: Expected option"},
        {note_with(valid_note + ", lyric: Some(\"la\" \"x\")"), "1:211-1:212: Expected closing `)`"},
        {note_with("id: NoteId(1), start_tick: 0, end_tick: 1, midi: 300"),
         "1:145-1:148: Integer is out of bounds"},
        {"(name: \"s\", ppq: 480.5)", "1:18-1:21: Expected comma"},
        {"(name: \"s\", ppq: -1)", "1:18-1:20: Integer is out of bounds"},
        {"(name: \"s\", ppq: 0b12)", "1:18-1:22: Invalid digit '2' for base 2 integers"},
        {"(name: \"s\", ppq: 0x1G)", "1:18-1:21: Expected comma"},
        {"(name: \"s\", ppq: _480)", "1:17-1:18: Unexpected leading underscore in a number"},
        {"(name: \"s\", ppq: x)", "1:17-1:18: Expected integer"},
        {"(name: \"s\", ppq: 1, tempo_bpm: x)", "1:31-1:32: Expected float"},
        {"(name: \"s\", ppq: 1, tempo_bpm: ._5)", "1:32-1:33: Unexpected underscore in float"},
        {"(name: \"s\", ppq: 1, tempo_bpm: 1._5)", "1:32-1:34: Unexpected underscore in float"},
        {"(name: 5)", "1:7-1:8: Expected string"},
        {"(name: \"\\q\")", "1:8-1:11: Unknown escape character"},
        {note_with(valid_note.substr(0, valid_note.find(", breath")) + ", breath: yes"),
         "1:156-1:157: Expected boolean"},
        {note_with(valid_note + ", slur: Some(Middle)"),
         "1:206-1:212: Unexpected variant named `Middle` in enum `SlurEdge`, expected either `Start` or "
         "`Stop` instead"},
        {score_with("notes: [] x"), "1:96-1:97: Expected comma"},
        {score_with("notes: []) x"), "1:97-1:98: Non-whitespace trailing characters"},
        {score_with("notes: 5"), "1:93-1:94: Expected opening `[`"},
        {score_with("notes: [] /x"), "1:97-1:98: Unexpected char 'x'"},
        {score_with("notes: [] /* open"), "1:97-1:105: Unclosed block comment"},
        {score_with("\"notes\": []"), "1:86-1:87: Expected identifier"},
        {"#![enable(implicit_some unwrap_newtypes)] ()", "1:24-1:25: Expected comma"},
        {"#![enable(implicit_some] ()", "1:11-1:24: Expected closing `)]` after the enable attribute"},
        {"#![enable(shiny)] ()", "1:11-1:16: Unknown extension `shiny`"},
        {"#![deny(x)] ()", "1:3-1:4: Expected an `#![enable(...)]` attribute"},
        {"#![enable(explicit_struct_names)] (name: \"s\")",
         "1:34-1:35: Expected the explicit struct name `ScoreDocument`, but none was found"},
        {"(name: \"s\", ppq: 48", "1:18-1:20: Unexpected end of input"},
    };
    for (const Case& c : cases) {
        // The whole message is compared, so a change in wording or in a span fails here even if
        // the text is still refused.
        EXPECT_EQ(error_of(c.text), c.error) << c.text;
    }
}

TEST(ScoreReader, ValuesStayAsWritten) {
    // A channel of 20 is read as 20: limiting it is normalisation's.
    const std::string note =
        "id: NoteId(1), start_tick: 0, end_tick: 1, midi: 60, breath: true, accent: false, "
        "staccato: false";
    // at(0) throws if the read failed and read_ok handed back a score without notes, where an
    // index would be undefined behaviour.
    EXPECT_EQ(read_ok(note_with(note + ", channel: MidiChannel(20)")).notes.at(0).channel.value, 20);
    EXPECT_EQ(read_ok(note_with(note + ", language_override: Some(\" VI\")")).notes.at(0).language_override,
              LanguageId::from(" VI"));
    // Casts beyond 16 and a next_id that disagrees with the notes stay too.
    std::string casts = "casts: [";
    // Seventeen empty casts are one more than the usual sixteen. The comma after the last one is
    // allowed.
    for (int i = 0; i < 17; ++i) {
        casts += "(),";
    }
    EXPECT_EQ(read_ok(score_with("notes: [], " + casts + "]")).casts.size(), 17u);
    // With no notes, normalising would set next_id to 1. The reader alone must hand back the 99.
    EXPECT_EQ(read_ok("(name: \"s\", ppq: 480, tempo_bpm: 120, time_beats: 4, time_beat_type: 4, notes: [], "
                      "next_id: 99)")
                  .next_id,
              99u);
}

TEST(ScoreReader, HostileInputFailsCleanly) {
    // Deep nesting in an unknown field, in a parameter value and in records.
    const std::string deep_list(100000, '[');
    // Skipping the value of an unknown field has to count its depth as well, since recursion over
    // 100,000 open brackets could exhaust the stack. Only part of the message is looked for, so
    // the position is not pinned.
    EXPECT_EQ(error_of(score_with("notes: [], junk: " + deep_list)).find("Nesting limit exceeded") !=
                  std::string::npos,
              true);
    // The 200 brackets are all closed again, so the depth and not an unfinished list is what the
    // reader must object to.
    const std::string deep_parameter =
        score_with("notes: [], casts: [(plugin_parameters: {\"p\": {\"k\": " + std::string(200, '[') +
                   std::string(200, ']') + "}})]");
    EXPECT_NE(error_of(deep_parameter).find("Nesting limit exceeded"), std::string::npos);
    // These 200 openings are not closed, so the text is wrong in more than one way and only the
    // failure is asserted, not its message.
    std::string deep_some = score_with("notes: [], casts: [(selected_f0_artifact: ");
    for (int i = 0; i < 200; ++i) {
        deep_some += "Some(";
    }
    EXPECT_FALSE(read_score_text(deep_some));

    // Huge numbers.
    EXPECT_EQ(error_of("(name: \"s\", ppq: 99999999999999999999999999)"),
              "1:18-1:44: Integer is out of bounds");
    // Floats differ from integers here: 1e999 is beyond the range and reads as infinity, whereas
    // the oversized ppq above is an error.
    const ScoreDocument huge = read_ok(
        "(name: \"s\", ppq: 1, tempo_bpm: 1e999, time_beats: 4, time_beat_type: 4, notes: [], next_id: 1)");
    EXPECT_TRUE(std::isinf(huge.tempo_bpm));

    // Random bytes and random damage to a valid text: an error or a score,
    // never a crash.
    std::mt19937 random(20240607);
    // The texts are 0 to 199 bytes long, so empty input can occur too. The results are discarded,
    // because either outcome is acceptable and the test is that the call returns.
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 200, '\0');
        for (char& c : text) {
            // The conversion keeps the low eight bits, so all byte values can occur, among them
            // zero bytes and invalid UTF-8.
            c = static_cast<char>(random());
        }
        (void)read_score_text(text);
    }
    const std::string written = kWritten;
    for (int round = 0; round < 3000; ++round) {
        // Each round damages a fresh copy, so the text stays close to a valid score and the damage
        // reaches deeper into the reader than random bytes do.
        std::string text = written;
        const int edits = 1 + random() % 4;
        for (int e = 0; e < edits; ++e) {
            // Needs a text that is not empty, since a remainder by zero is undefined. The reset at
            // the end of the loop body guarantees that for the next edit.
            const std::size_t at = random() % text.size();
            // One edit overwrites a byte, erases a run or inserts one character that has a meaning
            // in the notation.
            switch (random() % 3) {
            case 0:
                text[at] = static_cast<char>(random());
                break;
            case 1:
                // Up to eight characters go, fewer when the text ends sooner, as erase stops at
                // the end.
                text.erase(at, 1 + random() % 8);
                break;
            default:
                // The literal holds 18 characters, and the remainder has to match that count: a
                // greater one would reach the terminating zero and then read past the array.
                text.insert(at, 1, "()[]{},:\"#/*_.-+e0"[random() % 18]);
                break;
            }
            // Erasing can use up a short text. One character is put back so that the next position
            // can be drawn.
            if (text.empty()) {
                text = "(";
            }
        }
        (void)read_score_text(text);
    }
}

} // namespace
} // namespace editor::score
