/*
 * Draws the lyric text field with its options and buttons, and supplies the steps a host needs to
 * pour that text into notes. The panel reads the document as const and hands back a LyricsFill;
 * writing happens in apply_lyrics_fill, from a start that fill_start_index finds in the list of
 * lyric_fill_slots. Both must use the same fill_every_note, because the start is a position in
 * that list and a slur makes the two lists differ. The text and LyricsPanelFlags belong to the
 * caller and carry the state from frame to frame.
 */
#include "editor/ui/editor/lyrics_panel/lyrics_panel.h"

#include "base/white_space.h"
#include "editor/i18n/ui_message.h"
#include "editor/score/long_lyrics.h"
#include "editor/ui/foundation/icons.h"
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"

#include <imgui.h>

#include <algorithm>
#include <optional>

namespace editor::ui {

namespace {

constexpr std::string_view kLyricsHint = "Một ông sao sáng...";

// Continues the row when an item `width` wide still fits, else starts a new
// one.
void lyrics_row_item(float width, bool first) {
    if (first) {
        return;
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The content region is relative to the window while item rectangles are in screen
    // coordinates, so the window position is added before the two are compared.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // ImGui starts a new line after an item unless told otherwise, so doing nothing wraps. With
    // the last item ending at 300, spacing 8 and width 90, the row continues if `right` is at
    // least 398.
    if (ImGui::GetItemRectMax().x + spacing + width <= right) {
        ImGui::SameLine();
    }
}

float lyrics_button_width(const std::string& label) {
    return ImGui::CalcTextSize(label.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

float lyrics_checkbox_width(const std::string& label) {
    // A check box is a square as high as a frame, then the inner spacing, then its label.
    return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
           ImGui::CalcTextSize(label.c_str()).x;
}

} // namespace

std::vector<score::NoteId> lyric_fill_slots(const score::ScoreDocument& document, bool fill_every_note) {
    return fill_every_note ? document.all_note_slots() : document.lyric_slots_for(document.active_channel);
}

LyricSlotCounts lyric_slot_counts(const score::ScoreDocument& document) {
    // Filled by position: every_note first, syllables second, as the struct declares them.
    return {document.all_note_slots().size(), document.lyric_slots_for(document.active_channel).size()};
}

std::size_t fill_start_index(std::span<const score::NoteId> slots, const std::set<score::NoteId>& selection) {
    // Walks the slots and not the set, whose order is not that of the slots. For slots 7, 3, 9 and
    // selection {3, 9} the result is 1.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (selection.contains(slots[i])) {
            return i;
        }
    }
    return 0;
}

std::size_t count_lyric_words(std::string_view text) {
    // One word at a time, so that a frame allocates nothing for the count.
    std::size_t count = 0;
    for (std::size_t at = 0; const std::optional<std::string_view> word = base::next_word(text, at);) {
        ++count;
        // The word is a view into `text`, so pointer arithmetic gives the offset just past it. In
        // "la li" `at` goes 0, 2, 5, and the count is 2.
        at = static_cast<std::size_t>(word->data() + word->size() - text.data());
    }
    return count;
}

void apply_lyrics_fill(score::ScoreDocument& document, std::string_view text, std::size_t start,
                       const LyricsPanelFlags& flags) {
    // auto_slur_markers may still be true while fill_every_note is off; it is not passed on then,
    // and a "+" lands on a note as a word.
    if (flags.fill_every_note) {
        document.fill_lyrics_all_notes(text, start, flags.auto_slur_markers);
    } else {
        document.fill_lyrics(text, start);
    }
}

LyricsFill show_lyrics_panel(const score::ScoreDocument& document, LyricSlotCounts slots, std::string& text,
                             LyricsPanelFlags& flags, settings::UiLanguage language) {
    LyricsFill fill = LyricsFill::None;
    ImGui::PushID("lyrics_panel");

    // 1. The title row.
    const std::string title = foundation::tr_id(language, "lyrics-title");
    ImGui::AlignTextToFramePadding();
    strong_label(title);
    const foundation::RichText icon = foundation::icon_size(PhIcon::ArrowRight, 13.0f);
    // Measures against the item submitted last, so each call must come directly before the item it
    // places.
    lyrics_row_item(ImGui::CalcTextSize(icon.text.c_str()).x, false);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    foundation::rich_label(icon);
    ImGui::PopStyleColor();
    // Channels count from 0 and voices from 1: channel 0 reads as voice 1.
    const std::string voice = foundation::tr_message(
        language, i18n::UiMessage("lyrics-voice")
                      .with("voice", static_cast<unsigned>(document.active_channel.value) + 1u));
    lyrics_row_item(ImGui::CalcTextSize(voice.c_str()).x, false);
    foundation::bounded_label(voice);

    const std::string every = foundation::tr_id(language, "lyrics-fill-every-note");
    lyrics_row_item(lyrics_checkbox_width(every), false);
    ImGui::Checkbox(every.c_str(), &flags.fill_every_note);
    hover_text(foundation::tr_id(language, "lyrics-fill-every-note-hint"));

    const std::string slur = foundation::tr_id(language, "lyrics-auto-slur-markers");
    lyrics_row_item(lyrics_checkbox_width(slur), false);
    // Reads the flag after the box above may have changed it, so the greying follows in the same
    // frame.
    ImGui::BeginDisabled(!flags.fill_every_note);
    ImGui::Checkbox(slur.c_str(), &flags.auto_slur_markers);
    ImGui::EndDisabled();
    // A disabled item does not count as hovered by default; the flag lets the hint show while the
    // box is greyed.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        const std::string hint = foundation::tr_id(language, "lyrics-auto-slur-markers-hint");
        ImGui::SetTooltip("%s", hint.c_str());
    }

