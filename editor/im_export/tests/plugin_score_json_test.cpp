// The JSON of plug-in score formats: what an import reply becomes, the
// export payload of a score, and the bytes an export reply stands for.

#include "editor/im_export/plugin_score_json.h"

#include <gtest/gtest.h>

namespace editor::im_export {
namespace {

// parse throws on malformed text, so a typing error in a case fails its test instead of passing as
// an odd reply.
nlohmann::json json_of(std::string_view text) {
    return nlohmann::json::parse(text);
}

// "channel:start-end:pitch:lyric" of every note, in the score's order.
std::vector<std::string> plugin_note_rows(const score::ScoreDocument& score) {
    std::vector<std::string> rows;
    for (const score::Note& note : score.notes) {
        // A note without a lyric gets a marker, since an empty lyric is a different result: its
        // row ends in a bare colon, as in 0:480-960:60:.
        rows.push_back(std::to_string(note.channel.value) + ":" + std::to_string(note.start_tick) + "-" +
                       std::to_string(note.end_tick) + ":" + std::to_string(note.midi) + ":" +
                       note.lyric.value_or("<none>"));
    }
    return rows;
}

// Feeds small replies to score_from_plugin_reply and compares the notes as rows. An empty note
// object shows the defaults: pitch 60, start 0, length 480, no lyric. A reply without usable notes
// is still a success, so such a case expects an empty row list and no error.
TEST(PluginScoreJson, ImportedNotes) {
    struct Case {
        const char* name;
        const char* reply;
        std::vector<std::string> rows;
    };
    // A field of the wrong kind mostly blocks its fallback: a pitch of 64.0 gives 60 although midi
    // says 70, and a durationTick of -5 gives 480 although duration says 9. endTick differs: 1.5
    // is passed over, and duration 20 makes 400-420. Integers are cut before they are limited: 300
    // keeps 300 - 256 = 44, 200 becomes 127, and start 4294967306 becomes 4294967306 - 4294967296
    // = 10.
    const Case cases[] = {
        {"no tracks and no track", R"({"other": 1})", {}},
        {"a reply that is no object", R"([{"notes": [{}]}])", {}},
        {"a single track goes to channel 0",
         R"({"track": {"notes": [{"pitch": 62, "lyric": "la"}]}})",
         {"0:0-480:62:la"}},
        {"tracks win over track", R"({"tracks": [], "track": {"notes": [{}]}})", {}},
        {"numbers and empty objects are default notes",
         R"({"tracks": [{"notes": [5, {}]}]})",
         // The second default note does not fit where the first stands.
         {"0:0-480:60:<none>"}},
        {"pitch keeps its low 8 bits, then clamps to 127",
         R"({"tracks": [{"notes": [{"pitch": 300}, {"pitch": 200, "start": 480}]}]})",
         {"0:0-480:44:<none>", "0:480-960:127:<none>"}},
        {"midi when pitch is missing", R"({"tracks": [{"notes": [{"midi": 64}]}]})", {"0:0-480:64:<none>"}},
        {"a pitch of the wrong kind does not fall back to midi",
         R"({"tracks": [{"notes": [{"pitch": 64.0, "midi": 70}, {"pitch": -1, "start": 480}]}]})",
         {"0:0-480:60:<none>", "0:480-960:60:<none>"}},
        {"start from startTick, else start",
         R"({"tracks": [{"notes": [{"startTick": 10, "start": 99}, {"start": 960}]}]})",
         {"0:10-490:60:<none>", "0:960-1440:60:<none>"}},
        {"a start of the wrong kind is 0",
         R"({"tracks": [{"notes": [{"startTick": "10", "start": 99}]}]})",
         {"0:0-480:60:<none>"}},
        {"start keeps its low 32 bits",
         R"({"tracks": [{"notes": [{"start": 4294967306}]}]})",
         {"0:10-490:60:<none>"}},
        {"endTick first, then durations",
         R"({"tracks": [{"notes": [
            {"start": 0, "endTick": 100, "durationTick": 5},
            {"start": 200, "durationTick": 50, "duration": 7},
            {"start": 300, "duration": 70},
            {"start": 400, "endTick": 1.5, "duration": 20}]}]})",
         {"0:0-100:60:<none>", "0:200-250:60:<none>", "0:300-370:60:<none>", "0:400-420:60:<none>"}},
        {"a duration of the wrong kind is 480",
         R"({"tracks": [{"notes": [{"durationTick": -5, "duration": 9}]}]})",
         {"0:0-480:60:<none>"}},
        {"the end saturates",
         R"({"tracks": [{"notes": [{"start": 4294967000, "duration": 1000}]}]})",
         {"0:4294967000-4294967295:60:<none>"}},
        {"an end before the start gives one tick",
         R"({"tracks": [{"notes": [{"start": 500, "endTick": 100}]}]})",
         {"0:500-501:60:<none>"}},
        {"only text lyrics",
         R"({"tracks": [{"notes": [{"lyric": 5}, {"start": 480, "lyric": ""}]}]})",
         {"0:0-480:60:<none>", "0:480-960:60:"}},
        {"empty and non-object tracks are skipped but counted",
         R"({"tracks": [{}, 7, {"notes": [{}]}, {"notes": "no"}]})",
         {"2:0-480:60:<none>"}},
        {"a track's own channel is not read",
         R"({"tracks": [{"channel": 9, "notes": [{}]}]})",
         {"0:0-480:60:<none>"}},
    };
    for (const Case& c : cases) {
        auto score = score_from_plugin_reply(json_of(c.reply));
        // The ASSERT guards the dereference below and ends the whole test at the first failed
        // import, while a row mismatch lets the later cases run.
        ASSERT_TRUE(score.has_value()) << c.name << ": " << score.error().message;
        EXPECT_EQ(plugin_note_rows(*score), c.rows) << c.name;
    }
}

