/*
 * Draws the strip and the task list from two sources, the task coordinator's records and the
 * application's render progress. Small functions that depend only on their arguments turn these
 * into counts, texts and bar shapes, and the show functions paint the results. The strip and the
 * window are linked through tasks_open: the strip's button sets it, and host_task_list_window
 * draws while it is set and lets the window's close button clear it. A cancel click travels as a
 * task id from task_list_entry through show_task_list to the host, which alone calls the queue.
 */
#include "editor/ui/application/view/task_strip.h"

#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/theme/fonts.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace editor::ui {

namespace {

constexpr Rgba8 kBarBackground{241, 245, 249};
constexpr Rgba8 kTaskBarBorder{226, 232, 240};
constexpr Rgba8 kBarText{30, 41, 59};
constexpr Rgba8 kBarTextHovered{59, 130, 246};
constexpr float kBarHeight = 22;
constexpr float kBarTextInset = 8;
constexpr float kStripeWidth = 72;
constexpr float kSmallTextSize = 11;

ImU32 strip_colour(Rgba8 c) {
    return IM_COL32(c.r, c.g, c.b, c.a);
}

// Shared by the counts and the list, so a task being cancelled remains counted and listed until
// its state changes.
bool task_running(workers::TaskState state) {
    return state == workers::TaskState::Running || state == workers::TaskState::Cancelling;
}

bool task_active(workers::TaskState state) {
    return task_running(state) || state == workers::TaskState::Queued;
}

// Held at 0 so that an instant later than `to` never gives a negative time.
double seconds_between(base::MonotonicInstant from, base::MonotonicInstant to) {
    return std::max(0.0, std::chrono::duration<double>(to - from).count());
}

// One entry of the task list; true when its cancel button was clicked.
bool task_list_entry(const workers::TaskRecord& record, settings::UiLanguage language,
                     base::MonotonicInstant now) {
    // The cancel buttons of all entries carry the same label; the record's id on the stack keeps
    // their toolkit ids apart. PopID must be reached on every way out.
    ImGui::PushID(static_cast<int>(record.id));
    ImGui::AlignTextToFramePadding();
    strong_label(foundation::tr_message(language, record.title));
    ImGui::SameLine();
    weak_label(fmt::format("{} - {}", workers::lane_name(record.lane), workers::state_name(record.state)));
    ImGui::SameLine();
    weak_label(task_elapsed_text(record, now));
    bool cancel = false;
    if (record.cancellable) {
        ImGui::SameLine();
        const std::string label = foundation::tr_id(language, "action-cancel");
        cancel = ImGui::SmallButton(label.c_str());
    }
    // NaN is replaced before the clamp, whose comparisons with NaN are false and would let it
    // through. The width of -FLT_MIN stretches the bar to the right edge, and the empty overlay
    // suppresses the toolkit's own percentage text.
    ImGui::ProgressBar(std::clamp(std::isnan(record.fraction) ? 0.0f : record.fraction, 0.0f, 1.0f),
                       ImVec2(-FLT_MIN, 0), "");
    weak_label(task_detail_text(record));
    ImGui::PopID();
    return cancel;
}

} // namespace

TaskCounts task_counts(const workers::TaskCoordinator& coordinator) {
    TaskCounts counts;
    for (const workers::TaskRecord& record : coordinator.records) {
        if (task_running(record.state)) {
            ++counts.running;
        } else if (record.state == workers::TaskState::Queued) {
            ++counts.queued;
        }
    }
    return counts;
}

Rgba8 straight_alpha(Rgba8 premultiplied) {
    // Alpha 0 would divide by zero below, and it has no colour to recover.
    if (premultiplied.a == 0) {
        return Rgba8{0, 0, 0, 0};
    }
    const auto channel = [a = premultiplied.a](std::uint8_t c) {
        // Undoes the premultiplication: the busy fill 21, 46, 86 at alpha 89 becomes 60, 132, 246.
        // A channel above its alpha would pass 255, for example 90 at 89 gives 258, so the result
        // is capped before it is narrowed to a byte.
        const long value = std::lround(static_cast<double>(c) * 255.0 / a);
        return static_cast<std::uint8_t>(std::min(value, 255L));
    };
    return Rgba8{channel(premultiplied.r), channel(premultiplied.g), channel(premultiplied.b),
                 premultiplied.a};
}

float bar_fraction(const shell::RenderProgress& progress) {
    const float f = progress.shown_fraction();
    return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
}

std::string eta_text(std::optional<std::chrono::nanoseconds> eta) {
    if (!eta) {
        return {};
    }
    // The cast drops the fraction, so 59.9 seconds show as 59s, and an estimate already past shows
    // as 0s. Minutes are not split into hours: 75 seconds give 1:15 and an hour gives 60:00.
    const auto seconds =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(*eta).count());
    if (seconds >= 60) {
        return fmt::format("  ETA {}:{:02}", seconds / 60, seconds % 60);
    }
    return fmt::format("  ETA {}s", seconds);
}

