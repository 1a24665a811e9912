// The unsaved-changes guard: its texts per action in both languages, the
// answer rules as a table, and the modal in a headless toolkit context,
// answered by pointer clicks, a click on the backdrop and Escape.
#include "editor/ui/shell/unsaved/unsaved_dialog.h"

#include "base/unicode.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <optional>
#include <string>

namespace editor::ui {
namespace {

using settings::UiLanguage;

TEST(UnsavedDialog, TextsPerActionInBothLanguages) {
    const struct {
        AppAction action;
        const char* title;
        const char* body;
        const char* discard; // nullptr: no discard button
        const char* action_text;
    } cases[] = {
        {AppAction::NewProject, "confirm-unsaved-changes", "confirm-new-body", "confirm-discard-start-new",
         nullptr},
        {AppAction::OpenProject, "confirm-unsaved-changes", "confirm-open-body", "confirm-discard-open",
         nullptr},
        {AppAction::Quit, "confirm-unsaved-changes", "confirm-quit-body", "confirm-discard-quit", nullptr},
        {AppAction::ImportReference, "confirm-project-not-saved", nullptr, nullptr,
         "confirm-import-reference-track"},
        {AppAction::CompactProject, "confirm-project-not-saved", nullptr, nullptr, "confirm-compact-project"},
    };
    for (const UiLanguage language : {UiLanguage::English, UiLanguage::Vietnamese}) {
        const auto tr = [&](std::string_view id) { return foundation::tr_id(language, id); };
        for (const auto& c : cases) {
            const UnsavedDialogTexts texts = unsaved_dialog_texts(language, c.action);
            EXPECT_EQ(texts.title, tr(c.title)) << c.title;
            EXPECT_NE(texts.title, c.title) << "a message of the catalogue";
            if (c.body != nullptr) {
                EXPECT_EQ(texts.body, tr(c.body));
                ASSERT_TRUE(texts.discard);
                EXPECT_EQ(*texts.discard, tr(c.discard));
            } else {
                EXPECT_FALSE(texts.discard) << c.action_text << ": only save and cancel";
                EXPECT_EQ(texts.body,
                          foundation::tr_message(language, i18n::UiMessage("confirm-require-saved-body")
                                                               .with("action", tr(c.action_text))));
                EXPECT_NE(texts.body.find(tr(c.action_text)), std::string::npos) << texts.body;
            }
            EXPECT_EQ(texts.save, tr("action-save"));
            EXPECT_EQ(texts.cancel, tr("action-cancel"));
            EXPECT_EQ(texts.saving, tr("status-saving"));
            EXPECT_NE(texts.saving, "status-saving");
        }
    }
}

TEST(UnsavedDialog, AnswerRules) {
    using C = UnsavedChoice;
    const struct {
        const char* name;
        UnsavedClicks clicks;
        bool saving;
        std::optional<C> answer;
    } cases[] = {
        {"nothing", {}, false, std::nullopt},
        {"save", {.save = true}, false, C::Save},
        {"discard", {.discard = true}, false, C::Discard},
        {"cancel", {.cancel = true}, false, C::Cancel},
        {"escape", {.escape = true}, false, C::Cancel},
        {"backdrop", {.backdrop = true}, false, C::Cancel},
        {"nothing while saving", {}, true, std::nullopt},
        {"save while saving", {.save = true}, true, std::nullopt},
        {"discard while saving", {.discard = true}, true, std::nullopt},
        {"cancel while saving", {.cancel = true}, true, C::Cancel},
        {"escape while saving", {.escape = true}, true, std::nullopt},
        {"backdrop while saving", {.backdrop = true}, true, std::nullopt},
        {"a button wins over a gesture", {.discard = true, .backdrop = true}, false, C::Discard},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unsaved_answer(c.clicks, c.saving), c.answer) << c.name;
    }
}

// The modal drawn each frame while an action is pending, as the frame does.
struct UnsavedModal : ::testing::Test {
    test_support::ImGuiHarness ui;
    UiLanguage language = UiLanguage::English;
    std::optional<AppAction> pending = AppAction::Quit;
    bool saving = false;
    std::optional<UnsavedChoice> answer; // the last answer given
    bool main_clicked = false;           // the main window's button

    std::function<void(const FrameInput&)> body() {
        return [this](const FrameInput&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 800));
            ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorPos(ImVec2(500, 380));
            main_clicked |= ImGui::Button("main button", ImVec2(200, 40));
            ImGui::End();
            if (pending) {
                if (auto given = show_unsaved_dialog(language, *pending, saving)) {
                    answer = given;
                }
            }
        };
    }
    void settle() {
        do {
            ui.frame(body());
        } while (ui.has_pending_input());
        ui.frame(body());
    }
    ImGuiWindow* modal() { return ImGui::FindWindowByName("velmora_unsaved_guard"); }
    // Whether the guard stands in the toolkit's open-popup stack.
    static bool guard_open() {
        for (const ImGuiPopupData& popup : ImGui::GetCurrentContext()->OpenPopupStack) {
            if (popup.Window != nullptr && std::string_view(popup.Window->Name) == "velmora_unsaved_guard") {
                return true;
            }
        }
        return false;
    }
    // Where the button labelled `text` is.
    std::optional<std::pair<float, float>> locate(const std::string& text) {
        settle();
        ImGuiWindow* window = modal();
        if (window == nullptr) {
            return std::nullopt;
        }
        return ui.find_item("velmora_unsaved_guard", window->GetID(text.c_str()), body());
    }
    void click_at(std::pair<float, float> at) {
        ui.click(at.first, at.second);
        settle();
    }
    // Clicks the button labelled `text`.
    void click_button(const std::string& text) {
        const auto at = locate(text);
        ASSERT_TRUE(at) << text;
        click_at(*at);
    }
    void press_escape() {
        ui.push(KeyStroke{keybinds::LogicalKey::Escape, 27, 41, true, false, {}});
        ui.push(KeyStroke{keybinds::LogicalKey::Escape, 27, 41, false, false, {}});
        settle();
    }
    void click_backdrop() {
        ui.click(20, 780);
        settle();
    }
    std::string tr(std::string_view id) const { return foundation::tr_id(language, id); }
    static std::string bare(std::string_view text) {
        std::string out;
        for (const char c : text) {
            if (c != ' ' && c != '\n') {
                out += c;
            }
        }
        return out;
    }
    // Whether `text` was drawn, a wrapped text's line breaks left out.
    bool shown(std::string_view text) const {
        return bare(ui.drawn_text()).find(bare(text)) != std::string::npos;
    }
};

