// The glyphs of the "Phosphor" icon font the editor draws, by their
// private-use code points (names as in the font).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace editor::ui {

// An icon is only its code point, so it copies cheaply and works in constant expressions. utf8()
// gives the bytes without allocating; text() copies them into a string.
struct PhIcon {
    // Three bytes are the right length only from U+0800 up, so the default 0 is a placeholder and
    // not a glyph to encode.
    std::uint16_t code_point = 0; // U+E000 to U+EFFF

    // The glyph's text: the code point's three-byte UTF-8 encoding.
    constexpr std::array<char, 4> utf8() const {
        // The top 4 bits go into the first byte and 6 bits into each of the next two: 0xE18A gives
        // EE 86 8A. The closing zero lets data() serve as a C string for as long as the array
        // lives.
        return {static_cast<char>(0xE0 | (code_point >> 12)),
                static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
                static_cast<char>(0x80 | (code_point & 0x3F)), '\0'};
    }
    // The explicit length 3 keeps the closing zero out of the string. The bytes are copied before
    // the temporary array goes away.
    std::string text() const { return std::string(utf8().data(), 3); }

    friend constexpr bool operator==(PhIcon, PhIcon) = default;

    // Only declared here, since the type is still incomplete inside its own braces and cannot yet
    // have constexpr members of itself.
    static const PhIcon ArrowClockwise;
    static const PhIcon ArrowCounterClockwise;
    static const PhIcon ArrowRight;
    static const PhIcon Backspace;
    static const PhIcon CaretDown;
    static const PhIcon CaretRight;
    static const PhIcon CaretUp;
    static const PhIcon Circle;
    static const PhIcon Cursor;
    static const PhIcon DotsThree;
    static const PhIcon DotsThreeVertical;
    static const PhIcon Eraser;
    static const PhIcon FloppyDisk;
    static const PhIcon NotePencil;
    static const PhIcon Pause;
    static const PhIcon PencilSimple;
    static const PhIcon Play;
    static const PhIcon Sliders;
    static const PhIcon Stop;
    static const PhIcon MicrophoneStage;
    static const PhIcon Waveform;
    static const PhIcon Scissors;
    static const PhIcon DotsSixVertical;
    static const PhIcon BezierCurve;
    static const PhIcon Metronome;
};

// `inline` lets several source files include these definitions, and `constexpr` lets the tables
// below use them. A new icon needs a declaration in the class, a definition here and an entry in
// kPhIcons, whose size is written out: too many entries do not compile, while too few leave icons
// with code point 0 at its end.
inline constexpr PhIcon PhIcon::ArrowClockwise{0xE036};
inline constexpr PhIcon PhIcon::ArrowCounterClockwise{0xE038};
inline constexpr PhIcon PhIcon::ArrowRight{0xE06C};
inline constexpr PhIcon PhIcon::Backspace{0xE0AE};
inline constexpr PhIcon PhIcon::CaretDown{0xE136};
inline constexpr PhIcon PhIcon::CaretRight{0xE13A};
inline constexpr PhIcon PhIcon::CaretUp{0xE13C};
inline constexpr PhIcon PhIcon::Circle{0xE18A};
inline constexpr PhIcon PhIcon::Cursor{0xE1DC};
inline constexpr PhIcon PhIcon::DotsThree{0xE1FE};
inline constexpr PhIcon PhIcon::DotsThreeVertical{0xE208};
inline constexpr PhIcon PhIcon::Eraser{0xE21E};
inline constexpr PhIcon PhIcon::FloppyDisk{0xE248};
inline constexpr PhIcon PhIcon::NotePencil{0xE34C};
inline constexpr PhIcon PhIcon::Pause{0xE39E};
inline constexpr PhIcon PhIcon::PencilSimple{0xE3B4};
inline constexpr PhIcon PhIcon::Play{0xE3D0};
inline constexpr PhIcon PhIcon::Sliders{0xE432};
inline constexpr PhIcon PhIcon::Stop{0xE46C};
inline constexpr PhIcon PhIcon::MicrophoneStage{0xE75C};
inline constexpr PhIcon PhIcon::Waveform{0xE802};
inline constexpr PhIcon PhIcon::Scissors{0xEAE0};
inline constexpr PhIcon PhIcon::DotsSixVertical{0xEAE2};
inline constexpr PhIcon PhIcon::BezierCurve{0xEB00};
inline constexpr PhIcon PhIcon::Metronome{0xEC8E};

// Every glyph above, in the order listed.
inline constexpr std::array<PhIcon, 25> kPhIcons = {
    PhIcon::ArrowClockwise,
    PhIcon::ArrowCounterClockwise,
    PhIcon::ArrowRight,
    PhIcon::Backspace,
    PhIcon::CaretDown,
    PhIcon::CaretRight,
    PhIcon::CaretUp,
    PhIcon::Circle,
    PhIcon::Cursor,
    PhIcon::DotsThree,
    PhIcon::DotsThreeVertical,
    PhIcon::Eraser,
    PhIcon::FloppyDisk,
    PhIcon::NotePencil,
    PhIcon::Pause,
    PhIcon::PencilSimple,
    PhIcon::Play,
    PhIcon::Sliders,
    PhIcon::Stop,
    PhIcon::MicrophoneStage,
    PhIcon::Waveform,
    PhIcon::Scissors,
    PhIcon::DotsSixVertical,
    PhIcon::BezierCurve,
    PhIcon::Metronome,
};

// The tools' icons in the order Pointer, Pencil, Eraser, SplitJoin, Slur;
// the modes' in the order Plan, Timing, Pitch.
inline constexpr std::array<PhIcon, 5> kToolIcons = {PhIcon::Cursor, PhIcon::PencilSimple, PhIcon::Eraser,
                                                     PhIcon::Scissors, PhIcon::BezierCurve};
// Position alone ties an icon to its mode, so Waveform at index 2 stands for Pitch; reordering the
// modes means reordering this table too.
inline constexpr std::array<PhIcon, 3> kModeIcons = {PhIcon::NotePencil, PhIcon::Sliders, PhIcon::Waveform};

} // namespace editor::ui
