// The piano roll host's own steps through the application's frame: phone
// plans by generation and by voice, the frame that takes a plan, paste
// placement, the debug window, and the two mended faults (a failed plan
// keeps the timing edits; a preview thread that has gone ends the wait for
// a plan).
#include "base/unicode.h"
#include "editor/ui/application/debug_window.h"
#include "editor/ui/application/tests/app_flags.h"
#include "editor/ui/application/tests/roll_host_fixture.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/theme/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace editor::ui::test {
namespace {

using workers::PreviewJob;
using workers::PreviewResult;

// The test plays the preview thread: it reads the jobs the host sends and
// answers on the results channel.
struct RollHostPlans : RollHost {
    base::Receiver<PreviewJob> jobs;
    base::Sender<PreviewResult> results;

    void SetUp() override {
        RollHost::SetUp();
        auto [job_sender, job_receiver] = base::make_channel<PreviewJob>();
        auto [result_sender, result_receiver] = base::make_channel<PreviewResult>();
        jobs = std::move(job_receiver);
        results = std::move(result_sender);
        app.preview = workers::PreviewWorker{std::move(job_sender), std::move(result_receiver), 0};
        app.preview_started = true;
        test::AppFlags::roll_sync(app) = true;
    }

    PreviewJob next_job() {
        auto job = jobs.try_recv();
        EXPECT_TRUE(job.has_value()) << "no job was sent";
        return job ? std::move(*job) : PreviewJob{};
    }

    static project::PhoneEvents events_of(score::NoteId id, std::size_t phones) {
        std::vector<phoneme::PhoneEvent> events;
        for (std::size_t i = 0; i < phones; ++i) {
            phoneme::PhoneEvent event;
            event.label = i == 0 ? "s" : "a";
            event.note_ref = "n" + std::to_string(id.value);
            event.source_index = i;
            event.source_count = phones;
            event.start = static_cast<std::int64_t>(i) * 1000;
            event.end = event.start + 1000;
            event.source_start = event.start;
            event.source_end = event.end;
            events.push_back(event);
        }
        return std::make_shared<const std::vector<phoneme::PhoneEvent>>(std::move(events));
    }

