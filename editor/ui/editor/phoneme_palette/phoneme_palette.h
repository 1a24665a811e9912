// The phone chips and the palette of the phoneme override editor: the 40
// phones of the phone set in four groups by role, each drawn as a small
// rounded chip in its role's colour, and the buffer edits a click on a chip,
// the backspace button and the clear button make.
#pragma once

#include "editor/phoneme/phone_timing.h"
#include "editor/settings/settings_enums.h"
#include "editor/ui/theme/palette.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace editor::ui {

// The fixed colour of a role: Pre pink, Anchor green, Tail blue, Breath slate.
Rgba8 role_colour(phoneme::PhoneRole role);
// The role's message id ("phoneme-role-pre", "-vowel", "-tail", "-breath").
std::string_view role_message(phoneme::PhoneRole role);

// Secondary labels of the editor: slate (100, 116, 139).
inline constexpr Rgba8 kMutedText{100, 116, 139};

struct PaletteGroup {
    std::string_view title; // message id
    phoneme::PhoneRole role;
    std::span<const std::string_view> phones;
};
// Vowels (Anchor), onsets (Pre), codas and specials (Tail), breath (Breath).
extern const std::array<PaletteGroup, 4> kPaletteGroups;

// A palette click: a blank buffer becomes the phone; a buffer whose last
// character other than white space is "," gets the phone appended; any
// other gets "," and the phone appended (after trailing white space). A
// click that would make the buffer longer than an override may be
// (score::kMaxPhonemeOverrideBytes) changes nothing and answers false.
bool insert_palette_phone(std::string& buffer, std::string_view phone);

// Removes the last phone: the buffer split at "," and white space, empty
// pieces dropped, all pieces but the last joined with ",".
void pop_last_phone(std::string& buffer);

// One chip: the text at 12 points, 14 x 6 points larger than the text, a
// rounded rectangle in the role colour (fill alpha 36, 1-point outline) and
// the text in that colour 7 points from the left. True when clicked.
bool phone_chip(std::string_view phone, phoneme::PhoneRole role);

// The phones as a wrapped row of chips; "phoneme-none" in the muted colour
// for none.
void show_phone_chips(settings::UiLanguage language, std::span<const phoneme::TimedPhonePlan> phones);

// The palette: its header with the backspace and clear buttons, then the
// four groups. True when the buffer was edited.
bool show_phoneme_palette(settings::UiLanguage language, std::string& buffer);

} // namespace editor::ui
