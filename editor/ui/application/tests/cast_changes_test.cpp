// What a mixer edit changed: the render-relevant fields of a cast (and the
// mix and timing fields that are not) and the list of changed channels.
#include "editor/ui/application/cast_changes.h"

#include <gtest/gtest.h>

#include <functional>

namespace editor::ui {
namespace {

// The two weights start at 0.5, where neighbouring floats lie about 6e-8 apart. Adding 5e-8
// therefore still rounds up to the next float, so the small-step cases compare values that really
// differ and test the tolerance, not plain equality.
score::VocalCast bound_cast() {
    score::VocalCast cast = score::default_cast(0);
    cast.cast_id = "zephyron.MIRAL";
    cast.model_path = "/models/MIRAL";
    cast.vietnamese_tone_weight = 0.5f;
    cast.pitch_influence_amount = 0.5f;
    cast.language_plugin_id = "lang.vi";
    return cast;
}

// Each case edits one field and states whether the sound must be rendered again for it. For the
// tone weight and the influence amount a step of 5e-8 passes as unchanged and one of 1e-6 counts,
// so the tolerance has to lie between the two.
TEST(CastChanges, RenderRelevantFieldsAreTheOnesTheSoundDependsOn) {
    struct Case {
        const char* edit;
        std::function<void(score::VocalCast&)> apply;
        bool relevant;
    };
    const std::vector<Case> cases = {
        {"cast id", [](score::VocalCast& c) { c.cast_id = "zephyron.LAN"; }, true},
        {"model path", [](score::VocalCast& c) { c.model_path = "/models/LAN"; }, true},
        {"selected F0 artifact", [](score::VocalCast& c) { c.selected_f0_artifact = "f0-2"; }, true},
        {"tone weight by 1e-6", [](score::VocalCast& c) { c.vietnamese_tone_weight += 1e-6f; }, true},
        {"tone weight by 5e-8", [](score::VocalCast& c) { c.vietnamese_tone_weight += 5e-8f; }, false},
        {"tone shape easing", [](score::VocalCast& c) { c.vietnamese_tone_shape.easing[3] = 0.9f; }, true},
        {"plug-in parameters",
         [](score::VocalCast& c) { c.plugin_parameters["fx"]["k"] = base::JsonValue{1}; }, true},
        {"plug-in layers",
         [](score::VocalCast& c) {
             c.plugin_layers.push_back({"fx", true});
         },
         true},
        {"layers marked edited", [](score::VocalCast& c) { c.plugin_layers_explicit = true; }, true},
        {"influence switch", [](score::VocalCast& c) { c.pitch_influence_enabled = true; }, true},
        {"influence amount by 1e-6", [](score::VocalCast& c) { c.pitch_influence_amount += 1e-6f; }, true},
        {"influence amount by 5e-8", [](score::VocalCast& c) { c.pitch_influence_amount += 5e-8f; }, false},
        {"influence policy",
         [](score::VocalCast& c) { c.pitch_influence_policy = language_protocol::PitchInfluencePolicy{}; },
         true},
        {"pitch seed", [](score::VocalCast& c) { c.pitch_seed = 7; }, true},
        {"language", [](score::VocalCast& c) { c.language = LanguageId::from("ja"); }, true},
        {"language plug-in", [](score::VocalCast& c) { c.language_plugin_id = "lang.ja"; }, true},
        {"language fallbacks",
         [](score::VocalCast& c) { c.language_fallbacks.push_back(LanguageId::from("en")); }, true},
        {"name", [](score::VocalCast& c) { c.name = "Renamed"; }, false},
        {"gain", [](score::VocalCast& c) { c.gain = 0.25f; }, false},
        {"pan", [](score::VocalCast& c) { c.pan = 0.75f; }, false},
        {"mute", [](score::VocalCast& c) { c.mute = true; }, false},
        {"solo", [](score::VocalCast& c) { c.solo = true; }, false},
        {"timing edits", [](score::VocalCast& c) { c.timing_edits.emplace_back(); }, false},
    };
    for (const Case& test : cases) {
        // A fresh pair for each case keeps one edit from carrying over into the next, so a result
        // can be put down to a single field.
        const score::VocalCast before = bound_cast();
        score::VocalCast after = before;
        test.apply(after);
        EXPECT_EQ(render_relevant_change(before, after), test.relevant) << test.edit;
    }
}

TEST(CastChanges, ChangedChannelsAreListedAscendingUpToTheShorterList) {
    // Sixteen equal casts, one for each MIDI channel, so the list index is the channel number and
    // a difference can come only from the edits that follow.
    const std::vector<score::VocalCast> before(16, bound_cast());
    std::vector<score::VocalCast> after = before;
    // Channel 9 is edited before channel 2, so the ascending result has to come from the walk over
    // the lists and not from the order of the edits.
    after[9].pitch_seed = 3;
    after[2].model_path = "/models/LAN";
    after[5].gain = 0.1f; // mix only
    // Three casts differ but two are reported, because the gain of channel 5 is applied in the mix
    // and needs no new render.
    const auto changed = changed_render_channels(before, after);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].value, 2);
    EXPECT_EQ(changed[1].value, 9);

    // A shorter list bounds the walk: channel 9 is past its end.
    const std::span<const score::VocalCast> first_eight(after.data(), 8);
    // A difference in length is not a change in itself: channels 8 to 15 exist only in the first
    // list and are not reported, while the edit on channel 2 still is.
    const auto bounded = changed_render_channels(before, first_eight);
    ASSERT_EQ(bounded.size(), 1u);
    EXPECT_EQ(bounded[0].value, 2);
    EXPECT_TRUE(changed_render_channels(before, before).empty());
}

} // namespace
} // namespace editor::ui
