/*
 * Draws the voice drawer with ImGui and turns input into edits of the score document or flags in a
 * VoiceMixerOutput. show_voice_mixer settles the channels in use once, then draws either the
 * collapsed row or a header followed by one card per channel. Rows and cards place their parts by
 * absolute screen position and finish with a Dummy over the full area, so that ImGui lays out what
 * follows from that area. The header runs before the cards, so an active channel set by its menu
 * is already seen by the cards of the same frame.
 */
#include "editor/ui/editor/voice_rail/voice_mixer.h"

#include "editor/ui/editor/voice_rail/cast_menu.h"
#include "editor/ui/editor/voice_rail/channel_strip.h"
#include "editor/ui/editor/voice_rail/channel_use.h"
#include "editor/ui/editor/voice_rail/model_binding.h"
#include "editor/ui/editor/voice_rail/portrait_asset.h"
#include "editor/ui/editor/voice_rail/rail_colors.h"
#include "editor/ui/editor/voice_rail/strip_metrics.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/phosphor_icons.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

namespace editor::ui::voice_rail {

namespace {

constexpr float kCollapsedRowHeight = 28.0f;
constexpr float kCollapsedSpacing = 7.0f;
constexpr float kTitleIconSize = 14.0f;
constexpr float kToggleIconSize = 13.0f;
constexpr float kAddMenuMinWidth = 180.0f;
// Kept on each side of the contents, so a card's frame is card_width + 4 wide.
constexpr float kCardMargin = 2.0f;
constexpr float kCardRadius = 6.0f;

std::string mixer_count_text(settings::UiLanguage language, std::size_t count) {
    return foundation::tr_message(language, i18n::UiMessage("voice-active-count").with("count", count));
}

// Moves the cursor down so that an item `height` high is centred on a row
// that starts at `row_top` and is `row_height` high.
void centre_in_row(float row_top, float row_height, float height) {
    // Only y changes, so this works after SameLine has set x. A row at 100 that is 28 high puts an
    // item 14 high at 107; an item taller than the row starts above it.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + (row_height - height) / 2));
}

// A glyph of the icon font at `size` in `color`, as one item.
void mixer_icon(PhIcon icon, float size, ImU32 color, float row_top, float row_height) {
    ImFont* font = installed_fonts().font(FontFamily::Phosphor, size);
    const auto glyph = icon.utf8();
    // Without the icon font the glyph is drawn in the current font, so its line height is what has
    // to be centred. The push and the pop of the font test the same pointer and stay balanced.
    const float height = font != nullptr ? size : ImGui::GetTextLineHeight();
    centre_in_row(row_top, row_height, height);
    if (font != nullptr) {
        ImGui::PushFont(font);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    // The end pointer limits the text to exactly three bytes, so no terminating zero is needed.
    ImGui::TextUnformatted(glyph.data(), glyph.data() + 3);
    ImGui::PopStyleColor();
    if (font != nullptr) {
        ImGui::PopFont();
    }
}

void mixer_text(std::string_view text, ImU32 color, float row_top, float row_height) {
    centre_in_row(row_top, row_height, ImGui::GetTextLineHeight());
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    foundation::bounded_label(text);
    ImGui::PopStyleColor();
}

ImU32 weak_text_color() {
    return ImGui::GetColorU32(ImGuiCol_TextDisabled);
}

// The title icon and title, shown in both states.
void mixer_title(settings::UiLanguage language, float row_top, float row_height, float spacing) {
    // Continues the line of the previous item, so the toggle button must have been submitted
    // first.
    ImGui::SameLine(0, spacing);
    mixer_icon(PhIcon::MicrophoneStage, kTitleIconSize, toolkit_color(kRailPink), row_top, row_height);
    ImGui::SameLine(0, spacing);
    mixer_text(foundation::tr_id(language, "voice-mix-title"), toolkit_color(kRailSlate), row_top,
               row_height);
}

void show_collapsed_drawer(const VoiceMixerArgs& args, VoiceMixerOutput& out, std::size_t in_use) {
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The row shrinks with the window: 20 available gives a row of 20, while 50 gives 28.
    const float height = std::min(ImGui::GetContentRegionAvail().y, kCollapsedRowHeight);
    centre_in_row(row.y, height, ImGui::GetFrameHeight());
    out.drawer_toggled = drawer_toggle_button(args.language, false);
    mixer_title(args.language, row.y, height, kCollapsedSpacing);
    ImGui::SameLine(0, kCollapsedSpacing);
    mixer_text(mixer_count_text(args.language, in_use), weak_text_color(), row.y, height);
    // Back to the row's start, so that the Dummy covers the row from its left edge at full width
    // and height, whatever the sizes of the items centred in it.
    ImGui::SetCursorScreenPos(row);
    ImGui::Dummy(ImVec2(width, height));
}

// Lists the catalog's models in a popup; picking one binds it to the free channel and makes that
// channel active. With no free channel the popup still opens, but shows a notice above a disabled
// list.
void show_add_voice_menu(const VoiceMixerArgs& args, VoiceMixerOutput& out,
                         std::optional<std::uint8_t> free) {
    if (ImGui::Button(foundation::tr_id(args.language, "voice-add").c_str())) {
        ImGui::OpenPopup("voice_add_menu");
    }
    // Sets a minimum width only, as FLT_MAX leaves the size unbounded above. BeginPopup consumes
    // the constraint even when the popup is closed, so it does not reach a later window.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kAddMenuMinWidth, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (!ImGui::BeginPopup("voice_add_menu")) {
        // EndPopup may be called only when BeginPopup returned true.
        return;
    }
    if (!free) {
        ImGui::PushStyleColor(ImGuiCol_Text, weak_text_color());
        ImGui::TextUnformatted(foundation::tr_id(args.language, "voice-all-slots-used").c_str());
        ImGui::PopStyleColor();
    }
    const bool localized = args.name_mode == settings::ModelNameMode::Localized;
    ImGui::BeginDisabled(!free.has_value());
    for (std::size_t i = 0; i < args.catalog.models.size(); ++i) {
        const models::ModelMetadata& model = args.catalog.models[i];
        // The index keeps buttons apart when two models have the same label.
        ImGui::PushID(static_cast<int>(i));
        // Testing `free` here as well guards the dereferences below, independently of the disabled
        // state.
        if (ImGui::Button(foundation::bounded_string(model_label(model, localized)).c_str()) && free) {
            apply_model(args.document.cast_mut(score::MidiChannel(*free)), model, args.models_directory,
                        localized);
            args.document.active_channel = score::MidiChannel(*free);
            out.casts_changed = true;
            out.added_channel = *free;
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
    ImGui::EndDisabled();
    ImGui::EndPopup();
}

void show_expanded_header(const VoiceMixerArgs& args, VoiceMixerOutput& out, std::size_t in_use,
                          std::optional<std::uint8_t> free) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = ImGui::GetFrameHeight();
    const float spacing = style.ItemSpacing.x;
    // Equal heights give an offset of 0, so this simply puts the cursor on row.y.
    centre_in_row(row.y, height, height);
    out.drawer_toggled = drawer_toggle_button(args.language, true);
    mixer_title(args.language, row.y, height, spacing);

    ImGui::SameLine(0, spacing);
    const ImVec2 rule = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(rule.x, row.y + 2), ImVec2(rule.x, row.y + height - 2),
                                        ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
    // Lines on the draw list take no part in layout, so the rule needs an item of its own to
    // reserve its one pixel of width.
    ImGui::Dummy(ImVec2(1, height));

    ImGui::SameLine(0, spacing);
    centre_in_row(row.y, height, height);
    show_add_voice_menu(args, out, free);
    ImGui::SameLine(0, spacing);
    mixer_text(mixer_count_text(args.language, in_use), weak_text_color(), row.y, height);

    // The rest of the row, right to left: the hint at its right end.
    const std::string hint = foundation::tr_id(args.language, "voice-select-strip-hint");
    ImGui::SameLine(0, spacing);
    const float hint_width = ImGui::CalcTextSize(hint.c_str()).x;
    // Right-aligned, but never left of the cursor, so the hint cannot cover the count. In a row
    // from 0 to 800 a hint 200 wide starts at 600; if the count already reaches 650, it starts
    // there and runs past the row's end.
    const float hint_x = std::max(ImGui::GetCursorScreenPos().x, row.x + width - hint_width);
    ImGui::SetCursorScreenPos(ImVec2(hint_x, ImGui::GetCursorScreenPos().y));
    mixer_text(hint, weak_text_color(), row.y, height);

    ImGui::SetCursorScreenPos(row);
    ImGui::Dummy(ImVec2(width, height));
}

struct CardResult {
    bool changed = false;
    bool delete_requested = false;
};

// Draws one card and applies its edits to the cast of channel `c`. The contents are laid out first
// and the frame is drawn behind them afterwards, because the card's height is known only then.
CardResult show_voice_card(const VoiceMixerArgs& args, std::uint8_t c, std::optional<std::uint8_t> free) {
    CardResult result;
    score::ScoreDocument& document = args.document;
    const StripMetrics metrics;
    // A copy by value, kept unchanged for the comparison at the end that detects edits.
    const score::VocalCast before = document.cast_for_reading(c);
    const bool active = document.active_channel.value == c;
    // An empty std::function converts to false, which selects the shared lookup.
    const PortraitAsset portrait = args.portraits
                                       ? args.portraits(before.cast_id, before.model_path)
                                       : portrait_asset(args.catalog, before.cast_id, before.model_path);
    // A channel beyond the supplied levels shows as silent instead of reading out of range.
    const float level = c < args.meter_levels.size() ? args.meter_levels[c] : 0.0f;
    const CardColors colors = card_colors(portrait.accent, active);

    // Each card uses the same popup name and controls, so the channel number has to make their ids
    // distinct.
    ImGui::PushID(c);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    ImDrawListSplitter splitter;
    // Two layers: channel 0 ends up beneath channel 1 after the merge, whatever the order of
    // drawing. Contents go to 1, the card's background to 0.
    splitter.Split(&draw, 2);
    splitter.SetCurrentChannel(&draw, 1);

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(origin.x + kCardMargin, origin.y + kCardMargin));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
    ImGui::BeginGroup();

    // Identity header: the portrait, centred in card_width x (portrait + 1).
    const ImVec2 header = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(header.x + (metrics.card_width - metrics.portrait_size) / 2, header.y));
    const PortraitResponse response =
        portrait_image(args.textures, portrait, metrics.portrait_size, active, colors.strip);
    ImGui::SetNextWindowSizeConstraints(ImVec2(kCastMenuMinWidth, 0), ImVec2(FLT_MAX, FLT_MAX));
    // Opens from a right click on the last item submitted, so no other item may come between the
    // portrait and this call.
    if (ImGui::BeginPopupContextItem("cast_menu")) {
        const CastMenuResult menu = show_cast_menu(document, c, free, args.catalog, args.models_directory,
                                                   args.language_choices, args.name_mode, args.language);
        result.delete_requested = menu.delete_requested;
        // The comparison at the end looks at channel `c` alone and would miss a copy written to
        // another channel.
        result.changed = menu.duplicated;
        ImGui::EndPopup();
    }
    // The portrait moved the cursor to a centred position; the header is now reserved at full card
    // width from its left edge.
    ImGui::SetCursorScreenPos(header);
    ImGui::Dummy(ImVec2(metrics.card_width, metrics.portrait_size + 1));