TEST_F(UnsavedModal, AsksWithTheActionsTextsAtLeast340Wide) {
    settle();
    ASSERT_NE(modal(), nullptr);
    EXPECT_TRUE(guard_open());
    EXPECT_GE(modal()->Size.x, 340.0f);
    for (const char* id :
         {"confirm-unsaved-changes", "confirm-discard-quit", "action-save", "action-cancel"}) {
        EXPECT_TRUE(shown(tr(id))) << id << " in " << ui.drawn_text();
    }
    EXPECT_FALSE(shown(tr("status-saving")));

    pending = AppAction::CompactProject;
    settle();
    EXPECT_TRUE(shown(tr("confirm-project-not-saved")));
    EXPECT_TRUE(shown(tr("confirm-compact-project")));
    EXPECT_FALSE(shown(tr("confirm-discard-quit")));
    EXPECT_FALSE(answer);
}

// The title in the chrome's emphasised (30, 41, 59) (the cancel button's
// text, the theme's, shares it), the body in its body grey (148, 163, 184),
// the saving line in its secondary (100, 116, 139): the text of each colour
// as the modal's draw list holds it.
TEST_F(UnsavedModal, TitleBodyAndSavingLineInTheChromeColours) {
    saving = true;
    settle();
    ASSERT_NE(modal(), nullptr);
    std::map<unsigned, std::string> by_colour;
    for (const test_support::DrawnGlyph& glyph :
         test_support::drawn_glyphs(*modal()->DrawList, *ImGui::GetIO().Fonts)) {
        std::string& text = by_colour[glyph.colour];
        base::append_utf8(text, glyph.code_point);
    }
    const UnsavedDialogTexts texts = unsaved_dialog_texts(language, AppAction::Quit);
    EXPECT_EQ(by_colour[IM_COL32(30, 41, 59, 255)], bare(texts.title) + bare(texts.cancel));
    EXPECT_EQ(by_colour[IM_COL32(148, 163, 184, 255)], bare(texts.body));
    EXPECT_EQ(by_colour[IM_COL32(100, 116, 139, 255)], bare(texts.saving));
}

TEST_F(UnsavedModal, EachButtonAnswers) {
    const struct {
        AppAction action;
        const char* button;
        UnsavedChoice expected;
    } cases[] = {
        {AppAction::Quit, "action-save", UnsavedChoice::Save},
        {AppAction::NewProject, "confirm-discard-start-new", UnsavedChoice::Discard},
        {AppAction::OpenProject, "action-cancel", UnsavedChoice::Cancel},
        {AppAction::ImportReference, "action-save", UnsavedChoice::Save},
    };
    for (const auto& c : cases) {
        pending = c.action;
        answer.reset();
        click_button(tr(c.button));
        EXPECT_EQ(answer, c.expected) << c.button;
        // The frame applies the answer: Save keeps the action pending with
        // the save in flight; the others end the question.
        if (c.expected == UnsavedChoice::Save) {
            EXPECT_TRUE(guard_open());
        }
        // Whatever ends the question (the answer, or a save that finished
        // and ran the action), the frame stops drawing the guard: it is gone
        // and the window below takes clicks again.
        pending.reset();
        settle();
        EXPECT_FALSE(guard_open()) << c.button;
        main_clicked = false;
        ui.click(600, 400);
        settle();
        EXPECT_TRUE(main_clicked) << c.button;
    }
}

TEST_F(UnsavedModal, EscapeAndBackdropCancelOnlyWhileNoSaveIsInFlight) {
    press_escape();
    EXPECT_EQ(answer, UnsavedChoice::Cancel);
    pending.reset();
    settle();

    pending = AppAction::Quit;
    answer.reset();
    click_backdrop();
    EXPECT_EQ(answer, UnsavedChoice::Cancel);
    pending.reset();
    settle();

    // Saving: the line shows, Save and Discard are disabled, the gestures do
    // nothing, and Cancel still answers.
    pending = AppAction::Quit;
    answer.reset();
    const auto save = locate(tr("action-save"));
    const auto discard = locate(tr("confirm-discard-quit"));
    ASSERT_TRUE(save && discard);
    saving = true;
    settle();
    EXPECT_TRUE(shown(tr("status-saving")));
    press_escape();
    click_backdrop();
    click_at(*save);
    click_at(*discard);
    EXPECT_FALSE(answer);
    EXPECT_TRUE(guard_open());
    click_button(tr("action-cancel"));
    EXPECT_EQ(answer, UnsavedChoice::Cancel);
}

} // namespace
} // namespace editor::ui