std::string progress_text(const shell::RenderProgress& progress) {
    if (progress.busy && progress.indeterminate) {
        return fmt::format("{} ...", progress.status);
    }
    // At 0.42, busy, with the status "Mixing" and 75 seconds left this reads "42%  Mixing ...  ETA
    // 1:15". An idle bar comes here even when it is marked indeterminate.
    return fmt::format("{:.0f}%  {}{}{}", bar_fraction(progress) * 100.0f, progress.status,
                       progress.busy ? " ..." : "", eta_text(progress.eta));
}

BarShapes bar_shapes(float width, float fraction, bool busy, bool indeterminate, double time_seconds) {
    BarShapes shapes;
    const float fill = width * fraction;
    if (fill > 0.5f) {
        shapes.fill_width = fill;
    }
    if (busy && indeterminate) {
        shapes.stripe_width = std::min(kStripeWidth, width);
        // The fractional part of 0.8 x time runs from 0 to 1 every 1.25 seconds, then jumps back,
        // so the stripe sweeps rightwards and restarts at the left. At 0.625 seconds the phase is
        // 0.5, and in a bar 472 wide the stripe has 400 to travel and stands at 200. A bar
        // narrower than the stripe is covered whole, with the left edge at 0.
        const double phase = 0.8 * time_seconds - std::floor(0.8 * time_seconds);
        shapes.stripe_left = static_cast<float>(phase) * std::max(0.0f, width - shapes.stripe_width);
    }
    return shapes;
}

std::string task_elapsed_text(const workers::TaskRecord& record, base::MonotonicInstant now) {
    // The start replaces the submission as soon as there is one, so the time shown drops back to
    // count from there when a queued task starts.
    return fmt::format("{:.1f}s", seconds_between(record.started_at.value_or(record.submitted_at), now));
}

std::string task_detail_text(const workers::TaskRecord& record) {
    if (record.queue_wait) {
        const double ms = std::chrono::duration<double, std::milli>(*record.queue_wait).count();
        return fmt::format("dispatch {:.1f} ms - {}", ms, record.message);
    }
    return record.message;
}

