// MusicXML files: text decoding, the XML reader, repeat unrolling and the
// notes read into a score.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "editor/im_export/musicxml/musicxml_adapter.h"

int fuzz_musicxml(const std::uint8_t* data, std::size_t size) {
    (void)editor::im_export::import_musicxml({data, size});
    return 0;
}
