// A pitch expression that does not read fails every stage that reads it on
// the studio's side, whatever the project already holds: the selected F0's
// key is refused as the selection is, so an F0 stored for the track before
// its expression changed is never taken for it.
#include "engine/studio/tests/studio_kit.h"

#include "engine/hooks/pitch_expression.h"

#include <gtest/gtest.h>

namespace engine::studio {
namespace {

using namespace studio_protocol;
using namespace testing;

class PitchExpressionRefusal : public StudioKit {
protected:
    std::expected<std::string, StudioFailure> selected() {
        return engine_.ensure_selected_f0(ensure_request("voice-1", Stage::SelectedF0), "voice-1",
                                          cancellation_, emit_);
    }
    std::expected<std::string, StudioFailure> stem() {
        return engine_.ensure_stem(ensure_request("voice-1", Stage::Stem), "voice-1", cancellation_, emit_);
    }
};

TEST_F(PitchExpressionRefusal, StoredStagesAreNotTakenForAnExpressionThatDoesNotRead) {
    project_store::VocalTrackDefinition definition = one_note();
    store("voice-1", definition);
    ASSERT_TRUE(stem());
    const std::string stored_selection = selected().value();

    for (const char* text : {"{not json", "", R"({"notes": [{"note_id": ""}]})"}) {
        SCOPED_TRACE(text);
        const std::string expected = hooks::PitchExpressionPlan::parse(text).error().message();
        definition.pitch_expression = text;
        store("voice-1", definition);
        for (const auto& [stage, result] : {std::pair{"selected F0", selected()}, {"stem", stem()}}) {
            SCOPED_TRACE(stage);
            ASSERT_FALSE(result) << *result;
            EXPECT_EQ(result.error().code, FailureCode::Engine);
            EXPECT_EQ(result.error().message, expected);
        }
    }

    // The stored stages still serve the definition they were made for.
    definition.pitch_expression.reset();
    store("voice-1", definition);
    EXPECT_EQ(selected().value(), stored_selection);
}

} // namespace
} // namespace engine::studio
