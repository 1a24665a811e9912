/*
 * Carries MIDI bytes between the C++ tests and outside programs, so that a test can start from a
 * file mido wrote or see how mido and midicsv read one. Each trip goes through a temporary
 * directory local to the helper, and the Python scripts receive the file's path as their first
 * argument. A tool that exits with an error is recorded as a test failure with its error text, but
 * the helper still goes on to return a value.
 */
#include "editor/im_export/tests/midi_test_support.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

namespace editor::im_export::testing {

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Bytes mido_file(std::string_view body) {
    test_support::TempDir dir("velmora-mido");
    const std::string path = (dir / "in.mid").string();
    std::string script = "import sys, mido\nfrom mido import Message, MetaMessage, MidiFile, MidiTrack\n";
    script += body;
    // Appended without indentation, so the body must end at top level with the finished file in
    // `mid`.
    script += "\nmid.save(sys.argv[1])\n";
    const test_support::RunResult result = test_support::run_python(script, {path});
    // EXPECT, because a fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(result.status, 0) << result.err;
    return bytes_of(test_support::read_file(path));
}

std::string mido_events(const Bytes& file) {
    test_support::TempDir dir("velmora-mido");
    const auto path = dir / "out.mid";
    test_support::write_file(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    // Times are deltas in ticks. mido decodes meta text as Latin-1 by default, so encoding it back
    // gives the file's own bytes: a UTF-8 é prints as c3a9.
    const char* script = R"(import sys, mido
mid = mido.MidiFile(sys.argv[1])
print('type', mid.type, 'ticks', mid.ticks_per_beat, 'tracks', len(mid.tracks))
for track in mid.tracks:
    for m in track:
        if m.type == 'note_on' or m.type == 'note_off':
            print(m.time, m.type, m.channel, m.note, m.velocity)
        elif m.type == 'set_tempo':
            print(m.time, 'tempo', m.tempo)
        elif m.type == 'time_signature':
            print(m.time, 'time_signature', m.numerator, m.denominator, m.clocks_per_click, m.notated_32nd_notes_per_beat)
        elif m.type == 'lyrics':
            print(m.time, 'lyrics', m.text.encode('latin-1').hex())
        else:
            print(m.time, m.type)
)";
    const test_support::RunResult result = test_support::run_python(script, {path.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

// midicsv prints absolute ticks, where mido_events prints deltas.
std::string midicsv_events(const Bytes& file) {
    EXPECT_TRUE(test_support::require_tool("midicsv"));
    test_support::TempDir dir("velmora-midicsv");
    const auto path = dir / "out.mid";
    test_support::write_file(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    const test_support::RunResult result = test_support::run({"midicsv", path.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

score::Note note(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::uint8_t midi,
                 std::uint8_t channel, std::optional<std::string> lyric) {
    score::Note n;
    n.id = score::NoteId{id};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = midi;
    n.channel = score::MidiChannel{channel};
    n.lyric = std::move(lyric);
    return n;
}

} // namespace editor::im_export::testing
