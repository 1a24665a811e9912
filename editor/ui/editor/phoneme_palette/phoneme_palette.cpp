/*
 * Draws phones as coloured chips and edits a comma-separated phone string through them. In
 * show_phoneme_palette a click travels from phone_chip through chip_row as an index into the
 * group, and insert_palette_phone then adds that phone to the caller's buffer; the header buttons
 * empty the buffer or call pop_last_phone. show_phone_chips draws the same chips for a plan and
 * ignores clicks. Chips are told apart by their place in a row, so each row pushes an index as ID.
 */
#include "editor/ui/editor/phoneme_palette/phoneme_palette.h"

#include "base/white_space.h"
#include "editor/score/long_lyrics.h"
#include "editor/ui/foundation/icons.h"
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/theme/fonts.h"

#include <imgui.h>

#include <string>
#include <vector>

namespace editor::ui {

namespace {

using phoneme::PhoneRole;

// The order in these lists is the order on screen, and the index a click reports.
constexpr std::array<std::string_view, 5> kVowelPhones = {"a", "i", "u", "e", "o"};
// The count must match the list: a larger one would pad the row with empty chips.
constexpr std::array<std::string_view, 30> kOnsetPhones = {
    "k", "g",  "s",  "z",  "t", "d",  "n",  "h",  "f",  "b",  "p",  "m",  "y",  "r",  "w",
    "v", "ch", "ts", "sh", "j", "ky", "gy", "ny", "hy", "my", "ry", "by", "py", "ty", "dy"};
constexpr std::array<std::string_view, 2> kCodaPhones = {"N", "cl"};
constexpr std::array<std::string_view, 3> kBreathPhones = {"br", "pau", "sil"};

constexpr float kChipTextSize = 12.0f;

ImU32 palette_colour(Rgba8 colour, std::uint8_t alpha) {
    return IM_COL32(colour.r, colour.g, colour.b, alpha);
}

ImVec4 palette_text_colour(Rgba8 colour) {
    return ImGui::ColorConvertU32ToFloat4(palette_colour(colour, 255));
}

// Gives the width before the chip exists, to decide on wrapping. Font, text size and the 14 of
// padding must stay equal to those in phone_chip.
float chip_width(std::string_view phone) {
    ImFont* font = installed_fonts().font(FontFamily::Proportional, kChipTextSize);
    if (font == nullptr) {
        font = ImGui::GetFont();
    }
    return font->CalcTextSizeA(kChipTextSize, FLT_MAX, 0.0f, phone.data(), phone.data() + phone.size()).x +
           14.0f;
}

// A wrapped row of chips with `spacing` between them; the index of the
// clicked one, or -1.
int chip_row(std::span<const std::string_view> phones, PhoneRole role, float spacing) {
    int clicked = -1;
    // Holds for the whole loop and is popped before returning, so the caller's spacing is back for
    // the next widget.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, spacing));
    for (std::size_t i = 0; i < phones.size(); ++i) {
        wrap_before(i == 0, chip_width(phones[i]));
        // Each chip's button has the same label, "##chip"; without the index their IDs would
        // collide.
        ImGui::PushID(static_cast<int>(i));
        // The loop goes on after a hit, so that the rest of the row is still drawn in that frame.
        if (phone_chip(phones[i], role)) {
            clicked = static_cast<int>(i);
        }
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    return clicked;
}

} // namespace

Rgba8 role_colour(PhoneRole role) {
    switch (role) {
    case PhoneRole::Pre:
        return {219, 39, 119};
    case PhoneRole::Anchor:
        return {5, 150, 105};
    case PhoneRole::Tail:
        return {37, 99, 235};
    case PhoneRole::Breath:
        break;
    }
    // Breath leaves the switch to arrive here, as would a value outside the enum.
    return {71, 85, 105};
}

std::string_view role_message(PhoneRole role) {
    switch (role) {
    case PhoneRole::Pre:
        return "phoneme-role-pre";
    case PhoneRole::Anchor:
        return "phoneme-role-vowel";
    case PhoneRole::Tail:
        return "phoneme-role-tail";
    case PhoneRole::Breath:
        break;
    }
    return "phoneme-role-breath";
}

// Groups are drawn in this order. A title is both a message key and the group's ImGui ID, so no
// two may be equal.
const std::array<PaletteGroup, 4> kPaletteGroups = {{
    {"phoneme-group-vowels", PhoneRole::Anchor, kVowelPhones},
    {"phoneme-group-onset", PhoneRole::Pre, kOnsetPhones},
    {"phoneme-group-coda-special", PhoneRole::Tail, kCodaPhones},
    {"phoneme-group-breath", PhoneRole::Breath, kBreathPhones},
}};

bool insert_palette_phone(std::string& buffer, std::string_view phone) {
    // Trimmed only to look at the last character; the buffer keeps its own white space. A blank
    // buffer is replaced by the phone.
    const std::string_view kept = base::trim_white_space(buffer);
    if (kept.empty()) {
        buffer.assign(phone);
        return true;
    }
    // "k" plus "a" gives "k,a", and "k," plus "a" gives the same, with no second comma.
    const std::size_t separator = kept.back() != ',' ? 1 : 0;
    // Counts comma and phone together before anything is written, so a refusal leaves the buffer
    // as it was.
    if (buffer.size() + separator + phone.size() > score::kMaxPhonemeOverrideBytes) {
        return false;
    }
    if (separator != 0) {
        buffer.push_back(',');
    }
    buffer.append(phone);
    return true;
}

void pop_last_phone(std::string& buffer) {
    // The pieces below are views into this copy, so it must outlive them.
    std::string spaced = buffer;
    for (char& c : spaced) {
        if (c == ',') {
            c = ' ';
        }
    }
    const std::vector<std::string_view> pieces = base::split_words(spaced);
    std::string kept;
    // Written as i + 1 because size() - 1 would wrap around for an empty list. "k,a N" becomes
    // "k,a"; one phone or none leaves an empty buffer.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (i > 0) {
            kept.push_back(',');
        }
        kept.append(pieces[i]);
    }
    buffer = std::move(kept);
}