void show_task_strip(VelmoraApp& app, ViewportCommands& commands) {
    const settings::UiLanguage language = app.settings.language;
    // 1. The task button.
    const TaskCounts counts = task_counts(app.io.coordinator);
    char button[64];
    const auto written =
        fmt::format_to_n(button, sizeof button - 1, "{} running - {} queued", counts.running, counts.queued);
    // format_to_n writes no terminator and returns the length the full text would have had, which
    // can exceed the buffer; the minimum keeps the terminator inside it.
    button[std::min(written.size, sizeof button - 1)] = '\0';
    // A small button is one text line tall: centred in the row.
    ImGui::SetCursorPosY(std::max(0.0f, (ImGui::GetWindowHeight() - ImGui::GetFontSize()) / 2));
    if (ImGui::SmallButton(button)) {
        app.tasks_open = true;
    }
    hover_text(foundation::tr_id(language, "tasks-show-hint"));
    ImGui::SameLine();

    // 2. The render progress bar over the rest of the row.
    const shell::RenderProgress& progress = app.render_progress;
    const float x0 = ImGui::GetCursorScreenPos().x;
    const float y0 = ImGui::GetWindowPos().y + (ImGui::GetWindowHeight() - kBarHeight) / 2;
    // Measured to the window's edge rather than the content region's, so the bar runs through the
    // right padding.
    const float width = std::max(0.0f, ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - x0);
    ImGui::SetCursorScreenPos(ImVec2(x0, y0));
    // The toolkit does not accept an invisible button of zero width, so the click area is at least
    // 1 wide even when the painted bar has no width.
    const bool clicked =
        ImGui::InvisibleButton("render_progress_bar", ImVec2(std::max(width, 1.0f), kBarHeight));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (clicked) {
        app.render_progress.log_open = true;
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 top_left(x0, y0);
    const ImVec2 bottom_right(x0 + width, y0 + kBarHeight);
    // Later shapes cover earlier ones: background, fill, stripe, border, then the texts.
    draw->AddRectFilled(top_left, bottom_right, strip_colour(kBarBackground));
    const float f = bar_fraction(progress);
    const BarShapes shapes = bar_shapes(width, f, progress.busy, progress.indeterminate, ImGui::GetTime());
    const ImU32 blue = strip_colour(straight_alpha(kBusyFillPremultiplied));
    if (shapes.fill_width) {
        const ImU32 fill = progress.busy ? blue : strip_colour(straight_alpha(kIdleFillPremultiplied));
        draw->AddRectFilled(top_left, ImVec2(x0 + *shapes.fill_width, y0 + kBarHeight), fill);
    }
    if (shapes.stripe_left) {
        const float left = x0 + *shapes.stripe_left;
        draw->AddRectFilled(ImVec2(left, y0), ImVec2(left + shapes.stripe_width, y0 + kBarHeight), blue);
        commands.repaint_after = std::chrono::milliseconds(0);
    }
    // The half-point inset centres the one-point border line inside the bar's edge.
    draw->AddRect(ImVec2(x0 + 0.5f, y0 + 0.5f), ImVec2(x0 + width - 0.5f, y0 + kBarHeight - 0.5f),
                  strip_colour(kTaskBarBorder));
    const ImU32 text_colour = strip_colour(hovered ? kBarTextHovered : kBarText);
    // left_text is only a view, so the whole string needs a name that lives until the text is
    // drawn.
    const std::string whole_text = progress_text(progress);
    const std::string_view left_text = foundation::bounded_text(whole_text);
    ImFont* body = ImGui::GetFont();
    const float body_size = ImGui::GetFontSize();
    draw->AddText(body, body_size, ImVec2(x0 + kBarTextInset, y0 + (kBarHeight - body_size) / 2), text_colour,
                  left_text.data(), left_text.data() + left_text.size());
    const std::string logs = foundation::tr_id(language, "logs-title");
    ImFont* small = installed_fonts().font(FontFamily::Proportional, kSmallTextSize);
    // The font is dereferenced just below; the body font stands in for it, still drawn at the
    // small size.
    if (small == nullptr) {
        small = body;
    }
    const float logs_width = small->CalcTextSizeA(kSmallTextSize, FLT_MAX, 0.0f, logs.c_str()).x;
    draw->AddText(small, kSmallTextSize,
                  ImVec2(x0 + width - kBarTextInset - logs_width, y0 + (kBarHeight - kSmallTextSize) / 2),
                  text_colour, logs.data(), logs.data() + logs.size());
}

std::optional<workers::TaskId> show_task_list(const VelmoraApp& app) {
    const settings::UiLanguage language = app.settings.language;
    // Read once, so all entries are measured against the same instant.
    const base::MonotonicInstant now = app.io.coordinator.now();
    std::optional<workers::TaskId> cancel;
    bool any = false;
    for (const workers::TaskRecord& record : app.io.coordinator.records) {
        if (!task_active(record.state)) {
            continue;
        }
        if (any) {
            ImGui::Separator();
        }
        any = true;
        if (task_list_entry(record, language, now)) {
            // Returned instead of acted on here, because the records are still being walked.
            cancel = record.id;
        }
    }
    if (!any) {
        const std::string none = foundation::tr_id(language, "tasks-none-active");
        const ImVec2 size = ImGui::CalcTextSize(none.c_str());
        const ImVec2 area = ImGui::GetContentRegionAvail();
        const ImVec2 at = ImGui::GetCursorPos();
        // Centres the text in the space left; text larger than the space starts at the cursor
        // instead of before it.
        ImGui::SetCursorPos(ImVec2(at.x + std::max(0.0f, (area.x - size.x) / 2),
                                   at.y + std::max(0.0f, (area.y - size.y) / 2)));
        weak_label(none);
    }
    return cancel;
}

void host_task_list_window(VelmoraApp& app, float width, float height) {
    if (!app.tasks_open) {
        return;
    }
    // A content width of 1000 opens the window 620 wide and one of 300 opens it 320 wide. The
    // maxima below never fall under the minimum size of 320 x 160. At a height of 200 the default
    // is 180 but the maximum 160, and the constraint wins.
    const float default_w = std::clamp(width - 32, 320.0f, 620.0f);
    const float default_h = std::clamp(height - 96, 180.0f, 360.0f);
    const float max_w = std::max(width - 24, 320.0f);
    const float max_h = std::max(height - 60, 160.0f);
    ImGui::SetNextWindowSize(ImVec2(default_w, default_h), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(320, 160), ImVec2(max_w, max_h));
    // The toolkit takes the window's identity from the part starting at ###, so its size and
    // position survive a change of language.
    const std::string title = foundation::tr_id(app.settings.language, "tasks-title") + "###tasks";
    std::optional<workers::TaskId> cancel;
    if (ImGui::Begin(title.c_str(), &app.tasks_open, ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::BeginChild("task_list", ImVec2(0, 0));
        cancel = show_task_list(app);
        ImGui::EndChild();
    }
    // End must follow Begin whatever Begin returned, so it stands outside the condition.
    ImGui::End();
    if (cancel) {
        app.io.cancel_task(*cancel);
    }
}

} // namespace editor::ui
