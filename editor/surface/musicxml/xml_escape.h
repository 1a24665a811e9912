// Escaping text for MusicXML character data and attribute values.
#pragma once

#include <string>
#include <string_view>

namespace editor::surface::musicxml {

// The text with & < > " ' written as &amp; &lt; &gt; &quot; &apos;, in one
// pass (an existing entity is escaped again); every other byte is copied,
// UTF-8 and control characters included.
std::string xml_escape(std::string_view text);

} // namespace editor::surface::musicxml