bool phone_chip(std::string_view whole_phone, PhoneRole role) {
    ImFont* font = installed_fonts().font(FontFamily::Proportional, kChipTextSize);
    if (font == nullptr) {
        font = ImGui::GetFont();
    }
    const std::string_view phone = foundation::bounded_text(whole_phone);
    const char* begin = phone.data();
    const char* end = phone.data() + phone.size();
    const ImVec2 text = font->CalcTextSizeA(kChipTextSize, FLT_MAX, 0.0f, begin, end);
    const ImVec2 size(text.x + 14.0f, text.y + 6.0f);
    // The button takes the space and the click, and the chip is painted over it. The padding keeps
    // its size above zero even for an empty phone.
    const bool clicked = ImGui::InvisibleButton("##chip", size);
    // A chip scrolled out of view skips only the painting; its place in the layout is already
    // taken.
    if (ImGui::IsItemVisible()) {
        const Rgba8 colour = role_colour(role);
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        // The draw list paints in order: the faint fill, then the border, then the text.
        draw->AddRectFilled(min, max, palette_colour(colour, 36), 4.0f);
        draw->AddRect(min, max, palette_colour(colour, 255), 4.0f, 0, 1.0f);
        // 7 is half of the 14 added to the width, which centres the text.
        const ImVec2 at(min.x + 7.0f, min.y + (size.y - text.y) * 0.5f);
        draw->AddText(font, kChipTextSize, at, palette_colour(colour, 255), begin, end);
    }
    return clicked;
}

