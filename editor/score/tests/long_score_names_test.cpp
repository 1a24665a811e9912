// Names of a score too long to keep are cut to kMaxNameBytes at a character
// boundary, each counted; lyrics, paths and everything else stay.
#include "editor/score/long_score_names.h"

#include "base/unicode.h"
#include "editor/long_names.h"
#include "test_support/repeated_text.h"

#include <gtest/gtest.h>

#include <string>

namespace editor::score {
namespace {

// "ầ" (three bytes) repeated up to at least `bytes` bytes.
std::string long_name(std::size_t bytes) {
    return test_support::repeated("\u1EA7", bytes);
}

// 1024 = 3 * 341 + 1: the 342nd "ầ" does not fit.
const std::string kCut = long_name(1023);

TEST(LongScoreNames, EveryNameOverTheBoundIsCutAndCounted) {
    ScoreDocument score;
    ASSERT_TRUE(score.add_note_on_channel(0, 480, 60, MidiChannel(0)));
    ASSERT_TRUE(score.add_note_on_channel(480, 960, 62, MidiChannel(0)));
    // A voice name, a language package and a layer of 100 MB each, the
    // other names past the bound by a little.
    VocalCast& cast = score.cast_mut(MidiChannel(0));
    cast.name = long_name(100'000'000);
    cast.language_plugin_id = long_name(100'000'000);
    cast.plugin_layers = {{long_name(100'000'000), true}, {"hook.kept", false}};
    cast.cast_id = long_name(2000);
    cast.language = LanguageId{long_name(2000)};
    cast.language_fallbacks = {LanguageId{"vi"}, LanguageId{long_name(2000)}};
    cast.selected_f0_artifact = long_name(2000);
    cast.plugin_parameters[long_name(2000)][long_name(2000)] = base::JsonValue{nlohmann::json(1)};
    cast.plugin_parameters["hook.kept"]["depth"] = base::JsonValue{nlohmann::json(0.5)};
    cast.model_path = "/models/" + long_name(2000); // a path: stays
    score.name = long_name(150'000);
    score.meta.created_with = long_name(2000);
    score.meta.comments = long_name(2000); // no name: stays
    score.notes[0].dynamic = long_name(2000);
    score.notes[0].language_override = LanguageId{long_name(2000)};
    score.notes[1].lyric = long_name(2000); // a lyric's bound is its own
    score.casts[5].name = "Alto";

    EXPECT_EQ(cut_long_score_names(score), 13u);
    const VocalCast& kept = score.casts[0];
    for (const std::string* name : std::initializer_list<const std::string*>{
             &kept.name, &kept.language_plugin_id, &kept.plugin_layers[0].package_id, &kept.cast_id,
             &kept.language.code, &kept.language_fallbacks[1].code, &*kept.selected_f0_artifact, &score.name,
             &score.meta.created_with, &*score.notes[0].dynamic, &score.notes[0].language_override->code}) {
        // Not EXPECT_EQ: a failure would print a diff of 100 MB.
        EXPECT_TRUE(*name == kCut) << "a name of " << name->size() << " bytes";
        EXPECT_LT(name->capacity(), 2 * kMaxNameBytes) << "the long name's memory is given back";
    }
    ASSERT_EQ(kept.plugin_parameters.size(), 2u);
    EXPECT_EQ(kept.plugin_parameters.begin()->first, "hook.kept");
    EXPECT_EQ(kept.plugin_parameters.at(kCut).begin()->first, kCut);
    EXPECT_EQ(kept.plugin_parameters.at(kCut).begin()->second, base::JsonValue{nlohmann::json(1)});
    EXPECT_EQ(kept.plugin_layers[1], (project_store::PluginLayer{"hook.kept", false}));
    EXPECT_EQ(kept.language_fallbacks[0].code, "vi");
    EXPECT_EQ(kept.model_path, "/models/" + long_name(2000));
    EXPECT_EQ(score.meta.comments, long_name(2000));
    EXPECT_EQ(score.notes[1].lyric, long_name(2000));
    EXPECT_EQ(score.casts[5].name, "Alto");

    // Cut once, nothing is left to cut.
    EXPECT_EQ(cut_long_score_names(score), 0u);
}

TEST(LongScoreNames, NamesAtTheBoundStay) {
    ScoreDocument score;
    score.name = std::string(kMaxNameBytes, 'n');
    score.cast_mut(MidiChannel(3)).name = std::string(kMaxNameBytes, 'v');
    const ScoreDocument before = score;
    EXPECT_EQ(cut_long_score_names(score), 0u);
    EXPECT_EQ(score, before);
    EXPECT_EQ(long_names_notice(2), "2 name(s) were longer than 1024 bytes and were cut");
}

} // namespace
} // namespace editor::score
