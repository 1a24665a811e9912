// The score format a chosen file's name suggests: MusicXML for the extensions
// "xml" and "musicxml" in any ASCII case, MIDI for every other name.
#pragma once

#include "editor/im_export/io_adapter.h"

#include <filesystem>

namespace editor::workers {

// Always Midi or MusicXml. The extension is the text after the last "." of
// the final component; a name whose only "." leads it (".xml") or that ends
// with "." has none, and so has an extension that is not valid UTF-8.
im_export::FormatHint import_hint_for_path(const std::filesystem::path& path);

} // namespace editor::workers
