#include "editor/workers/host/import_hint.h"

#include <gtest/gtest.h>

namespace editor::workers {
namespace {

TEST(ImportHint, OnlyXmlAndMusicXmlExtensionsInAnyCaseReadAsMusicXml) {
    using Kind = im_export::FormatHint::Kind;
    const struct {
        std::string path;
        Kind kind;
    } cases[] = {
        {"a/b/Tune.MusicXML", Kind::MusicXml},
        {"tune.XML", Kind::MusicXml},
        {"tune.xml", Kind::MusicXml},
        {"/scores/song.v2.musicxml", Kind::MusicXml},
        {"..xml", Kind::MusicXml}, // a second dot: "xml" is the extension
        {"tune.mid", Kind::Midi},
        {"tune", Kind::Midi},
        {".xml", Kind::Midi},  // a dot-file has no extension
        {"tune.", Kind::Midi}, // a trailing dot has none either
        {"tune.mxl", Kind::Midi},
        {"tune.xml.mid", Kind::Midi},
        {"folder.xml/", Kind::Midi}, // no final file name
        {"a/..", Kind::Midi},
        {"", Kind::Midi},
        {"tune.\xff"
         "xml",
         Kind::Midi}, // not UTF-8
        {"tune.x\xc3\xa9ml", Kind::Midi},
    };
    for (const auto& c : cases) {
        const im_export::FormatHint hint = import_hint_for_path(c.path);
        EXPECT_EQ(hint.kind, c.kind) << c.path;
        EXPECT_TRUE(hint.plugin_id.empty()) << c.path;
    }
}

} // namespace
} // namespace editor::workers
