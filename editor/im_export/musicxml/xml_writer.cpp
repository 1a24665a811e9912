/*
 * Serialises one tokenizer event at a time onto the end of a caller's string. Start and empty tags
 * share one helper and differ in how they close; character data is escaped on the way out, while
 * attribute values are copied as they stand.
 */
#include "editor/im_export/musicxml/xml_writer.h"

#include "editor/surface/musicxml/xml_escape.h"

namespace editor::im_export::xml {

namespace {

void write_tag(std::string& out, const XmlEvent& event) {
    out += '<';
    out += event.name;
    for (const XmlAttribute& a : event.attributes) {
        out += ' ';
        out += a.name;
        out += '=';
        // No escaping happens here, so the value must not contain its own quote character: name
        // `a`, quote `'` and value `x` give `a='x'`.
        out += a.quote;
        out += a.value;
        out += a.quote;
    }
}

} // namespace

void write_event(std::string& out, const XmlEvent& event) {
    switch (event.kind) {
    case XmlEventKind::Start:
        write_tag(out, event);
        out += '>';
        break;
    case XmlEventKind::Empty:
        write_tag(out, event);
        out += "/>";
        break;
    case XmlEventKind::End:
        out += "</";
        out += event.name;
        out += '>';
        break;
    case XmlEventKind::Text:
        // Most text needs no escape: append it without building a copy.
        if (event.text.find_first_of("&<>\"'") == std::string_view::npos) {
            out += event.text;
        } else {
            out += surface::musicxml::xml_escape(event.text);
        }
        break;
    case XmlEventKind::EndOfInput:
        break;
    }
}

} // namespace editor::im_export::xml