    void answer(std::uint64_t generation, project::PhoneEvents events,
                std::vector<std::string> messages = {}) {
        ASSERT_TRUE(results.send(PreviewResult{std::move(messages), std::move(events), generation, nullptr}));
    }
};

TEST_F(RollHostPlans, OnlyTheNewestResultOfTheCurrentGenerationCounts) {
    const score::NoteId id = add(0, 480, 60);
    frame();
    const PreviewJob first = next_job();
    EXPECT_EQ(first.generation, 1u);
    ASSERT_TRUE(first.score);
    EXPECT_EQ(first.score->notes.size(), 1u);
    EXPECT_TRUE(app.plan_in_flight);
    EXPECT_FALSE(app.roll_sync());
    EXPECT_EQ(app.render_progress.status, "preview worker");

    // A second request before the first answer: the first answer is stale.
    test::AppFlags::roll_sync(app) = true;
    frame();
    EXPECT_EQ(next_job().generation, 2u);
    answer(1, events_of(id, 2));
    frame();
    EXPECT_TRUE(app.phone_events->empty());
    EXPECT_TRUE(app.plan_in_flight);

    // Two answers waiting: only the newest is read, and it is current.
    answer(2, events_of(id, 1));
    answer(2, events_of(id, 2));
    frame();
    EXPECT_EQ(app.phone_events->size(), 2u);
    EXPECT_EQ(app.shown_phone_events.size(), 2u);
    EXPECT_FALSE(app.plan_in_flight);
    EXPECT_EQ(app.render_progress.status, "preview gen 2 (2 phones)");
    EXPECT_FALSE(app.render_progress.busy);
    EXPECT_EQ(app.plan_status(), PlanStatus::Pending) << "the engine preview is armed now";
    EXPECT_TRUE(app.preview_due.timing_due);
}

// What a load told stays beside the plans' messages until it is closed:
// the first plan's messages come beside it, a later plan replaces only its
// own, and the inspector's close button takes the notice away.
TEST_F(RollHostPlans, NoticesStayBesideThePlansMessagesUntilClosed) {
    const score::NoteId id = add(0, 480, 60);
    const std::string numbers = "1 number(s) were not finite or out of range and were held";
    const std::string cut = "1 phoneme override(s) were longer than 1024 bytes and were cut";
    app.warn(numbers);
    app.warn(cut);
    frame();
    answer(next_job().generation, events_of(id, 2), {"plan: one phone guessed"});
    frame();
    EXPECT_EQ(app.notices, (std::vector<std::string>{numbers, cut}));
    EXPECT_EQ(app.warnings, std::vector<std::string>{"plan: one phone guessed"});
    // Drawn text has no spaces, and a line break where a long notice wraps.
    std::string drawn = ui.drawn_text();
    const auto shown = [&](const std::string& text) {
        std::string bare = text;
        std::erase(bare, ' ');
        std::string flat = drawn;
        std::erase(flat, '\n');
        return flat.find(bare) != std::string::npos;
    };
    EXPECT_TRUE(shown(numbers)) << drawn;
    EXPECT_TRUE(shown("plan: one phone guessed")) << drawn;

    test::AppFlags::roll_sync(app) = true;
    frame();
    answer(next_job().generation, events_of(id, 2), {});
    frame();
    EXPECT_EQ(app.notices, (std::vector<std::string>{numbers, cut}));
    EXPECT_TRUE(app.warnings.empty());

    // The first notice's close button in the inspector's scroll area: its id
    // is the one PushID(0), PushID("notice") and SmallButton("Close") make.
    const auto body = [&](const FrameInput& input) {
        ViewportCommands commands;
        app.ui(input, commands);
    };
    const ImGuiWindow* scroll = nullptr;
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (std::string_view(window->Name).find("inspector_scroll") != std::string_view::npos) {
            scroll = window;
        }
    }
    ASSERT_NE(scroll, nullptr);
    const std::string scroll_name = scroll->Name;
    const int first = 0;
    const ImGuiID close_id =
        ImHashStr("Close", 0, ImHashStr("notice", 0, ImHashData(&first, sizeof first, scroll->ID)));
    const auto at = ui.find_item(scroll_name.c_str(), close_id, body);
    ASSERT_TRUE(at);
    ui.click(at->first, at->second);
    frame();
    frame();
    EXPECT_EQ(app.notices, std::vector<std::string>{cut});
    frame(); // drawn without it
    drawn = ui.drawn_text();
    EXPECT_FALSE(shown(numbers)) << drawn;
    EXPECT_TRUE(shown(cut)) << drawn;
    EXPECT_EQ(drawn.find("Close"), drawn.rfind("Close")) << "one notice, one close button: " << drawn;
}