// The track index picks the channel: 0 to 15 map to themselves, 16 to 255 share channel 15, and
// 256 to 259 land on 0. With 260 tracks each range is reached, including both sides of the borders
// at 15 and 255.
TEST(PluginScoreJson, TracksBeyondTheChannelsLandOn15ThenOn0) {
    nlohmann::json tracks = nlohmann::json::array();
    for (int i = 0; i < 260; ++i) {
        // Each track's note starts at its own tick, so that none collides.
        tracks.push_back({{"notes", {{{"start", i * 10}, {"duration", 10}}}}});
    }
    auto score = score_from_plugin_reply({{"tracks", tracks}});
    ASSERT_TRUE(score.has_value());
    // The full count shows that no note was dropped where many tracks share a channel; neighbours
    // touch, as 160-170 and 170-180 do, without overlapping.
    ASSERT_EQ(score->notes.size(), 260u);
    for (const score::Note& note : score->notes) {
        // The start tick tells which track a note came from, so the check does not depend on the
        // score's order: 2570 / 10 is track 257, expected on channel 0.
        const std::uint32_t track = note.start_tick / 10;
        const std::uint8_t expected = track <= 15 ? track : (track <= 255 ? 15 : 0);
        EXPECT_EQ(note.channel.value, expected) << "track " << track;
    }
}

TEST(PluginScoreJson, CastIdsAndTheTracksFault) {
    // None of these tracks has a note, yet their cast ids still reach the channels. An empty text
    // is taken as a cast id like any other.
    auto score = score_from_plugin_reply(json_of(R"({"tracks": [{"castId": "", "notes": []}, {"castId": 3},
                                                                  {"castId": "zephyron.alto"}]})"));
    ASSERT_TRUE(score.has_value());
    EXPECT_EQ(score->cast_for_reading(0).cast_id, "");
    // A cast id that is no text leaves the default.
    EXPECT_EQ(score->cast_for_reading(1).cast_id, score::ScoreDocument{}.cast_for_reading(1).cast_id);
    EXPECT_EQ(score->cast_for_reading(2).cast_id, "zephyron.alto");

    // A tracks field that is present but no array fails the import, null included, and a track
    // field beside it does not help. Without a tracks field the reply is accepted.
    for (const char* reply : {R"({"tracks": {"notes": []}})", R"({"tracks": null, "track": {}})"}) {
        auto failed = score_from_plugin_reply(json_of(reply));
        ASSERT_FALSE(failed.has_value()) << reply;
        EXPECT_EQ(failed.error(), IoError::failed("Missing or invalid 'tracks' array in plugin response"));
    }
}