    // Read again instead of taken from `before`, because the menu above was handed the document to
    // edit.
    const bool muted = document.cast_for_reading(c).mute;
    // A muted voice keeps a dimmed meter: a level of 0.8 shows as 0.28.
    const float shown_level = muted ? level * 0.35f : level;
    const Rgba8 meter_color = muted ? kRailSlate : colors.strip;
    ImGui::Dummy(ImVec2(metrics.card_width, 2.0f));
    // A reference into the document, so the controls below write gain, pan, mute and solo
    // directly. It is taken after the menu, so it is not held across the menu's edits.
    score::VocalCast& cast = document.cast_mut(score::MidiChannel(c));
    show_meter_and_fader(metrics, kFaderHeight, shown_level, meter_color, args.language, cast.gain);
    show_pan_control(metrics, args.language, cast.pan);
    show_mute_solo(metrics, args.language, cast.mute, cast.solo);

    ImGui::EndGroup();
    ImGui::PopStyleVar();
    // After EndGroup the last item is the whole group, so this is the lower right corner of all
    // the contents. An item submitted in between would change the result.
    const ImVec2 content_max = ImGui::GetItemRectMax();
    const ImVec2 outer_max(origin.x + kCardMargin + metrics.card_width + kCardMargin,
                           content_max.y + kCardMargin);

