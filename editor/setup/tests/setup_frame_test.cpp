// One frame of the wizard at a time, without a window: the navigation table
// (pages, gating by readiness and the busy flag, the later flag), the
// actions of the download buttons and of the last page, the boxes, and
// clicks on disabled controls.
#include "editor/setup/setup_frame.h"
#include "editor/setup/setup_view.h"
#include "editor/setup/tests/setup_test_catalogs.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <variant>

namespace editor::setup {
namespace {

namespace fs = std::filesystem;

struct SetupFrameTest : setup_test::WizardFixture {

    SetupFrameResult frame(const SetupClicks& clicks) {
        const SetupView view = setup_view(state, {.settings = settings,
                                                  .readiness = ready,
                                                  .runtimes = runtimes,
                                                  .voices = voices,
                                                  .busy = busy,
                                                  .install_busy = install_busy});
        return reduce_setup_frame(state, view, clicks);
    }
    SetupFrameResult forward() { return frame({.forward = true}); }
    SetupFrameResult back() { return frame({.back = true}); }
};

TEST_F(SetupFrameTest, ForwardGating) {
    const struct {
        SetupStep step;
        bool eula;
        bool runtime;
        bool model;
        bool busy;
        std::optional<SetupStep> next; // none: stays
        bool runs = false;             // RunFirstInference
    } cases[] = {
        {SetupStep::Welcome, false, false, false, false, SetupStep::Eula},
        {SetupStep::Welcome, false, false, false, true, std::nullopt},
        {SetupStep::Eula, false, true, true, false, std::nullopt},
        {SetupStep::Eula, true, false, false, false, SetupStep::Runtime},
        {SetupStep::Eula, true, false, false, true, std::nullopt},
        {SetupStep::Runtime, true, false, true, false, std::nullopt},
        {SetupStep::Runtime, false, true, false, false, SetupStep::Voices},
        {SetupStep::Runtime, true, true, false, true, std::nullopt},
        {SetupStep::Voices, true, true, false, false, std::nullopt},
        {SetupStep::Voices, true, false, true, false, SetupStep::Ready},
        {SetupStep::Voices, true, false, true, true, std::nullopt},
        {SetupStep::Ready, true, true, false, false, std::nullopt},
        {SetupStep::Ready, true, false, true, false, std::nullopt},
        {SetupStep::Ready, true, true, true, true, std::nullopt},
        {SetupStep::Ready, false, true, true, false, SetupStep::Ready, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.step) << " eula " << c.eula << " runtime " << c.runtime
                                          << " model " << c.model << " busy " << c.busy);
        state.step = c.step;
        state.eula_accepted = c.eula;
        state.error = "earlier failure";
        // The page was seen before as it is now: nothing arrived this frame.
        state.seen_step = c.step;
        state.seen_satisfied = true;
        ready.runtime_library = c.runtime ? std::optional<fs::path>("/r/lib.so") : std::nullopt;
        ready.model_path = c.model ? std::optional<fs::path>("/m/A") : std::nullopt;
        busy = c.busy;
        const SetupFrameResult result = forward();
        EXPECT_FALSE(result.later);
        EXPECT_EQ(state.step, c.next.value_or(c.step));
        if (c.runs) {
            ASSERT_TRUE(result.action);
            EXPECT_TRUE(std::holds_alternative<RunFirstInference>(*result.action));
            EXPECT_EQ(state.error, "earlier failure"); // the caller sets it
        } else {
            EXPECT_FALSE(result.action);
            // Going on clears the error; staying keeps it.
            EXPECT_EQ(state.error.has_value(), !c.next.has_value());
        }
    }
}

TEST_F(SetupFrameTest, BackGoesOnePageBackAndLaterOnlyOnWelcome) {
    const struct {
        SetupStep step;
        bool busy;
        SetupStep want;
        bool later;
    } cases[] = {
        {SetupStep::Welcome, false, SetupStep::Welcome, true},
        {SetupStep::Welcome, true, SetupStep::Welcome, true}, // "setup-later" is always enabled
        {SetupStep::Eula, false, SetupStep::Welcome, false},
        {SetupStep::Runtime, false, SetupStep::Eula, false},
        {SetupStep::Voices, false, SetupStep::Runtime, false},
        {SetupStep::Ready, false, SetupStep::Voices, false},
        {SetupStep::Ready, true, SetupStep::Ready, false},
        {SetupStep::Eula, true, SetupStep::Eula, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.step) << " busy " << c.busy);
        state.step = c.step;
        state.error = "x";
        // The page was seen before as it is now: nothing arrived this frame.
        state.seen_step = c.step;
        state.seen_satisfied = true;
        busy = c.busy;
        const SetupView view = setup_view(
            state,
            {.settings = settings, .readiness = ready, .runtimes = runtimes, .voices = voices, .busy = busy});
        EXPECT_EQ(view.navigation.back, c.step == SetupStep::Welcome ? "setup-later" : "action-back");
        const SetupFrameResult result = reduce_setup_frame(state, view, {.back = true});
        EXPECT_EQ(state.step, c.want);
        EXPECT_EQ(result.later, c.later);
        EXPECT_FALSE(result.action);
        EXPECT_EQ(state.error.has_value(), c.step == c.want);
    }
}