TEST(PluginScoreJson, DiagnosticsBecomeWarnings) {
    // Each entry of the array gives one warning, whatever its kind. Code and message fall back
    // separately, so an entry with only a message keeps "m4" under the code "plugin".
    const auto warnings = plugin_reply_warnings(json_of(
        R"({"diagnostics": [{"code": "c1", "message": "m1"}, {"code": 5}, "text", {"message": "m4"}]})"));
    EXPECT_EQ(warnings, (std::vector<IoWarning>{{"c1", "m1"},
                                                {"plugin", "plugin diagnostic"},
                                                {"plugin", "plugin diagnostic"},
                                                {"plugin", "m4"}}));
    // Diagnostics that are no array, or a reply that is no object, give an empty list rather than
    // an error.
    EXPECT_TRUE(plugin_reply_warnings(json_of(R"({"diagnostics": {"code": "x"}})")).empty());
    EXPECT_TRUE(plugin_reply_warnings(json_of(R"([{"diagnostics": []}])")).empty());
}

TEST(PluginScoreJson, ImportPayloadAndFileName) {
    // The first extension names the file; with none listed the name ends in "bin".
    EXPECT_EQ(plugin_import_file_name(std::vector<std::string>{"ust", "txt"}), "import.ust");
    EXPECT_EQ(plugin_import_file_name({}), "import.bin");
    // 0xFF cannot occur in UTF-8, so the text content shows U+FFFD in its place. The file entry
    // carries a reference where the bytes would stand.
    const std::vector<std::uint8_t> bytes{'l', 'a', 0xFF, '!'};
    EXPECT_EQ(plugin_import_payload(bytes, "import.ust", "p.ust"),
              json_of(R"({"content": "la\uFFFD!", "filename": "import.ust", "format": "p.ust",
                          "file": {"name": "import.ust", "bytes": {"_ref": "Uint8Array", "_id": 1}}})"));
}

// Channels with notes become tracks in rising order, named one above the channel number, so
// channel 2 is "Voice 3" and the silent channel 1 is left out.
TEST(PluginScoreJson, ExportPayloadGroupsNotesByChannel) {
    score::ScoreDocument score;
    score.cast_mut(score::MidiChannel{2}).cast_id = "zephyron.alto";
    // The later note is added first, so the expected order, 0 before 960, shows that a track's
    // notes go out by start tick.
    ASSERT_TRUE(score.add_note_on_channel(960, 1440, 64, score::MidiChannel{2}));
    const auto lyric_note = score.add_note_on_channel(0, 480, 62, score::MidiChannel{2});
    ASSERT_TRUE(lyric_note);
    score.find_note(*lyric_note)->lyric = "la";
    ASSERT_TRUE(score.add_note_on_channel(0, 240, 60, score::MidiChannel{0}));
    const nlohmann::json expected_tracks = json_of(R"([
        {"name": "Voice 1", "channel": 0, "castId": "", "notes": [
            {"pitch": 60, "midi": 60, "startTick": 0, "endTick": 240, "durationTick": 240, "lyric": null}]},
        {"name": "Voice 3", "channel": 2, "castId": "zephyron.alto", "notes": [
            {"pitch": 62, "midi": 62, "startTick": 0, "endTick": 480, "durationTick": 480, "lyric": "la"},
            {"pitch": 64, "midi": 64, "startTick": 960, "endTick": 1440, "durationTick": 480, "lyric": null}]}])");
    // Both entries hold copies of the expected tracks, so the first track's cast id has to be set
    // in each of them below.
    nlohmann::json expected = {{"format", "p.x"}, {"track", expected_tracks[0]}, {"tracks", expected_tracks}};
    // The cast id of channel 0 is the default cast's.
    expected["track"]["castId"] = score.cast_for_reading(0).cast_id;
    expected["tracks"][0]["castId"] = score.cast_for_reading(0).cast_id;
    EXPECT_EQ(plugin_export_payload(score, "p.x"), expected);

    // An empty document sends one empty track, without a cast id.
    const nlohmann::json empty_track = {
        {"name", "Voice 1"}, {"channel", 0}, {"notes", nlohmann::json::array()}};
    EXPECT_EQ(plugin_export_payload(score::ScoreDocument{}, "p.x"),
              (nlohmann::json{{"format", "p.x"}, {"track", empty_track}, {"tracks", {empty_track}}}));
}

