// Writes the items of the XML tokenizer back as text, unchanged and without
// indentation: tags with their raw attribute values in their own quotes,
// character data escaped again. Reading the written text gives the same items.
#pragma once

#include "editor/im_export/musicxml/xml_reader.h"

#include <string>

namespace editor::im_export::xml {

// Appends `event` to `out`; EndOfInput writes nothing.
void write_event(std::string& out, const XmlEvent& event);

} // namespace editor::im_export::xml
