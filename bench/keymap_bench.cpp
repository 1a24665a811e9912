// The key-binding pass of one frame: 51 Keymap::pressed calls (every action,
// then copy and paste once more) over a frame of 32 key events (goal: at most
// 5 µs), and the settings comparison the frame makes every frame between two
// equal records, which must look at every field (goal: at most 1 µs).
#include "editor/keybinds/keymap.h"
#include "editor/settings/app_settings.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using editor::keybinds::KeyAction;
using editor::keybinds::KeyEvent;
using editor::keybinds::KeyInput;
using editor::keybinds::KeyModifiers;
using editor::keybinds::LogicalKey;

// Typing with a few chords in between: letters, digits, arrows, Ctrl+S,
// Alt+Up, key releases and repeats.
std::vector<KeyEvent> busy_frame() {
    const LogicalKey keys[] = {LogicalKey::A, LogicalKey::L,       LogicalKey::Num4,  LogicalKey::ArrowLeft,
                               LogicalKey::S, LogicalKey::ArrowUp, LogicalKey::Space, LogicalKey::F5};
    std::vector<KeyEvent> events;
    for (int i = 0; events.size() < 32; ++i) {
        const LogicalKey key = keys[i % 8];
        KeyModifiers modifiers;
        modifiers.ctrl = modifiers.command = key == LogicalKey::S;
        modifiers.alt = key == LogicalKey::ArrowUp;
        events.push_back({.key = key, .pressed = true, .repeat = i % 5 == 0, .modifiers = modifiers});
        events.push_back({.key = key, .pressed = false, .repeat = false, .modifiers = modifiers});
    }
    return events;
}

void BM_KeymapPressedFrame(benchmark::State& state) {
    const editor::keybinds::Keymap keymap = editor::keybinds::Keymap::defaults();
    const std::vector<KeyEvent> events = busy_frame();
    const KeyInput input{events, KeyModifiers{}};
    for (auto _ : state) {
        int count = 0;
        for (const KeyAction action : editor::keybinds::kAllKeyActions) {
            count += keymap.pressed(action, input) ? 1 : 0;
        }
        count += keymap.pressed(KeyAction::Copy, input) ? 1 : 0;
        count += keymap.pressed(KeyAction::Paste, input) ? 1 : 0;
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_KeymapPressedFrame);

void BM_SettingsEquality(benchmark::State& state) {
    const editor::settings::AppSettings live =
        editor::settings::AppSettings::defaults_for(8, "/data/velmora");
    const editor::settings::AppSettings saved = live;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&live);
        benchmark::DoNotOptimize(&saved);
        const bool equal = live == saved;
        benchmark::DoNotOptimize(equal);
    }
}
BENCHMARK(BM_SettingsEquality);

} // namespace