    splitter.SetCurrentChannel(&draw, 0);
    draw.AddRectFilled(origin, outer_max, toolkit_color(colors.fill), kCardRadius);
    draw.AddRect(origin, outer_max, toolkit_color(colors.outline), kCardRadius, 0, colors.outline_width);
    splitter.SetCurrentChannel(&draw, 1);
    // The flag keeps the card hovered while one of its controls is being dragged. The window test
    // stops the outline from showing when another window covers the card.
    const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                         ImGui::IsMouseHoveringRect(origin, outer_max);
    if (hovered && !active) {
        draw.AddRect(origin, outer_max, toolkit_color(scaled(colors.strip, 0.55f)), kCardRadius, 0, 1.0f);
    }
    // Joins the layers back into the window's draw list, so it must follow the last drawing on
    // either layer.
    splitter.Merge(&draw);

    // Makes the whole card the last item, so that the caller's SameLine puts the next card flush
    // against its right edge.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(outer_max.x - origin.x, outer_max.y - origin.y));
    ImGui::PopID();

    // This card's colours were already chosen from the old active channel, so its own highlight
    // follows in the next frame.
    if (response.clicked) {
        document.active_channel = score::MidiChannel(c);
    }
    // Compares values rather than tracking each control, so an edit from the menu or any control
    // counts, and a control that rewrites the same value does not.
    result.changed = result.changed || document.cast_for_reading(c) != before;
    return result;
}

} // namespace

