/*
 * Turns MIDI bytes into the start-up song: document, lyrics text and status line. demo_song_from
 * imports the bytes, then joined_lyrics and real_lyric_count read the finished document. A failed
 * import still yields a document, with the error carried in the status instead of returned.
 */
#include "editor/ui/application/demo_song.h"

#include "base/white_space.h"
#include "editor/im_export/midi/midi_adapter.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

namespace editor::ui {

namespace {

// The size has to match the included bytes: too many don't compile, while too few would leave
// zeros at the end.
constexpr std::array<std::uint8_t, 826> kDemoSongMidi = {
#include "editor/ui/application/demo_song_midi.inc"
};

std::string joined_lyrics(const score::ScoreDocument& document) {
    // Pointers into document.notes, valid because the notes are not modified while the list is in
    // use.
    std::vector<const score::Note*> sung;
    for (const score::Note& note : document.notes) {
        if (note.lyric) {
            sung.push_back(&note);
        }
    }
    if (sung.empty()) {
        return "Một ông sao sáng";
    }
    std::stable_sort(sung.begin(), sung.end(), [](const score::Note* a, const score::Note* b) {
        return a->start_tick != b->start_tick ? a->start_tick < b->start_tick : a->id < b->id;
    });
    std::string text;
    for (const score::Note* note : sung) {
        if (!text.empty()) {
            text += ' ';
        }
        text += *note->lyric;
    }
    return text;
}

} // namespace

std::span<const std::uint8_t> demo_song_midi() {
    return kDemoSongMidi;
}

std::size_t real_lyric_count(const score::ScoreDocument& document) {
    return static_cast<std::size_t>(
        std::count_if(document.notes.begin(), document.notes.end(), [](const score::Note& note) {
            if (!note.lyric) {
                return false;
            }
            const std::string_view word = base::trim_white_space(*note.lyric);
            // The lone markers stay in the joined text but are not counted here: "sao", "+",
            // "sáng" join to "sao + sáng" and count as 2.
            return !word.empty() && word != "+" && word != "-";
        }));
}

DemoSong demo_song_from(std::span<const std::uint8_t> midi) {
    DemoSong demo;
    auto imported = im_export::import_midi_with_auto_slur(midi, true);
    if (!imported) {
        demo.document.name = "demo";
        if (auto id = demo.document.add_note_on_channel(0, 480, 67, demo.document.active_channel)) {
            demo.document.find_note(*id)->lyric = "sao";
        }
        demo.lyrics = "sao";
        demo.status = fmt::format("Demo MIDI failed ({}) - stub track", imported.error());
        return demo;
    }
    demo.document = std::move(*imported);
    const std::string_view name = base::trim_white_space(demo.document.name);
    // `name` is a view into document.name, so it must not be used after the assignment below.
    if (name.empty() || demo.document.name == "untitled") {
        demo.document.name = "dem_sao";
    }
    demo.lyrics = joined_lyrics(demo.document);
    demo.status = fmt::format("Loaded demo 'Đếm sao' - {} notes, {} lyrics", demo.document.notes.size(),
                              real_lyric_count(demo.document));
    return demo;
}

} // namespace editor::ui
