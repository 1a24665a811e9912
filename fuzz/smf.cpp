// Standard MIDI Files: the chunk reader, a write and read back of what it
// read, and the import into a score.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "editor/im_export/midi/midi_adapter.h"
#include "editor/im_export/midi/smf.h"

int fuzz_smf(const std::uint8_t* data, std::size_t size) {
    namespace smf = editor::im_export::smf;
    std::span<const std::uint8_t> bytes(data, size);
    auto file = smf::read(bytes);
    if (file && !file->header.timing.timecode) {
        if (auto written =
                smf::write(file->header.format, file->header.timing.ticks_per_quarter, file->tracks)) {
            auto again = smf::read(*written);
            fuzz::require(again.has_value(), "a written MIDI file reads back");
            fuzz::require(again->tracks == file->tracks, "a MIDI round trip keeps every event");
        }
    }
    (void)editor::im_export::import_midi_with_auto_slur(bytes, true);
    return 0;
}