TEST_F(RollHostPlans, AFailedPlanKeepsTheTimingEditsAndAGoodOneTouchesOnlyItsVoice) {
    const score::NoteId sung = add(0, 480, 60);
    const score::NoteId other = add(0, 480, 62, 1);
    app.edit_document().find_note(sung)->timing_boundary_offsets = {5, 7, 9};
    app.edit_document().find_note(other)->timing_boundary_offsets = {3, 4};
    frame();
    ASSERT_EQ(next_job().channel, 0);
    answer(1, std::make_shared<const std::vector<phoneme::PhoneEvent>>(),
           {"Language plan: no language plugin for this voice"});
    frame();
    EXPECT_EQ(note(sung).timing_boundary_offsets, (std::vector<std::int32_t>{5, 7, 9}));
    EXPECT_EQ(note(other).timing_boundary_offsets, (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(app.status, "Language plan: no language plugin for this voice");
    EXPECT_EQ(app.render_progress.status, "preview gen 1 failed - no language plan");
    ASSERT_FALSE(app.render_progress.log.empty());
    EXPECT_EQ(app.render_progress.log.back().level, 2);
    EXPECT_EQ(app.plan_status(), PlanStatus::MissingLanguagePackage);

    // A plan of two phones for the sung note: its third offset goes; the
    // other voice, which the plan does not cover, keeps its edits.
    test::AppFlags::roll_sync(app) = true;
    frame();
    EXPECT_EQ(next_job().generation, 2u);
    answer(2, events_of(sung, 2));
    frame();
    EXPECT_EQ(note(sung).timing_boundary_offsets, (std::vector<std::int32_t>{5, 7}));
    EXPECT_EQ(note(other).timing_boundary_offsets, (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(app.plan_status(), PlanStatus::Pending);
}

// The preview thread wakes the window with its answer and nothing else: the
// frame that takes the answer shows it in the panels drawn before the roll
// and asks to be woken when the timing preview it arms falls due.
TEST_F(RollHostPlans, TheFrameThatTakesAPlanShowsItAndAsksToBeWokenForThePreview) {
    const score::NoteId id = add(0, 480, 60);
    frame();
    answer(next_job().generation, events_of(id, 2));
    const ViewportCommands commands = frame();
    ASSERT_TRUE(app.preview_due.timing_due);
    EXPECT_EQ(commands.repaint_after, std::chrono::milliseconds(app.settings.timing_debounce_ms));
    // The task strip, drawn before the roll (spaces are not drawn).
    const std::string drawn = ui.drawn_text();
    EXPECT_NE(drawn.find("previewgen1(2phones)"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("previewworker"), std::string::npos) << drawn;
}

// A plan belongs to the voice it was made for. Once another voice is the
// active one (chosen on a card, by a key, by an undo or an import), the roll
// of that same frame shows none of the last voice's phones, the previews
// cannot use them, and a plan of the active voice is asked for; an answer
// for the last voice that comes late is not taken for the new one.
TEST_F(RollHostPlans, AnotherActiveVoiceDropsThePlanOfTheLastOneInTheSameFrame) {
    const score::NoteId first = add(0, 480, 60, 0);
    const score::NoteId second = add(960, 1440, 62, 1);
    frame();
    answer(next_job().generation, events_of(first, 2));
    frame();
    ASSERT_EQ(app.shown_phone_events.size(), 2u);

    app.edit_document().active_channel = score::MidiChannel(1);
    frame();
    EXPECT_TRUE(app.phone_events->empty());
    EXPECT_TRUE(app.shown_phone_events.empty());
    EXPECT_FALSE(app.render_source);
    EXPECT_EQ(app.plan_status(), PlanStatus::Pending);
    const PreviewJob asked = next_job();
    EXPECT_EQ(asked.channel, 1);
    answer(asked.generation, events_of(second, 3));
    frame();
    EXPECT_EQ(app.shown_phone_events.size(), 3u);
    EXPECT_EQ(app.shown_phone_events.front().note_ref, "n" + std::to_string(second.value));

    // Back to the first voice while its plan cannot be asked for yet (held
    // back here as a busy lane holds it back): the answer still on its way
    // is the second voice's and stays unused.
    test::AppFlags::roll_sync(app) = true;
    frame();
    const PreviewJob late = next_job();
    app.preview_started = false;
    app.edit_document().active_channel = score::MidiChannel(0);
    frame();
    answer(late.generation, events_of(second, 3));
    frame();
    EXPECT_TRUE(app.phone_events->empty());
    EXPECT_TRUE(app.shown_phone_events.empty());
    EXPECT_EQ(app.plan_status(), PlanStatus::Pending);
    app.preview_started = true;
    frame();
    EXPECT_EQ(next_job().channel, 0);
}

TEST_F(RollHostPlans, APreviewThreadThatHasGoneEndsTheWait) {
    jobs = base::Receiver<PreviewJob>(); // the thread's end of the channel is gone
    const std::size_t log_before = app.render_progress.log.size();
    frame();
    EXPECT_FALSE(app.plan_in_flight);
    EXPECT_FALSE(app.roll_sync());
    ASSERT_EQ(app.render_progress.log.size(), log_before + 1);
    EXPECT_EQ(app.render_progress.log.back().level, 2);
    EXPECT_EQ(app.plan_status(), PlanStatus::NoPlan);
    // With no plan in flight a due timing deadline is dropped, not polled.
    app.preview_due.timing_due = clock.after(std::chrono::milliseconds(0));
    const ViewportCommands commands = frame();
    EXPECT_FALSE(app.preview_due.timing_due);
    EXPECT_FALSE(commands.repaint_after);
}

TEST_F(RollHost, APasteOfThreeWithOneCollisionPlacesTwoAsOneUndoStep) {
    const score::NoteId blocker = add(1200, 1400, 50);
    ClipboardNotePlan clip;
    for (const auto& [start, end, midi] : {std::tuple{0u, 240u, 60}, {240u, 480u, 62}, {480u, 720u, 64}}) {
        score::Note n;
        n.id = score::NoteId{90 + start};
        n.start_tick = start;
        n.end_tick = end;
        n.midi = static_cast<std::uint8_t>(midi);
        n.lyric = "la";
        clip.push_back(n);
    }
    app.paste_preview = clip;
    frame();
    // At tick 960 the second note (1200 .. 1440) meets the blocker.
    click(at(960, 66));
    EXPECT_FALSE(app.paste_preview);
    ASSERT_EQ(app.document->notes.size(), 3u);
    EXPECT_EQ(app.status, "Pasted 2 notes into Voice 1; 1 could not fit");
    EXPECT_EQ(app.selection.size(), 2u);
    for (const score::NoteId id : app.selection) {
        EXPECT_NE(id, blocker);
        EXPECT_EQ(note(id).lyric, "la");
        EXPECT_TRUE(note(id).start_tick == 960 || note(id).start_tick == 1440) << note(id).start_tick;
    }
    EXPECT_EQ(app.undo.undo_entries().size(), 1u);
    EXPECT_TRUE(app.dirty());
    app.do_undo();
    EXPECT_EQ(app.document->notes.size(), 1u);

    // Nowhere to go: nothing changes.
    app.paste_preview = ClipboardNotePlan{clip[1]};
    frame();
    click(at(1300, 66)); // snapped to 1200, where the blocker starts
    EXPECT_EQ(app.status, "Could not paste notes into the active voice");
    EXPECT_EQ(app.document->notes.size(), 1u);
    EXPECT_TRUE(app.undo.undo_entries().empty());
}

TEST_F(RollHost, ASecondaryClickCancelsAPasteAndAPrimaryOneOutsideTheGridDoesNothing) {
    score::Note n;
    n.start_tick = 0;
    n.end_tick = 480;
    n.midi = 60;
    app.paste_preview = ClipboardNotePlan{n};
    frame();
    click(Point{app.roll.grid_area.left - 20, at(0, 60).y}); // on the keys
    EXPECT_TRUE(app.paste_preview);
    EXPECT_TRUE(app.document->notes.empty());
    click(at(960, 60), PointerButton::Secondary);
    EXPECT_FALSE(app.paste_preview);
    EXPECT_EQ(app.status, "Paste cancelled");
    EXPECT_TRUE(app.document->notes.empty());
}

TEST_F(RollHost, DebugSnapshotTexts) {
    app.playhead_tick = 480;
    app.roll.zoom = 0.35f;
    app.roll.scroll_x = 12.3f;
    app.roll.scroll_y = 300;
    const DebugSnapshot snapshot = debug_snapshot_of(app);
    const std::vector<std::string> values = debug_state_values(snapshot);
    const std::vector<std::string> expected{"Plan",
                                            "Pointer",
                                            "480.00 ticks  (0.500s)",
                                            "x=12.3  y=300.0",
                                            "0.3500 px/tick",
                                            "Eighth  snap=true  dock=GridAndNotes",
                                            "-",
                                            "-",
                                            "None",
                                            "0 events (active cast)",
                                            "0 notes with offsets",
                                            "0"};
    EXPECT_EQ(values, expected);
    EXPECT_FALSE(snapshot.focus);

    const score::NoteId id = add(0, 480, 60);
    app.edit_document().find_note(id)->lyric = "la";
    app.edit_document().find_note(id)->timing_boundary_offsets = {0, 12};
    app.selection = {id, score::NoteId{7}};
    app.roll.focused_timing_phone = TimingPhone{id, 1};
    phoneme::PhoneEvent event;
    event.label = "a";
    event.note_ref = "n1";
    event.source_index = 1;
    event.role = phoneme::PhoneRole::Anchor;
    event.start = 40;
    event.source_start = 30;
    event.end = 90;
    event.source_end = 95;
    app.shown_phone_events = {event};
    app.roll.drag = drag::Resize{id, ResizeEdge::Right, 0, 480};
    const DebugSnapshot focused = debug_snapshot_of(app);
    EXPECT_EQ(focused.selection_line, "n1 n7");
    EXPECT_EQ(focused.gap_line, "boundary before n1[1]");
    EXPECT_EQ(focused.drag_line, "Some(Resize { id: NoteId(1), edge: Right, orig_start: 0, orig_end: 480 })");
    EXPECT_EQ(focused.edited_notes, 1u);
    ASSERT_TRUE(focused.focus);
    EXPECT_EQ(
        focused.focus->note_lines,
        (std::vector<std::string>{"n1  ticks=[0, 480)  midi=60  lyric=Some(\"la\")",
                                  "boundary_offset[1] = 12  whole_nudge = 0", "all offsets = [0, 12]"}));
    EXPECT_EQ(
        focused.focus->phone_lines,
        (std::vector<std::string>{"phone=a  role=Anchor\nstart=40  base_start=30\nend=90  base_end=95"}));
}

// Where `name` stands in the toolkit's window list, which is its drawing
// order; -1 when it is not there.
int window_order(const char* name) {
    const ImVector<ImGuiWindow*>& windows = ImGui::GetCurrentContext()->Windows;
    for (int k = 0; k < windows.Size; ++k) {
        if (windows[k] == ImGui::FindWindowByName(name)) {
            return k;
        }
    }
    return -1;
}

TEST_F(RollHost, TheDebugWindowShowsOnlyWhileTheDeveloperToolsAreOn) {
    const auto shown = [] {
        ImGuiWindow* window = ImGui::FindWindowByName("###velmora_debug");
        return window != nullptr && window->Active;
    };
    app.dev_tools_open = true;
    frame();
    frame();
    EXPECT_TRUE(shown());
    ImGuiWindow* window = ImGui::FindWindowByName("###velmora_debug");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Pos.x, 280);
    EXPECT_EQ(window->Pos.y, 80);
    EXPECT_EQ(window->Size.x, 420);
    EXPECT_EQ(window->Size.y, 520);
    // Drawn after the developer tools window, over its right edge.
    ASSERT_GE(window_order("###velmora_dev_tools"), 0);
    EXPECT_GT(window_order("###velmora_debug"), window_order("###velmora_dev_tools"));
    app.dev_tools_open = false;
    frame();
    frame();
    EXPECT_FALSE(shown());
}

// The glyphs the debug window's scroll area drew, with their draw list.
std::vector<test_support::DrawnGlyph> debug_glyphs() {
    ImGuiWindow* debug = ImGui::FindWindowByName("###velmora_debug");
    std::vector<test_support::DrawnGlyph> glyphs;
    if (debug == nullptr) {
        return glyphs;
    }
    for (ImGuiWindow* child : debug->DC.ChildWindows) {
        const auto more = test_support::drawn_glyphs(*child->DrawList, *ImGui::GetIO().Fonts);
        glyphs.insert(glyphs.end(), more.begin(), more.end());
    }
    return glyphs;
}

// Where the first run of `text` (spaces left out) lies among `glyphs`:
// its first index and its length; none when it is not there whole.
std::optional<std::pair<std::size_t, std::size_t>> run_of(const std::vector<test_support::DrawnGlyph>& glyphs,
                                                          std::string_view text) {
    std::u32string wanted;
    for (std::size_t at = 0; at < text.size();) {
        const base::Utf8Step step = base::decode_utf8(text, at);
        if (step.code_point != U' ') {
            wanted += step.code_point;
        }
        at += step.length;
    }
    for (std::size_t first = 0; !wanted.empty() && first + wanted.size() <= glyphs.size(); ++first) {
        bool same = true;
        for (std::size_t k = 0; k < wanted.size() && same; ++k) {
            same = glyphs[first + k].code_point == wanted[k];
        }
        if (same) {
            return std::pair{first, wanted.size()};
        }
    }
    return std::nullopt;
}

// The values in the installed mono face: each glyph's quad is that face's
// glyph at its baked size. The label column is as wide as its longest label,
// at least 90: every label is drawn whole, left of its value, in either
// language, from the frame that first shows the window or its language.
TEST_F(RollHost, TheDebugWindowsValuesAreMonospaceAndItsLabelsWhole) {
    app.dev_tools_open = true;
    for (const settings::UiLanguage language :
         {settings::UiLanguage::English, settings::UiLanguage::Vietnamese}) {
        app.settings.language = language;
        frame();
        const std::vector<test_support::DrawnGlyph> glyphs = debug_glyphs();
        const DebugSnapshot snapshot = debug_snapshot_of(app);
        const std::vector<std::string> values = debug_state_values(snapshot);
        const ImFont& mono = *installed_fonts().mono;
        const auto tool = run_of(glyphs, values[1]);
        ASSERT_TRUE(tool) << values[1];
        for (std::size_t k = tool->first; k < tool->first + tool->second; ++k) {
            const test_support::DrawnGlyph& glyph = glyphs[k];
            const ImFontGlyph* face = mono.FindGlyphNoFallback(static_cast<ImWchar>(glyph.code_point));
            ASSERT_NE(face, nullptr);
            EXPECT_FLOAT_EQ(glyph.x1 - glyph.x0, face->X1 - face->X0) << static_cast<char>(glyph.code_point);
            EXPECT_FLOAT_EQ(glyph.y1 - glyph.y0, face->Y1 - face->Y0) << static_cast<char>(glyph.code_point);
        }
        const char* labels[] = {"debug-mode",      "debug-tool",         "debug-playhead",
                                "debug-scroll",    "debug-zoom",         "debug-quantize",
                                "debug-selection", "debug-gap-bsp",      "debug-drag",
                                "debug-phones",    "debug-timing-edits", "debug-preview-generation"};
        for (const char* id : labels) {
            const std::string label = foundation::tr_id(language, id);
            const auto run = run_of(glyphs, label);
            ASSERT_TRUE(run) << label << " is not drawn whole";
            const std::size_t end = run->first + run->second;
            // The label's line, and the first glyph right of its start there
            // that is not its own: its value's.
            float top = glyphs[run->first].y0;
            float bottom = glyphs[run->first].y1;
            for (std::size_t k = run->first; k < end; ++k) {
                top = std::min(top, glyphs[k].y0);
                bottom = std::max(bottom, glyphs[k].y1);
            }
            float value_left = 1e9f;
            for (std::size_t k = 0; k < glyphs.size(); ++k) {
                const bool own = k >= run->first && k < end;
                if (!own && glyphs[k].x0 > glyphs[run->first].x0 && glyphs[k].y0 < bottom &&
                    glyphs[k].y1 > top) {
                    value_left = std::min(value_left, glyphs[k].x0);
                }
            }
            EXPECT_LT(glyphs[end - 1].x1, value_left) << label;
        }
    }
}

} // namespace
} // namespace editor::ui::test