TEST_F(SetupFrameTest, WalkThroughEveryPage) {
    EXPECT_FALSE(forward().action);
    EXPECT_EQ(state.step, SetupStep::Eula);
    forward(); // not accepted yet
    EXPECT_EQ(state.step, SetupStep::Eula);
    frame({.eula_accepted = true});
    EXPECT_TRUE(state.eula_accepted);
    forward();
    EXPECT_EQ(state.step, SetupStep::Runtime);

    // The built-in builds are not published yet: a click where the
    // download button would be asks for nothing.
    state.error = "HTTP 404";
    settings.runtime_directory = "  /rt  ";
    frame({.runtime_choice = 2});
    EXPECT_EQ(state.runtime_index, 2u);
    EXPECT_FALSE(frame({.download_runtime = true}).action);
    EXPECT_EQ(state.error, "HTTP 404");

    // The runtime download: error cleared, one action in this frame only.
    runtimes = setup_test::published_runtimes();
    SetupFrameResult result = frame({.download_runtime = true});
    ASSERT_TRUE(result.action);
    EXPECT_EQ(std::get<DownloadRuntime>(*result.action), (DownloadRuntime{"onnxruntime-openvino", "/rt"}));
    EXPECT_FALSE(state.error);
    EXPECT_FALSE(frame({}).action);
    // Not while the Install lane works.
    install_busy = true;
    EXPECT_FALSE(frame({.download_runtime = true}).action);
    install_busy = false;

    forward(); // no runtime yet
    EXPECT_EQ(state.step, SetupStep::Runtime);
    ready.runtime_library = "/rt/onnxruntime-openvino/libonnxruntime.so";
    forward();
    EXPECT_EQ(state.step, SetupStep::Voices);

    // The voices download with the default model ticked.
    EXPECT_FALSE(frame({.download_voices = true}).action); // terms not accepted
    frame({.voice_terms_accepted = true});
    EXPECT_TRUE(state.voice_terms_accepted);
    state.error = "earlier";
    result = frame({.download_voices = true});
    ASSERT_TRUE(result.action);
    const auto& voices_action = std::get<DownloadVoices>(*result.action);
    ASSERT_EQ(voices_action.requests.size(), 1u);
    EXPECT_EQ(voices_action.requests[0].model_id, "ALPHA");
    EXPECT_TRUE(voices_action.requests[0].assign_to_cast);
    EXPECT_FALSE(state.error);
    // The wizard never queues by itself: the caller fills pending_models.
    EXPECT_TRUE(state.pending_models.empty());

    setup_test::install_test_model(fs::path(settings.models_directory) / "ALPHA", "2.0");
    ready.model_path = fs::path(settings.models_directory) / "ALPHA";
    forward();
    EXPECT_EQ(state.step, SetupStep::Ready);
    result = forward();
    ASSERT_TRUE(result.action);
    EXPECT_TRUE(std::holds_alternative<RunFirstInference>(*result.action));
    EXPECT_EQ(state.step, SetupStep::Ready);
}

TEST_F(SetupFrameTest, TogglingAModelClearsTheTermsBox) {
    state.step = SetupStep::Voices;
    setup_test::install_test_model(fs::path(settings.models_directory) / "INST", "1.0.0");
    // Rows: INST, ALPHA, BETA, SOON, HALF, GAMMA, ODD.
    const struct {
        std::size_t row;
        std::set<std::string> want;
    } steps[] = {
        {2, {"ALPHA", "BETA"}}, // tick a downloadable one
        {1, {"BETA"}},          // untick
        {0, {"BETA", "INST"}},  // tick an installed one
        {3, {"BETA", "INST"}},  // neither installed nor downloadable: stays off
        {4, {"BETA", "INST"}},  // a size without a digest: the same
        {99, {"BETA", "INST"}}, // no such row
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.row);
        state.voice_terms_accepted = true;
        frame({.model_toggled = step.row});
        EXPECT_EQ(state.selected_models, step.want);
        const bool changed = step.row < 3;
        EXPECT_EQ(state.voice_terms_accepted, !changed);
        if (changed) {
            // The download stays disabled until the box is ticked again.
            EXPECT_FALSE(frame({.download_voices = true}).action);
        }
    }
    // While busy the boxes do nothing.
    busy = true;
    state.voice_terms_accepted = true;
    frame({.model_toggled = 2});
    EXPECT_EQ(state.selected_models, (std::set<std::string>{"BETA", "INST"}));
    EXPECT_TRUE(state.voice_terms_accepted);
}

TEST_F(SetupFrameTest, TermsBoxOnlyCountsWhileShown) {
    state.step = SetupStep::Voices;
    state.selected_models = {"ODD"}; // a licence the catalogue does not list: no box
    frame({.voice_terms_accepted = true});
    EXPECT_FALSE(state.voice_terms_accepted);
    const SetupFrameResult result = frame({.download_voices = true});
    ASSERT_TRUE(result.action);
    ASSERT_EQ(std::get<DownloadVoices>(*result.action).requests.size(), 1u);
    EXPECT_EQ(std::get<DownloadVoices>(*result.action).requests[0].model_id, "ODD");
}

TEST_F(SetupFrameTest, TheRuntimeChoiceIsClampedOnTheRuntimePageOnly) {
    state.runtime_index = 7;
    state.step = SetupStep::Eula;
    frame({});
    EXPECT_EQ(state.runtime_index, 7u);
    state.step = SetupStep::Runtime;
    frame({});
    EXPECT_EQ(state.runtime_index, 0u);
    frame({.runtime_choice = 9}); // no such row
    EXPECT_EQ(state.runtime_index, 0u);
    frame({.runtime_choice = 4});
    EXPECT_EQ(state.runtime_index, 4u);
}

} // namespace
} // namespace editor::setup