void show_phone_chips(settings::UiLanguage language, std::span<const phoneme::TimedPhonePlan> phones) {
    if (phones.empty()) {
        const std::string none = foundation::tr_id(language, "phoneme-none");
        ImGui::TextColored(palette_text_colour(kMutedText), "%s", none.c_str());
        return;
    }
    std::vector<std::string_view> labels;
    labels.reserve(phones.size());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
    for (std::size_t i = 0; i < phones.size(); ++i) {
        wrap_before(i == 0, chip_width(phones[i].phone));
        // A phone may occur twice in a plan, so the index and not the text is the ID.
        ImGui::PushID(static_cast<int>(i));
        (void)phone_chip(phones[i].phone, phones[i].role);
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
}

bool show_phoneme_palette(settings::UiLanguage language, std::string& buffer) {
    bool typed = false;
    ImGui::PushID("phoneme_palette");
    // Header: the title, and from the right the backspace and clear buttons.
    const std::string title = foundation::tr_id(language, "phoneme-palette");
    ImFont* title_font = installed_fonts().font(FontFamily::Proportional, 12.0f);
    if (title_font != nullptr) {
        ImGui::PushFont(title_font);
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(title.c_str());
    // Tests the same pointer as the push, which keeps the font stack balanced.
    if (title_font != nullptr) {
        ImGui::PopFont();
    }
    const std::string pop_hint = foundation::tr_id(language, "phoneme-pop-last");
    const std::string clear = foundation::tr_id(language, "action-clear");
    const foundation::RichText glyph = foundation::icon_size(PhIcon::Backspace, 14.0f);
    ImFont* icon_font = installed_fonts().font(FontFamily::Phosphor, 14.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float icon_width =
        (icon_font != nullptr ? icon_font->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, glyph.text.c_str()).x
                              : 14.0f) +
        2 * style.FramePadding.x;
    const float clear_width = ImGui::CalcTextSize(clear.c_str()).x + 2 * style.FramePadding.x;
    const float right = content_right();
    ImGui::SameLine();
    // Worked out from the right edge: with right 400, icon 22, spacing 8 and clear 50, the clear
    // button starts at 320 and the icon at 378.
    const float clear_x = right - icon_width - style.ItemSpacing.x - clear_width;
    // In a narrow panel the buttons simply follow the title, as moving left would cover it.
    if (clear_x > ImGui::GetCursorScreenPos().x) {
        ImGui::SetCursorScreenPos(ImVec2(clear_x, ImGui::GetCursorScreenPos().y));
    }
    if (ImGui::SmallButton(clear.c_str())) {
        buffer.clear();
        typed = true;
    }
    ImGui::SameLine();
    if (icon_font != nullptr) {
        ImGui::PushFont(icon_font);
    }
    const bool pop = ImGui::SmallButton(foundation::bounded_string(glyph.text, "##pop_last").c_str());
    // Popped before the tooltip, so that its text is not set in the icon font.
    if (icon_font != nullptr) {
        ImGui::PopFont();
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", pop_hint.c_str());
    }
    if (pop) {
        pop_last_phone(buffer);
        typed = true;
    }

    for (const PaletteGroup& group : kPaletteGroups) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        const std::string label = foundation::tr_id(language, group.title) + " - " +
                                  foundation::tr_id(language, role_message(group.role));
        // Each chip_row counts from 0, so the group's ID keeps its first chip apart from those of
        // the other groups.
        ImGui::PushID(group.title.data(), group.title.data() + group.title.size());
        ImGui::TextColored(palette_text_colour(role_colour(group.role)), "%s", label.c_str());
        const int clicked = chip_row(group.phones, group.role, 3.0f);
        if (clicked >= 0) {
            // The insertion stands left of the ||, so it runs even when `typed` is already true. A
            // refused one leaves `typed` unchanged.
            typed = insert_palette_phone(buffer, group.phones[static_cast<std::size_t>(clicked)]) || typed;
        }
        ImGui::PopID();
    }
    ImGui::PopID();
    return typed;
}

} // namespace editor::ui
