/*
 * Replaces the app's document with a fixed three-note slur that keeps the cast of the active
 * channel, and resets selection, lyrics, status and mode to match it.
 */
#include "editor/ui/application/velmora_app.h"

#include <memory>

#include <array>
#include <vector>

namespace editor::ui {

void install_capture_fixture(VelmoraApp& app, EditorMode mode) {
    const score::ScoreDocument& built = *app.document;
    // Copied by value, because replace_document later swaps out the document that `built` refers
    // to. An active channel past the end of the cast list falls back to cast_for_reading(0).
    const score::VocalCast cast = built.active_channel.value < built.casts.size()
                                      ? built.casts[built.active_channel.value]
                                      : built.cast_for_reading(0);
    score::ScoreDocument fixture;
    fixture.name = "Slur 60-64-67";
    fixture.cast_mut(score::MidiChannel(0)) = cast;
    std::vector<score::NoteId> ids;
    constexpr std::array<std::uint8_t, 3> pitches = {60, 64, 67};
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        // Steps of 480 make the notes touch: 0-480, 480-960, 960-1440.
        const auto start = static_cast<std::uint32_t>(i * 480);
        if (auto id = fixture.add_note_on_channel(start, start + 480, pitches[i], fixture.active_channel)) {
            ids.push_back(*id);
        }
    }
    if (!ids.empty()) {
        fixture.find_note(ids.front())->lyric = "là";
    }
    fixture.slur_selection(ids);

    app.replace_document(std::make_shared<const score::ScoreDocument>(std::move(fixture)));
    app.roll.note_order_dirty = true;
    app.selection.clear();
    if (!ids.empty()) {
        app.selection.insert(ids.front());
    }
    app.batch_lyrics = "là";
    app.status = "Debug capture - authored 60 -> 64 -> 67 slur";
    app.mode = mode;
    app.last_mode = mode;
}

} // namespace editor::ui