// The file bytes of an export reply, or the failure message after "!".
void expect_export_bytes(const nlohmann::json& reply, const std::string& expected) {
    auto bytes = export_bytes_from_reply(reply);
    // The leading "!" chooses the branch, so a file whose text begins with that character cannot
    // be expected here. An ASSERT returns from this helper only, and the caller's loop goes on to
    // the next case.
    if (expected.starts_with("!")) {
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error(), IoError::failed(expected.substr(1)));
    } else {
        ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), expected);
    }
}

TEST(PluginScoreJson, ExportReplyBytes) {
    struct Case {
        const char* reply;
        std::string bytes; // or the failure message after "!"
    };
    // The sources come in order: a text reply, a text content, a bytes array, then the reply
    // itself as the array. Otherwise the whole reply is written as JSON, indented by two with
    // sorted keys, which is why a bytes field holding text ends up in the output. Integers keep
    // their low 8 bits, so 256 gives 0, but 1.0 and -1 are refused.
    const Case cases[] = {
        {R"("abc")", "abc"},
        {R"({"content": "xyz", "bytes": [1]})", "xyz"},
        {R"({"content": 5, "bytes": [104, 105]})", "hi"},
        {R"({"bytes": [104, 105]})", "hi"},
        {R"([256])", std::string(1, '\0')},
        {R"([])", ""},
        {R"({"bytes": ["a"]})", "!export bytes array must contain numbers"},
        {R"({"bytes": [1.0]})", "!export bytes array must contain numbers"},
        {R"([-1])", "!export bytes array must contain numbers"},
        {R"(null)", "null"},
        {R"(true)", "true"},
        {R"(12)", "12"},
        {R"({"bytes": "no", "b": [1, {}], "a": {}})",
         "{\n  \"a\": {},\n  \"b\": [\n    1,\n    {}\n  ],\n  \"bytes\": \"no\"\n}"},
    };
    for (const Case& c : cases) {
        // The helper's checks do not name the case, so the trace adds the reply to a failure
        // inside it.
        SCOPED_TRACE(c.reply);
        expect_export_bytes(json_of(c.reply), c.bytes);
    }
}

TEST(PluginScoreJson, ByteBuffersInReplies) {
    // A resolved buffer reference is a byte buffer: the file's bytes where an
    // export's file is read, no array anywhere else.
    const nlohmann::json hi = nlohmann::json::binary({104, 105});
    struct Case {
        const char* name;
        nlohmann::json reply;
        std::string bytes; // or the failure message after "!"
    };
    // The last case turns on the sum: 4 << 20 is 4194304, and 4194304 + 4194305 = 8388609 is one
    // byte over the limit, although each buffer alone is well below it. The limit is a sixteenth
    // of the memory limit: 134217728 / 16 = 8388608.
    const Case exports[] = {
        {"the reply", hi, "hi"},
        {"its bytes", {{"bytes", hi}, {"diagnostics", nlohmann::json::array()}}, "hi"},
        {"content first", {{"content", "xyz"}, {"bytes", hi}}, "xyz"},
        {"inside an array reply", nlohmann::json::array({hi}), "!export bytes array must contain numbers"},
        {"elsewhere: JSON numbers", {{"data", hi}}, "{\n  \"data\": [\n    104,\n    105\n  ]\n}"},
        {"elsewhere, past the limit as numbers",
         {{"a", nlohmann::json::binary(std::vector<std::uint8_t>(4 << 20))},
          {"b", nlohmann::json::binary(std::vector<std::uint8_t>((4 << 20) + 1))}},
         "!export response serialize: the reply's buffers hold more than 8388608 bytes, which as JSON "
         "numbers would take more than the 134217728-byte memory limit"},
    };
    for (const Case& c : exports) {
        SCOPED_TRACE(c.name);
        expect_export_bytes(c.reply, c.bytes);
    }

    // A buffer is no array for the import either: as tracks it is the usual failure, as notes it
    // leaves the track without notes, and as diagnostics it gives no warnings.
    auto no_tracks = score_from_plugin_reply({{"tracks", hi}});
    ASSERT_FALSE(no_tracks.has_value());
    EXPECT_EQ(no_tracks.error(), IoError::failed("Missing or invalid 'tracks' array in plugin response"));
    auto no_notes = score_from_plugin_reply({{"track", {{"notes", hi}}}});
    ASSERT_TRUE(no_notes.has_value());
    EXPECT_TRUE(no_notes->notes.empty());
    EXPECT_TRUE(plugin_reply_warnings({{"diagnostics", hi}}).empty());
}

} // namespace
} // namespace editor::im_export
