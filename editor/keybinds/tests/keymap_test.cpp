/*
 * Tests how actions, their identifiers and their key chords fit together in a Keymap. Most tests
 * start from Keymap::defaults(), change a chord with set or erase, then ask for the label or feed
 * made-up key events to pressed. The helpers down, repeat and up build those events, and
 * pressed_actions turns one frame of them into the identifiers of the actions that fire. Each test
 * builds its own maps, so nothing carries over from one to the next. The last tests cover missing
 * actions, completion and equality.
 */
#include "editor/diagnostics/panic.h"
#include "editor/keybinds/keymap.h"
#include "editor/keybinds/logical_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor::keybinds {
namespace {

using A = KeyAction;
using K = LogicalKey;

constexpr KeyModifiers kNoModifiers{};
// A held Ctrl is modelled with both flags set. The cases that set command or mac_cmd alone are
// written out in the test that needs them.
constexpr KeyModifiers kCtrl{.ctrl = true, .command = true};
constexpr KeyModifiers kCtrlShift{.ctrl = true, .shift = true, .command = true};
constexpr KeyModifiers kShift{.shift = true};
constexpr KeyModifiers kAlt{.alt = true};

KeyEvent down(K key, KeyModifiers modifiers) {
    return KeyEvent{.key = key, .pressed = true, .repeat = false, .modifiers = modifiers};
}
// A repeat is still a press, with pressed true, so a held key goes on firing its action.
KeyEvent repeat(K key, KeyModifiers modifiers) {
    return KeyEvent{.key = key, .pressed = true, .repeat = true, .modifiers = modifiers};
}
KeyEvent up(K key, KeyModifiers modifiers) {
    return KeyEvent{.key = key, .pressed = false, .repeat = false, .modifiers = modifiers};
}

// The actions whose chords `keymap` finds pressed, in action order.
std::vector<std::string_view> pressed_actions(const Keymap& keymap, const std::vector<KeyEvent>& events,
                                              KeyModifiers at_end) {
    const KeyInput input{events, at_end};
    std::vector<std::string_view> actions;
    // Asks about one action at a time, so the result follows the order of kAllKeyActions and not
    // that of the events, and an action shows up once however many events match it.
    for (const KeyAction action : kAllKeyActions) {
        if (keymap.pressed(action, input)) {
            actions.push_back(identifier(action));
        }
    }
    return actions;
}

TEST(KeyAction, IdentifiersInOrder) {
    // Stops the test on a wrong size, because the samples index up to 48 and would read past the
    // end of a shorter list.
    ASSERT_EQ(kAllKeyActions.size(), 49u);
    const std::pair<std::size_t, std::string_view> samples[] = {
        {0, "new"},      {3, "save_as"},     {7, "bake"},          {12, "clear_selection"},
        {15, "delete"},  {27, "tool_slur"},  {36, "debug_toggle"}, {37, "voice1"},
        {46, "voice10"}, {47, "voice_prev"}, {48, "voice_next"},
    };
    for (const auto& [index, name] : samples) {
        EXPECT_EQ(identifier(kAllKeyActions[index]), name);
    }
    // Ties three things together for each action: its place in the list, index_of, and the
    // identifier read back to the same action.
    for (std::size_t i = 0; i < kAllKeyActions.size(); ++i) {
        EXPECT_EQ(index_of(kAllKeyActions[i]), i);
        EXPECT_EQ(key_action_from_identifier(identifier(kAllKeyActions[i])), kAllKeyActions[i]);
    }
    // Identifiers match exactly: another case, a hyphen, a number past voice10, the empty text and
    // a trailing space are all refused.
    for (const std::string_view other : {"New", "save-as", "voice11", "", "voice_next "}) {
        EXPECT_EQ(key_action_from_identifier(other), std::nullopt) << other;
    }
}

TEST(Keymap, DefaultChords) {
    const Keymap keymap = Keymap::defaults();
    EXPECT_EQ(keymap.size(), 49u);
    const std::pair<KeyAction, std::string_view> labels[] = {
        {A::New, "Ctrl+N"},       {A::SaveAs, "Ctrl+Shift+S"}, {A::ExportStems, "Ctrl+Shift+E"},
        {A::Bake, "Ctrl+Enter"},  {A::Redo, "Ctrl+Y"},         {A::ClearSelection, "Esc"},
        {A::Delete, "Delete"},    {A::PlayPause, "Space"},     {A::SeekEnd, "End"},
        {A::ModePitch, "3"},      {A::ToolSplit, "X"},         {A::ZoomIn, "Ctrl+="},
        {A::ZoomOut, "Ctrl+-"},   {A::ZoomReset, "Ctrl+0"},    {A::ToggleVoiceMixer, "Ctrl+Shift+M"},
        {A::Settings, "Ctrl+,"},  {A::Casts, "Ctrl+M"},        {A::DebugToggle, "F12"},
        {A::Voice1, "Alt+1"},     {A::Voice9, "Alt+9"},        {A::Voice10, "Alt+0"},
        {A::VoicePrev, "Alt+Up"}, {A::VoiceNext, "Alt+Down"},
    };
    for (const auto& [action, label] : labels) {
        EXPECT_EQ(keymap.label(action), label) << identifier(action);
    }
    std::vector<std::string_view> shifted;
    for (const KeyAction action : kAllKeyActions) {
        const KeyChord* chord = keymap.find(action);
        // find gives a null pointer for an action without a chord, so the test must stop here
        // before the chord is read.
        ASSERT_NE(chord, nullptr);
        // No default chord may combine Ctrl with Alt.
        EXPECT_FALSE(chord->ctrl && chord->alt) << identifier(action);
        // A chord whose key text names no key cannot fire, as the stored texts "esc" and "f1" show
        // further down, so a misspelt default would be a dead shortcut.
        EXPECT_TRUE(key_from_name(chord->key).has_value()) << identifier(action);
        if (chord->shift) {
            shifted.push_back(identifier(action));
        }
    }
    EXPECT_EQ(shifted, (std::vector<std::string_view>{"save_as", "export_stems", "toggle_all_voices",
                                                      "toggle_warnings", "toggle_voice_mixer"}));
    EXPECT_EQ(Keymap::defaults(), keymap);
}

TEST(Keymap, Labels) {
    struct Case {
        KeyChord chord;
        std::string_view label;
    };
    // Labels put the modifiers in the order Ctrl, Alt, Shift and then add the key text as stored:
    // "s" stays lower case, an unknown text is shown unchanged, and an empty one leaves the
    // trailing plus of "Ctrl+".
    const Case cases[] = {
        {{.ctrl = true, .shift = true, .key = "S"}, "Ctrl+Shift+S"},
        {{.alt = true, .key = "Up"}, "Alt+Up"},
        {{.key = "Space"}, "Space"},
        {{.ctrl = true, .key = ""}, "Ctrl+"},
        {{.ctrl = true, .alt = true, .shift = true, .key = "x"}, "Ctrl+Alt+Shift+x"},
        {{.ctrl = true, .key = "s"}, "Ctrl+s"},
        {{.key = "no such key"}, "no such key"},
        {{.key = ""}, ""},
    };
    for (const Case& c : cases) {
        Keymap keymap = Keymap::defaults();
        keymap.set(A::Save, c.chord);
        EXPECT_EQ(keymap.label(A::Save), c.label);
    }
}

TEST(Keymap, PressedWithTheDefaultMap) {
    const Keymap keymap = Keymap::defaults();
    struct Case {
        const char* what;
        std::vector<KeyEvent> events;
        KeyModifiers at_end;
        std::vector<std::string_view> actions;
    };
    // A chord's Ctrl, Alt and Shift must match exactly, both held and not held. A press is tried
    // with the event's own modifiers and again with those at the frame's end, and either match is
    // enough. With Ctrl+Shift+S pressed and Shift alone left at the end, the first try gives
    // save_as, while the second finds nothing because tool_slur wants no Shift.
    const Case cases[] = {
        {"Ctrl+Shift+S runs save_as only", {down(K::S, kCtrlShift)}, kCtrlShift, {"save_as"}},
        {"Ctrl+S runs save only", {down(K::S, kCtrl)}, kCtrl, {"save"}},
        {"S alone is the Slur tool", {down(K::S, kNoModifiers)}, kNoModifiers, {"tool_slur"}},
        {"the command modifier counts as Ctrl", {down(K::S, {.command = true})}, {.command = true}, {"save"}},
        {"the Mac command flag does not", {down(K::S, {.mac_cmd = true})}, {.mac_cmd = true}, {"tool_slur"}},
        {"a chord without ctrl fails while Ctrl is held", {down(K::Delete, kCtrl)}, kCtrl, {}},
        {"a release is not a press", {up(K::S, kCtrl)}, kCtrl, {}},
        {"held Ctrl+Z repeats undo", {repeat(K::Z, kCtrl), repeat(K::Z, kCtrl)}, kCtrl, {"undo"}},
        {"Alt+Up", {down(K::ArrowUp, kAlt)}, kAlt, {"voice_prev"}},
        {"Ctrl+Enter bakes", {down(K::Enter, kCtrl)}, kCtrl, {"bake"}},
        {"F12 toggles debug", {down(K::F12, kNoModifiers)}, kNoModifiers, {"debug_toggle"}},
        // Ctrl released before the frame's end: the event's own modifiers
        // still make Ctrl+S, and the modifiers at the end make S alone.
        {"second pass", {down(K::S, kCtrl), up(K::S, kCtrl)}, kNoModifiers, {"save", "tool_slur"}},
        {"second pass keeps shift apart", {down(K::S, kCtrlShift)}, kShift, {"save_as"}},
        {"two keys in one frame", {down(K::Z, kCtrl), down(K::Y, kCtrl)}, kCtrl, {"undo", "redo"}},
        {"no events", {}, kCtrl, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pressed_actions(keymap, c.events, c.at_end), c.actions) << c.what;
    }
}

TEST(Keymap, PressedWithStoredKeyTexts) {
    struct Case {
        KeyChord chord;
        KeyEvent event;
        bool fires;
    };
    // The stored text goes through the spellings of key_from_name, so "s", "Num5" and "Return"
    // fire, while "esc", "f1" and the empty text match no key, not even with the right one
    // pressed.
    const Case cases[] = {
        {{.ctrl = true, .key = "s"}, down(K::S, kCtrl), true},
        {{.key = "Num5"}, down(K::Num5, kNoModifiers), true},
        {{.key = "Return"}, down(K::Enter, kNoModifiers), true},
        {{.key = "esc"}, down(K::Escape, kNoModifiers), false},
        {{.key = "f1"}, down(K::F1, kNoModifiers), false},
        {{.key = "F13"}, down(K::F13, kNoModifiers), true},
        {{.key = "F35"}, down(K::F35, kNoModifiers), true},
        {{.key = ""}, down(K::Space, kNoModifiers), false},
        {{.alt = true, .key = "Comma"}, down(K::Comma, kAlt), true},
        {{.shift = true, .key = "="}, down(K::Equals, kNoModifiers), false},
    };
    for (const Case& c : cases) {
        Keymap keymap = Keymap::defaults();
        keymap.set(A::Bake, c.chord);
        // A frame of one event whose modifiers also hold at the end, so both tries see the same
        // modifiers and only the chord decides.
        const KeyInput input{std::span(&c.event, 1), c.event.modifiers};
        EXPECT_EQ(keymap.pressed(A::Bake, input), c.fires) << c.chord.key;
    }
}

TEST(Keymap, EqualChordsBothFire) {
    Keymap keymap = Keymap::defaults();
    keymap.set(A::Bake, *keymap.find(A::Save));
    // The map does not settle clashes: two actions with one chord both fire, save first because it
    // comes earlier in the action order.
    EXPECT_EQ(pressed_actions(keymap, {down(K::S, kCtrl)}, kCtrl),
              (std::vector<std::string_view>{"save", "bake"}));
}

TEST(Keymap, MissingActionIsABrokenInvariant) {
    Keymap keymap = Keymap::defaults();
    keymap.erase(A::Undo);
    EXPECT_EQ(keymap.size(), 48u);
    EXPECT_EQ(keymap.find(A::Undo), nullptr);
    // Round 0 asks for the label and round 1 for the press; both must panic with the same text.
    // The press uses an empty KeyInput, so the panic must not depend on there being an event.
    for (int call = 0; call < 2; ++call) {
        try {
            if (call == 0) {
                (void)keymap.label(A::Undo);
            } else {
                (void)keymap.pressed(A::Undo, KeyInput{});
            }
            ADD_FAILURE() << "no panic";
        } catch (const diagnostics::PanicError& panic) {
            EXPECT_STREQ(panic.what(), "keymap normalized for every action");
        }
    }
}

TEST(Keymap, CompletionAddsOnlyWhatIsMissing) {
    // A default-constructed map is empty, unlike Keymap::defaults().
    Keymap keymap;
    EXPECT_EQ(keymap.size(), 0u);
    const KeyChord custom{.alt = true, .key = "Z"};
    keymap.set(A::Undo, custom);
    keymap.set(A::Redo, custom); // a clash stays
    complete_keymap(keymap);
    EXPECT_EQ(keymap.size(), 49u);
    EXPECT_EQ(*keymap.find(A::Undo), custom);
    EXPECT_EQ(*keymap.find(A::Redo), custom);
    // Builds the same result the other way round, defaults first and custom chords after, which
    // proves that the other 47 actions got their default chords and that the order of filling does
    // not affect equality.
    Keymap expected = Keymap::defaults();
    expected.set(A::Undo, custom);
    expected.set(A::Redo, custom);
    EXPECT_EQ(keymap, expected);

    Keymap empty;
    complete_keymap(empty);
    EXPECT_EQ(empty, Keymap::defaults());
}

TEST(Keymap, Equality) {
    Keymap a = Keymap::defaults();
    Keymap b = Keymap::defaults();
    EXPECT_EQ(a, b);
    // The new key text differs from the default in case alone, yet the maps must differ, since
    // equality compares chords as they are stored and not the keys they name.
    b.set(A::VoiceNext, KeyChord{.alt = true, .key = "down"});
    EXPECT_NE(a, b);
    b.set(A::VoiceNext, *a.find(A::VoiceNext));
    EXPECT_EQ(a, b);
    b.erase(A::New);
    EXPECT_NE(a, b);
}

} // namespace
} // namespace editor::keybinds
