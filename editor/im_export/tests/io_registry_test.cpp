// The import/export registry: probe order, dispatch by hint, re-registering,
// and its own four messages.

#include "editor/im_export/io_registry.h"
#include "editor/im_export/tests/midi_test_support.h"
#include "editor/im_export/tests/musicxml_test_support.h"

#include <gtest/gtest.h>

namespace editor::im_export {
namespace {

// An adapter of a test format: claims every input under Auto or a plug-in
// hint naming it, with a fixed confidence, and names itself in its results.
class StandInAdapter final : public IoAdapter {
public:
    // With claims_auto left false, probe answers nothing but a plug-in hint naming this id, so the
    // adapter can sit beside the built-ins without changing what Auto detects.
    StandInAdapter(std::string id, std::uint8_t confidence, bool claims_auto = false)
        : id_(std::move(id)), confidence_(confidence), claims_auto_(claims_auto) {}

    std::string id() const override { return id_; }
    std::optional<ProbeResult> probe(std::span<const std::uint8_t>, const FormatHint& hint) const override {
        // The bytes are not looked at. Comparing the whole hint with FormatHint::plugin(id_) means
        // an adapter made with the id "midi" still gives no probe answer to FormatHint::midi().
        if ((claims_auto_ && hint.kind == FormatHint::Kind::Auto) || hint == FormatHint::plugin(id_)) {
            return ProbeResult{id_, id_ + " label", confidence_};
        }
        return std::nullopt;
    }
    std::expected<ImportResult, IoError> import_score(std::span<const std::uint8_t>,
                                                      const ImportOptions&) const override {
        // The label carries the adapter's own wording, so a test can tell which adapter served the
        // call even when its id equals that of a built-in.
        return ImportResult{{}, {}, id_, "imported by " + id_};
    }
    std::expected<ExportResult, IoError> export_score(const score::ScoreDocument&,
                                                      const FormatHint&) const override {
        return ExportResult{{}, {}, id_, "exported by " + id_};
    }

private:
    std::string id_;
    std::uint8_t confidence_;
    bool claims_auto_;
};

// The order of the result is the registry's own adapter order, which the tests below compare
// exactly.
std::vector<std::string> ids(const IoRegistry& registry) {
    std::vector<std::string> out;
    for (const auto& adapter : registry.adapters()) {
        out.push_back(adapter->id());
    }
    return out;
}

// "format_id" of a successful import, else the error kind and message.
std::string import_outcome(const IoRegistry& registry, const std::vector<std::uint8_t>& bytes,
                           FormatHint hint) {
    ImportOptions options;
    options.hint = std::move(hint);
    auto result = registry.import_score(bytes, options);
    if (result) {
        return result->format_id;
    }
    // The prefix puts the error kind into the compared text, so one string comparison checks both
    // the kind and the message.
    return (result.error().kind == IoError::Kind::Unsupported ? "unsupported: " : "failed: ") +
           result.error().display();
}

std::string export_outcome(const IoRegistry& registry, FormatHint hint) {
    // An empty score is enough here, since these tests ask which adapter is chosen and not what it
    // writes.
    auto result = registry.export_score(score::ScoreDocument{}, hint);
    if (result) {
        return result->format_id;
    }
    return (result.error().kind == IoError::Kind::Unsupported ? "unsupported: " : "failed: ") +
           result.error().display();
}

// The length 26 must be given because the literal holds NUL bytes: a view made without it would
// end after the four letters of MThd. It covers a 14-byte header chunk (format 0, one track, 480
// ticks a quarter) and a 12-byte track chunk with just an end-of-track event.
const std::vector<std::uint8_t> kMidiBytes =
    testing::bytes_of(std::string_view("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\4\0\xFF\x2F\0", 26));
const std::vector<std::uint8_t> kXmlBytes =
    testing::utf8("<score-partwise><part id=\"P1\"><measure number=\"1\"></measure></part></score-partwise>");

TEST(IoRegistry, BuiltinsAndMatching) {
    const IoRegistry registry = IoRegistry::with_builtins();
    EXPECT_EQ(ids(registry), (std::vector<std::string>{"midi", "musicxml"}));
    struct Case {
        const char* id;
        FormatHint hint;
        bool matches;
    };
    // Auto matches the id "midi" and not "musicxml", which agrees with ExportDispatch, where Auto
    // exports as MIDI. A plug-in hint is compared by exact id, so "ABC" does not match "abc",
    // while plugin("midi") does match the built-in's id.
    const Case cases[] = {
        {"midi", FormatHint::auto_detect(), true}, {"musicxml", FormatHint::auto_detect(), false},
        {"midi", FormatHint::midi(), true},        {"musicxml", FormatHint::music_xml(), true},
        {"midi", FormatHint::music_xml(), false},  {"abc", FormatHint::plugin("abc"), true},
        {"ABC", FormatHint::plugin("abc"), false}, {"midi", FormatHint::plugin("midi"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches_hint(c.id, c.hint), c.matches) << c.id;
    }
}

TEST(IoRegistry, ImportDispatch) {
    IoRegistry registry = IoRegistry::with_builtins();
    // This adapter does not claim Auto, so under Auto its probe returns nothing in spite of its
    // confidence of 100, and the bytes "anything" end as undetected.
    registry.register_adapter(std::make_shared<StandInAdapter>("abc", 100));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        FormatHint hint;
        std::string outcome;
    };
    // An explicit hint goes straight to its reader, so wrong bytes give that reader's own error
    // and not a detection failure. In the MusicXml case the reader stops at byte 13 of kMidiBytes:
    // this is 0xE0, the low byte of the division 480 (0x01E0), which opens a three-byte UTF-8
    // sequence, but the next byte is the "M" of MTrk.
    const Case cases[] = {
        {"empty bytes under Auto",
         {},
         FormatHint::auto_detect(),
         "unsupported: unable to detect score format"},
        {"MThd under Auto is MIDI", kMidiBytes, FormatHint::auto_detect(), "midi"},
        {"MusicXML under Auto", kXmlBytes, FormatHint::auto_detect(), "musicxml"},
        {"Auto never asks a plug-in", testing::utf8("anything"), FormatHint::auto_detect(),
         "unsupported: unable to detect score format"},
        {"Midi imports without probing: the reader decides", kXmlBytes, FormatHint::midi(),
         "failed: invalid midi: the data does not begin with a MThd header chunk"},
        {"MusicXml imports without probing", kMidiBytes, FormatHint::music_xml(),
         "failed: MusicXML is not valid UTF-8 or UTF-16 (invalid UTF-8 sequence at byte 13)"},
        {"a registered plug-in", testing::utf8("x"), FormatHint::plugin("abc"), "abc"},
        {"an unknown plug-in", testing::utf8("x"), FormatHint::plugin("xyz"),
         "unsupported: adapter `xyz` is not registered"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(import_outcome(registry, c.bytes, c.hint), c.outcome) << c.name;
    }

    // Bytes both built-ins claim go to MIDI: 100 beats 95.
    const std::vector<std::uint8_t> both = testing::utf8("MThd score-partwise");
    // The answers come back sorted with the highest confidence first, and the whole list is
    // compared, labels included.
    EXPECT_EQ(registry.probe(both, FormatHint::auto_detect()),
              (std::vector<ProbeResult>{{"midi", "MIDI", 100}, {"musicxml", "MusicXML", 95}}));
    // The error comes from the MIDI reader, which shows that a failed import by the best match is
    // not tried again with MusicXML. The four bytes after MThd, " sco", read as a chunk length of
    // 0x2073636F, while 11 bytes are left.
    EXPECT_EQ(import_outcome(registry, both, FormatHint::auto_detect()),
              "failed: malformed midi: the header chunk is cut off");

    // Without the built-ins, hints that name them find nothing.
    IoRegistry bare;
    // The message differs from the one for an unknown plug-in hint, which names the missing
    // adapter.
    EXPECT_EQ(import_outcome(bare, kMidiBytes, FormatHint::midi()),
              "unsupported: no import adapter matches format hint");
    EXPECT_EQ(import_outcome(bare, kXmlBytes, FormatHint::music_xml()),
              "unsupported: no import adapter matches format hint");
}

TEST(IoRegistry, ExportDispatch) {
    IoRegistry registry = IoRegistry::with_builtins();
    registry.register_adapter(std::make_shared<StandInAdapter>("abc", 100));
    // Export has no bytes to probe, so Auto must settle on a fixed format, and that is MIDI even
    // with a plug-in registered.
    EXPECT_EQ(export_outcome(registry, FormatHint::auto_detect()), "midi");
    EXPECT_EQ(export_outcome(registry, FormatHint::midi()), "midi");
    EXPECT_EQ(export_outcome(registry, FormatHint::music_xml()), "musicxml");
    EXPECT_EQ(export_outcome(registry, FormatHint::plugin("abc")), "abc");
    // Unlike import, export gives an unknown plug-in the same general message as any other hint
    // without an adapter.
    EXPECT_EQ(export_outcome(registry, FormatHint::plugin("xyz")),
              "unsupported: no export adapter matches format hint");
    EXPECT_EQ(export_outcome(IoRegistry{}, FormatHint::auto_detect()),
              "unsupported: no export adapter matches format hint");
}

TEST(IoRegistry, ReRegisteringMovesToTheEnd) {
    IoRegistry registry = IoRegistry::with_builtins();
    registry.register_adapter(std::make_shared<StandInAdapter>("abc", 100));
    registry.register_adapter(std::make_shared<StandInAdapter>("midi", 100));
    // Registering an id again removes the old entry and appends the new one: midi, musicxml, abc
    // becomes musicxml, abc, midi. Ids therefore stay unique in the list.
    EXPECT_EQ(ids(registry), (std::vector<std::string>{"musicxml", "abc", "midi"}));
    // The replacement serves the midi hint now.
    ImportOptions options;
    options.hint = FormatHint::midi();
    auto result = registry.import_score(kMidiBytes, options);
    ASSERT_TRUE(result.has_value());
    // The label is checked because format_id would be "midi" for the built-in too.
    EXPECT_EQ(result->format_label, "imported by midi");
    // The same move from the middle of the list: abc leaves its place between musicxml and midi
    // and goes last.
    registry.register_adapter(std::make_shared<StandInAdapter>("abc", 100));
    EXPECT_EQ(ids(registry), (std::vector<std::string>{"musicxml", "midi", "abc"}));
}

TEST(IoRegistry, EqualConfidencesKeepRegistryOrder) {
    IoRegistry registry;
    // The ids are registered out of alphabetical order and with two pairs of equal confidence.
    // Sorting by falling confidence has to keep a before d and b before c, as they were
    // registered; sorting by id would give a, b, c, d instead.
    registry.register_adapter(std::make_shared<StandInAdapter>("b", 50, true));
    registry.register_adapter(std::make_shared<StandInAdapter>("a", 90, true));
    registry.register_adapter(std::make_shared<StandInAdapter>("c", 50, true));
    registry.register_adapter(std::make_shared<StandInAdapter>("d", 90, true));
    std::vector<std::string> order;
    for (const ProbeResult& r : registry.probe(kMidiBytes, FormatHint::auto_detect())) {
        order.push_back(r.id);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a", "d", "b", "c"}));
    // Auto imports with the best answer's adapter, first by list order.
    EXPECT_EQ(import_outcome(registry, kMidiBytes, FormatHint::auto_detect()), "a");
}

} // namespace
} // namespace editor::im_export
