// The score's object-notation text: the byte-exact written form and the
// round trip through the reader.
#include "editor/score/score_text.h"

#include "editor/score/score_records_io.h"
#include "test_support/build_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

namespace editor::score {
namespace {

using nlohmann::json;

// Binary mode keeps line endings untouched, which a byte-exact comparison needs. A file that
// cannot be opened yields an empty string, not an error, so callers have to notice that
// themselves.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The default score with one note added on channel 0, ticks 0..480, MIDI 60.
ScoreDocument one_note_score() {
    // The id comes from the document's next_id, so this note gets 1 and the next one added gets 2.
    // EXPECT is used because ASSERT cannot return from a function with a result.
    ScoreDocument score;
    EXPECT_TRUE(score.add_note_on_channel(0, 480, 60, MidiChannel(0)));
    return score;
}

// Writing can fail, for example on parameter values nested too deeply. The failure is recorded
// here and an empty string returned, so callers never dereference a missing result.
std::string text_of(const ScoreDocument& score) {
    auto text = to_score_text(score);
    EXPECT_TRUE(text);
    return text ? *text : std::string{};
}

// The lines from the one starting with `first` (after its indentation) up to
// and including the next line indented like it.
std::string block_starting(const std::string& text, const std::string& first) {
    // The leading newline ties the match to the start of a line, so `first` must carry its exact
    // indentation. It may span several lines, which lets a caller pick one of many similar blocks.
    const std::size_t at = text.find("\n" + first);
    if (at == std::string::npos) {
        return "<not found: " + first + ">";
    }
    // The closing bracket is found by indentation: nested closers sit further right and cannot
    // match. The bracket is "}" when `first` ends in "{" and ")" in other cases, so a `first`
    // ending in "Note(\n      id: NoteId(2)," still looks for ")".
    const std::size_t indent = first.find_first_not_of(' ');
    const std::string closing = "\n" + first.substr(0, indent) + (first.back() == '{' ? "}" : ")");
    std::size_t end = text.find(closing, at + 1);
    if (end == std::string::npos) {
        return "<unclosed>";
    }
    // Moves to the end of the closing line so that its trailing comma is part of the block; the
    // newlines on both sides are left out.
    end = text.find('\n', end + 1);
    return text.substr(at + 1, end - at - 1);
}

TEST(ScoreText, ExampleIsWrittenByteForByte) {
    const std::string golden =
        read_file(VELMORA_SOURCE_DIR "/editor/score/tests/data/score_text_example.ron");
    // Checking the line count first makes a missing or cut-off example fail with a short number
    // before the long text comparison. The count has to change together with the example file.
    ASSERT_EQ(std::count(golden.begin(), golden.end(), '\n'), 509);
    EXPECT_EQ(text_of(one_note_score()), golden);
}

TEST(ScoreText, ExampleReadsBackAsTheDocument) {
    const std::string golden =
        read_file(VELMORA_SOURCE_DIR "/editor/score/tests/data/score_text_example.ron");
    // Reads the stored example, not freshly written text, so a mistake shared by writer and reader
    // cannot cancel itself out.
    const auto read = read_score_text(golden);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, one_note_score());
}

TEST(ScoreText, OptionalAndNestedForms) {
    ScoreDocument score = one_note_score();
    const auto id = score.add_note_on_channel(480, 960, 62, MidiChannel(0));
    ASSERT_TRUE(id);
    // The reference points into score.notes, so the edits below change the score itself. Adding
    // another note while it is held could move the vector's storage and leave it dangling.
    Note& note = *score.find_note(*id);
    note.lyric = "la";
    note.timing_nudge_ticks = -30;
    note.timing_boundary_offsets = {12, -8};
    note.slur = SlurEdge::Start;
    note.accent = true;
    note.pitch_expression.points = {{.position = 0.5f, .cents = -30.0f}};
    // 0.15f has to come out as 0.15: the text uses the short float form, not the digits that
    // appear when the value is widened to double.
    note.pitch_expression.vibrato =
        VibratoSettings{.depth_cents = 20.0f, .rate_hz = 5.5f, .delay = 0.0f, .fade_in = 0.15f};

    const std::string text = text_of(score);
    // Two lines are needed to find the block, because "    Note(" alone would stop at the first
    // note, with id 1.
    EXPECT_EQ(block_starting(text, "    Note(\n      id: NoteId(2),"),
              "    Note(\n"
              "      id: NoteId(2),\n"
              "      start_tick: 480,\n"
              "      end_tick: 960,\n"
              "      midi: 62,\n"
              "      channel: MidiChannel(0),\n"
              "      lyric: Some(\"la\"),\n"
              "      phoneme_override: None,\n"
              "      language_override: None,\n"
              "      timing_nudge_ticks: -30,\n"
              "      timing_boundary_offsets: [\n"
              "        12,\n"
              "        -8,\n"
              "      ],\n"
              "      slur: Some(Start),\n"
              "      breath: false,\n"
              "      accent: true,\n"
              "      staccato: false,\n"
              "      dynamic: None,\n"
              "      pitch_expression: PitchExpression(\n"
              "        points: [\n"
              "          PitchPoint(\n"
              "            position: 0.5,\n"
              "            cents: -30.0,\n"
              "          ),\n"
              "        ],\n"
              "        vibrato: Some(VibratoSettings(\n"
              "          depth_cents: 20.0,\n"
              "          rate_hz: 5.5,\n"
              "          delay: 0.0,\n"
              "          fade_in: 0.15,\n"
              "        )),\n"
              "      ),\n"
              "    ),");
    const auto read = read_score_text(text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, score);
}

TEST(ScoreText, ParameterValuesDeeperThanLevelEightStayOnOneLine) {
    ScoreDocument score;
    // Each level indents by two spaces. The value of "curve" opens at level 5, its nested arrays
    // sit at levels 6, 7 and 8, and the innermost one stays on its line at 16 spaces because its
    // elements would be level 9.
    score.casts[0].plugin_parameters["demo.plugin"]["curve"] = base::JsonValue{json::parse("[[[[1, 2]]]]")};
    const std::string text = text_of(score);
    EXPECT_EQ(block_starting(text, "      plugin_parameters: {"), "      plugin_parameters: {\n"
                                                                  "        \"demo.plugin\": {\n"
                                                                  "          \"curve\": [\n"
                                                                  "            [\n"
                                                                  "              [\n"
                                                                  "                [1, 2],\n"
                                                                  "              ],\n"
                                                                  "            ],\n"
                                                                  "          ],\n"
                                                                  "        },\n"
                                                                  "      },");
}

TEST(ScoreText, ValueForms) {
    ScoreDocument score;
    score.notes.clear();
    score.tempo_bpm = 97.5;
    // The largest 64-bit value fits neither a signed integer nor a double exactly, so it has to
    // stay unsigned in both directions.
    score.next_id = std::numeric_limits<std::uint64_t>::max();
    score.active_channel = MidiChannel(15);
    score.meta.created_with = "";
    // Null is written as the unit value (), and 1.0 keeps its decimal point so that it reads back
    // as a float; equality would reject an integer 1 in its place.
    score.casts[1].plugin_parameters["p"] = {{"null", base::JsonValue{nullptr}},
                                             {"float", base::JsonValue{1.0}},
                                             {"int", base::JsonValue{1}},
                                             {"neg", base::JsonValue{-1}}};
    std::string text = text_of(score);
    // The newlines around each entry make it match a whole line with its exact indentation. The
    // search ignores where the line occurs, so the empty plugin_parameters line is supplied by the
    // casts left at their defaults.
    for (const char* line :
         {"\n  tempo_bpm: 97.5,\n", "\n  notes: [],\n", "\n  next_id: 18446744073709551615,\n",
          "\n  active_channel: MidiChannel(15),\n", "\n    created_with: \"\",\n",
          "\n      language_fallbacks: [],\n", "\n      plugin_parameters: {},\n",
          "\n          \"null\": (),\n", "\n          \"float\": 1.0,\n", "\n          \"int\": 1,\n",
          "\n          \"neg\": -1,\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }

    Note note;
    note.id = NoteId{1};
    note.channel = MidiChannel(15);
    // The apostrophe gets a backslash and the combining accent U+0300 becomes an escape, while the
    // precomposed U+00E0 is written as it is. The two spellings are not normalised into each
    // other.
    note.lyric = "don't";
    note.phoneme_override = "a\u0300";
    note.dynamic = "\u00e0";
    score.notes = {note};
    text = text_of(score);
    for (const char* line :
         {"\n      channel: MidiChannel(15),\n", "\n      lyric: Some(\"don\\'t\"),\n",
          "\n      phoneme_override: Some(\"a\\u{300}\"),\n", "\n      dynamic: Some(\"\u00e0\"),\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    const auto read = read_score_text(text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, score);
}

// A field dropped by the writer or reader would come back as its default, so a value set here must
// differ from that default for the final comparison to notice. Keep to this when adding fields to
// the records.
TEST(ScoreText, EveryFieldSurvivesTheRoundTrip) {
    ScoreDocument score;
    score.name = "Song \"one\"\n\tsecond line";
    score.ppq = 960;
    score.tempo_bpm = 97.25;
    score.tempo_map = {{.tick = 0, .bpm = 97.25}, {.tick = 1920, .bpm = 140.5}};
    score.time_beats = 6;
    score.time_beat_type = 8;
    score.active_channel = MidiChannel(3);
    score.meta =
        ScoreMeta{.comments = "c", .created_with = "x", .batch_lyrics = "la la", .stem_export_template = "t"};
    VocalCast& cast = score.casts[3];
    cast.cast_id = "zephyron.model";
    cast.model_path = "/models/a";
    cast.gain = 0.8f;
    cast.pan = -0.25f;
    cast.mute = true;
    cast.solo = true;
    cast.selected_f0_artifact = "abc";
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so the seed only survives if it
    // is handled as unsigned.
    cast.pitch_seed = 4000000000u;
    cast.pitch_influence_enabled = true;
    cast.pitch_influence_amount = 0.3f;
    cast.pitch_influence_policy = language_protocol::PitchInfluencePolicy{
        .id = "p",
        .version = "1",
        .label = "Policy",
        .recommendedAmount = 0.5f,
        .compression = 0.25f,
        .envelope = {.attackMs = 10.0f,
                     .releaseMs = 20.0f,
                     .plateauMs = 30.0f,
                     .easing = {0.1f, 0.2f, 0.3f, 0.4f}},
        .contours = {{.tone = 2,
                      .points = {{.position = 0.0f, .value = -1.0f}, {.position = 1.0f, .value = 1.0f}}}},
    };
    cast.vietnamese_tone_weight = 0.7f;
    cast.vietnamese_tone_shape.attack_ms = 55.5f;
    cast.timing_edits = {{.phoneId = "ph-1", .boundaryOffset100ns = -12345}};
    cast.language = LanguageId::from("ja");
    cast.language_plugin_id = "lang.ja";
    cast.language_fallbacks = {LanguageId::from("en"), LanguageId::from(" VI")};
    // The array mixes every kind of JSON value, including null and an empty array inside an
    // object, so each has to keep its kind through the text.
    cast.plugin_parameters = {
        {"fx", {{"deep", base::JsonValue{json::parse(R"({"a": [1, 2.5, "x", null, true, {"b": []}]})")}}}}};
    cast.plugin_layers = {{.package_id = "fx", .enabled = false}, {.package_id = "gx", .enabled = true}};
    cast.plugin_layers_explicit = true;
    Note note;
    note.id = NoteId{7};
    note.start_tick = 10;
    note.end_tick = 20;
    note.midi = 127;
    note.channel = MidiChannel(3);
    note.language_override = LanguageId::from("vi");
    note.slur = SlurEdge::Stop;
    note.breath = true;
    note.staccato = true;
    // A delay of 3 and a fade_in of 4 must come back unchanged, so neither writing nor reading may
    // clamp them.
    note.pitch_expression.vibrato = VibratoSettings{.depth_cents = 1, .rate_hz = 2, .delay = 3, .fade_in = 4};
    score.notes = {note};
    // The note was assigned directly, without add_note_on_channel, so next_id is set by hand to
    // stay above its id 7.
    score.next_id = 8;

    const std::string text = text_of(score);
    // The deepest laid-out lines: contour points at level 8.
    EXPECT_NE(text.find("\n              PitchInfluencePoint(\n"), std::string::npos);
    const auto read = read_score_text(text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, score);
    // Writing the result again catches differences that equality overlooks, such as 0.0 against
    // -0.0.
    EXPECT_EQ(text_of(*read), text);
}

TEST(ScoreText, WriterBudgetRunsOutOnlyInDeepParameterValues) {
    // A parameter value is written with 5 units in use; an element inside 124
    // nested arrays (the value counted) exhausts the 128.
    auto nested = [](int depth) {
        json value = 1;
        for (int i = 0; i < depth; ++i) {
            value = json::array({value});
        }
        return base::JsonValue{value};
    };
    ScoreDocument score;
    // With 5 units already in use, 123 arrays bring the total to exactly 128 and still fit; one
    // more would need 129.
    score.casts[0].plugin_parameters["p"]["k"] = nested(123);
    EXPECT_TRUE(to_score_text(score));
    score.casts[0].plugin_parameters["p"]["k"] = nested(124);
    const auto text = to_score_text(score);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), base::ObjectNotationWriteError::NestingLimit);
}

// The grid value is not part of the score; the settings file writes it as
// its bare variant name.
struct GridSetting {
    Quantize quantize = Quantize::Quarter;
};

const base::RecordDescription kGridSetting{.type_name = "GridSetting", .fields = {{.name = "quantize"}}};

// The base reader finds this function through the namespace of GridSetting, so the two must stay
// together. The field index is ignored because there is just one field; a second would have to
// branch on it.
template <class Reader> typename Reader::Status read_value(Reader& r, GridSetting& s) {
    return base::read_record(r, kGridSetting, [&](std::size_t) { return read_value(r, s.quantize); });
}

// Each field name must be announced before its value is written. The record name given here does
// not show up in the expected text, where the outermost record is bare parentheses.
template <class Writer> void write_value(Writer& w, const GridSetting& s) {
    w.begin_record("GridSetting");
    w.field("quantize");
    write_value(w, s.quantize);
    w.end_record();
}

TEST(ScoreText, QuantizeIsWrittenAsItsVariantName) {
    const std::pair<Quantize, const char*> cases[] = {{Quantize::Quarter, "Quarter"},
                                                      {Quantize::Eighth, "Eighth"},
                                                      {Quantize::Sixteenth, "Sixteenth"},
                                                      {Quantize::ThirtySecond, "ThirtySecond"}};
    for (const auto& [value, name] : cases) {
        const auto text = base::to_object_notation(GridSetting{value}, {.layout = true, .depth_limit = 4});
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, std::string("(\n  quantize: ") + name + ",\n)");
        const auto read = base::from_object_notation<GridSetting>(*text);
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(read->quantize, value);
    }
    // Variant names are case-sensitive. The message lists every accepted name, so adding a
    // Quantize variant changes this expectation as well as the table above.
    const auto wrong = base::from_object_notation<GridSetting>("(quantize: sixteenth)");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message,
              "Unexpected variant named `sixteenth` in enum `Quantize`, expected one of `Quarter`, `Eighth`, "
              "`Sixteenth`, or `ThirtySecond` instead");
}

} // namespace
} // namespace editor::score