// The active card gets a fill tinted with its accent and a thicker accent outline; the others
// share a neutral white fill and a pale outline.
CardColors card_colors(Rgba8 accent, bool active) {
    if (active) {
        return CardColors{accent, scaled(accent, 0.14f), accent, 1.25f};
    }
    return CardColors{scaled(accent, 0.8f), kRailWhite, kRailPaleSlate, 1.0f};
}

bool drawer_toggle_button(settings::UiLanguage language, bool expanded) {
    // The caret points the way the drawer will move: down to collapse, up to expand.
    const PhIcon icon = expanded ? PhIcon::CaretDown : PhIcon::CaretUp;
    const auto glyph = icon.utf8();
    ImFont* font = installed_fonts().font(FontFamily::Phosphor, kToggleIconSize);
    // Without the icon font a square stands in for the measured size, so the button stays
    // clickable although no glyph is drawn.
    const ImVec2 glyph_size =
        font != nullptr ? font->CalcTextSizeA(kToggleIconSize, FLT_MAX, 0, glyph.data(), glyph.data() + 3)
                        : ImVec2(kToggleIconSize, kToggleIconSize);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // The height never falls below the icon size plus padding. A glyph of 13 by 13 with padding 4
    // and 3 gives a button of 21 by 19.
    const ImVec2 size(glyph_size.x + 2 * padding.x, std::max(glyph_size.y, kToggleIconSize) + 2 * padding.y);
    // Handles input only; the look is drawn by hand below. The item queries that follow refer to
    // this button, so no item may come before them.
    const bool clicked = ImGui::InvisibleButton("##voice_drawer_toggle", size);
    const ImVec2 min = ImGui::GetItemRectMin();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) {
        draw.AddRectFilled(
            min, ImGui::GetItemRectMax(),
            ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
            ImGui::GetStyle().FrameRounding);
        // Passing the text through "%s" keeps a percent sign in a translation from being read as a
        // format.
        ImGui::SetTooltip(
            "%s",
            foundation::tr_id(language, expanded ? "voice-collapse-drawer" : "voice-expand-drawer").c_str());
    }
    if (font != nullptr) {
        draw.AddText(font, kToggleIconSize,
                     ImVec2(min.x + (size.x - glyph_size.x) / 2, min.y + (size.y - glyph_size.y) / 2),
                     ImGui::GetColorU32(ImGuiCol_Text), glyph.data(), glyph.data() + 3);
    }
    return clicked;
}

VoiceMixerOutput show_voice_mixer(const VoiceMixerArgs& args) {
    VoiceMixerOutput out;
    // Fixed for the whole frame: cards added or deleted now show from the
    // next frame on.
    const ChannelUse channels = args.channels ? *args.channels : channel_use(args.document);
    // A span owns nothing; `channels` is a local that lives to the end of the function, so the
    // view stays valid through the card loop.
    const std::span<const std::uint8_t> in_use = channels.in_use();
    const std::optional<std::uint8_t> free = channels.free;
    // Collapsed, only drawer_toggled can be set, as neither the add menu nor the cards are drawn.
    if (!args.expanded) {
        show_collapsed_drawer(args, out, in_use.size());
        return out;
    }
    show_expanded_header(args, out, in_use.size(), free);
    ImGui::Separator();
    // A size of 0 by 0 takes the space left under the header. The return value can be ignored
    // because EndChild is called in either case, as ImGui requires.
    ImGui::BeginChild("voice_mixer_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    // No horizontal gap between items; the margin inside each card's frame separates the contents
    // instead.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
    bool first = true;
    for (const std::uint8_t c : in_use) {
        if (!first) {
            ImGui::SameLine(0, 0);
        }
        first = false;
        const CardResult card = show_voice_card(args, c, free);
        out.casts_changed = out.casts_changed || card.changed;
        if (card.delete_requested) {
            // One channel can be reported per frame, so a later card's request would replace an
            // earlier one.
            out.delete_channel = c;
        }
    }
    ImGui::PopStyleVar();
    ImGui::SetScrollY(0); // horizontal only
    ImGui::EndChild();
    return out;
}

} // namespace editor::ui::voice_rail