    const std::string from_start = foundation::tr_id(language, "lyrics-fill-from-start");
    lyrics_row_item(lyrics_button_width(from_start), false);
    // Only noted here and returned at the end, once the field below has bounded `text`.
    if (ImGui::Button(from_start.c_str())) {
        fill = LyricsFill::FromStart;
    }
    const std::string from_selection = foundation::tr_id(language, "lyrics-fill-from-selection");
    lyrics_row_item(lyrics_button_width(from_selection), false);
    if (ImGui::Button(from_selection.c_str())) {
        fill = LyricsFill::FromSelection;
    }
    const std::string clear = foundation::tr_id(language, "action-clear");
    lyrics_row_item(ImGui::CalcTextSize(clear.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x, false);
    if (ImGui::SmallButton(clear.c_str())) {
        text.clear();
        flags.note = LyricsTextNote::None;
    }

    // 2. The text field, two rows high, with a hint of our own: the
    // toolkit's multi-line field has none. It holds a whole voice's lyrics,
    // and no more: what it cuts or refuses is told below it.
    const float height = 2 * ImGui::GetTextLineHeight() + 2 * ImGui::GetStyle().FramePadding.y;
    const foundation::FieldEdit edit = foundation::bounded_multiline_field(
        "##lyrics_text", text, score::kMaxLyricsTextBytes, ImVec2(-FLT_MIN, height));
    // The order matters: a change clears the old note, then a cut or a refusal in the same frame
    // sets a new one. Typing "bc" with one byte left inserts "b" and still ends as Refused.
    if (edit.changed) {
        flags.note = LyricsTextNote::None;
    }
    if (edit.cut) {
        flags.note = LyricsTextNote::Cut;
    }
    if (edit.refused) {
        flags.note = LyricsTextNote::Refused;
    }
    // Painted over the field and never stored in `text`. The rectangle is the field's only while
    // no other item comes between.
    if (text.empty()) {
        const ImVec2 at(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                        ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
        ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled), kLyricsHint.data(),
                                            kLyricsHint.data() + kLyricsHint.size());
    }

    // 3. Words, counted afresh each frame, and slots, as the box is now.
    const std::size_t slot_count = flags.fill_every_note ? slots.every_note : slots.syllables;
    const std::string summary = foundation::tr_message(language, i18n::UiMessage("lyrics-token-summary")
                                                                     .with("tokens", count_lyric_words(text))
                                                                     .with("slots", slot_count));
    foundation::bounded_label(summary);
    if (flags.note != LyricsTextNote::None) {
        ImGui::SameLine();
        // None is ruled out above, so whatever is not Cut is Refused.
        warning_label(foundation::tr_message(
            language,
            i18n::UiMessage(flags.note == LyricsTextNote::Cut ? "lyrics-text-cut" : "lyrics-text-refused")
                .with("bytes", score::kMaxLyricsTextBytes)));
    }

    ImGui::PopID();
    return fill;
}

} // namespace editor::ui
