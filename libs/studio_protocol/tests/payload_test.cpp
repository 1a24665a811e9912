/*
 * Pins the wire format of requests and events byte by byte, along with the texts of errors and of
 * the debug form. Builder writes payloads without using the encoder, so encoder and decoder are
 * each held against an independent form and not only against each other. The sample records then
 * go through both and must come back equal. Malformed payloads are built as a valid start followed
 * by one wrong or missing part, and the offset or value in the error text shows where the decoder
 * stopped. The last tests need no payload: they check how records, enum cases and errors turn into
 * text.
 */
#include "studio_protocol/payload.h"

#include "studio_protocol/tests/sample_records.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

namespace studio_protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds payloads by hand, field by field, in the wire format.
struct Builder {
    // Grows only at the end, so its size at any point is the offset of the next field. Each method
    // returns the builder itself, which lets a payload be written as one chain in wire order.
    Bytes bytes;

    // One byte as it stands: a bool, an option tag, or a wrong value for either.
    Builder& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Builder& u32(std::uint32_t v) {
        // Least significant byte first, whatever the byte order of the machine: 13 becomes 0D 00
        // 00 00. Kind and enum indexes have this width.
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
    Builder& u64(std::uint64_t v) {
        // Also least significant byte first, for counts, revisions and integers:
        // 0x0102030405060708 is stored as 08 07 06 05 04 03 02 01.
        for (int i = 0; i < 8; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
    Builder& str(std::string_view s) {
        // The count is in bytes, not characters, and no terminator follows: "abc" takes 8 + 3 = 11
        // bytes.
        u64(s.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Adds no count, so a test can pair the text with a false one through u64, or write the bytes
    // of a float.
    Builder& raw(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // protocol, "request-1", "job-1", revision 5
    Builder& envelope() { return str(kProtocolId).str("request-1").str("job-1").u64(5); }
    std::size_t size() const { return bytes.size(); }
};

TEST(Payload, ShutdownRequestEncodesToTheSeventyGoldenBytes) {
    Request shutdown{std::string(kProtocolId), "request-7", "job-7", 3, request::Shutdown{}};
    // One row per field: 28 bytes of protocol, 17 of request id, 13 of job id, 8 of revision and 4
    // of kind index, with no padding between them. Shutdown has no fields, so its index 9 ends the
    // payload.
    const Bytes golden = {
        20,  0,   0,   0,   0,   0,   0,   0,   'q', 'u', 'i', 'l', 'l', 's', 't', 'o', 'n',
        'e', '.', 's', 't', 'u', 'd', 'i', 'o', '/', 'v', '1',                               //
        9,   0,   0,   0,   0,   0,   0,   0,   'r', 'e', 'q', 'u', 'e', 's', 't', '-', '7', //
        5,   0,   0,   0,   0,   0,   0,   0,   'j', 'o', 'b', '-', '7',                     //
        3,   0,   0,   0,   0,   0,   0,   0,                                                //
        9,   0,   0,   0,
    };
    ASSERT_EQ(golden.size(), 70u);

    auto encoded = encode_payload(shutdown);
    ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
    EXPECT_EQ(*encoded, golden);

    // Reads the handwritten bytes and not the encoder's output, so a mistake made alike on both
    // sides cannot cancel out.
    auto decoded = decode_payload<Request>(golden);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(*decoded, shutdown);
}

TEST(Payload, EveryRequestKindRoundTrips) {
    // Collects the variant indexes that the samples reach. Several samples of one kind count once,
    // so the comparison after the loop fails as soon as a kind has no sample.
    std::set<std::size_t> kinds;
    for (const Request& request : testing::sample_requests()) {
        SCOPED_TRACE(debug_text(request));
        kinds.insert(request.kind.index());
        auto encoded = encode_payload(request);
        ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
        auto decoded = decode_payload<Request>(*encoded);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(*decoded, request);
    }
    EXPECT_EQ(kinds.size(), std::variant_size_v<RequestKind>);
}

TEST(Payload, EveryEventKindRoundTrips) {
    std::set<std::size_t> kinds;
    for (const Event& event : testing::sample_events()) {
        SCOPED_TRACE(debug_text(event));
        kinds.insert(event.kind.index());
        auto encoded = encode_payload(event);
        ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
        auto decoded = decode_payload<Event>(*encoded);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(*decoded, event);
    }
    // Compares with the size of the variant itself, so a new event kind fails here until a sample
    // is added for it.
    EXPECT_EQ(kinds.size(), std::variant_size_v<EventKind>);
}

TEST(Payload, FieldsAreWrittenInWireOrderAtFullWidth) {
    // InferenceMetric: strings, a u32 index, four u64; StageProgress: an f32.
    Request r = testing::make_request(1, request::Shutdown{});
    auto metric = encode_payload(Event::for_request(
        r, event::InferenceMetric{"t", "GPU", InferenceProcess::Vocoder, 1, 2, 3, 0x0102030405060708}));
    Builder expected;
    // Revision 3 comes from make_request(1). The 13 is the index of InferenceMetric among the
    // event kinds and the second u32, 3, that of Vocoder; enums take four bytes even with so few
    // cases.
    expected.str(kProtocolId).str("request-1").str("job-1").u64(3).u32(13).str("t").str("GPU").u32(3);
    expected.u64(1).u64(2).u64(3).u64(0x0102030405060708);
    ASSERT_TRUE(metric.has_value());
    EXPECT_EQ(*metric, expected.bytes);

    auto progress = encode_payload(Event::for_request(r, event::StageProgress{"t", Stage::Mix, 1.0f}));
    Builder expected_progress;
    expected_progress.str(kProtocolId).str("request-1").str("job-1").u64(3).u32(5).str("t").u32(7);
    // 1.0f has the bits 0x3F800000. The explicit length is needed because the first byte is zero
    // and would end a plain C string at once.
    expected_progress.raw(std::string_view("\x00\x00\x80\x3f", 4)); // 1.0f little-endian
    ASSERT_TRUE(progress.has_value());
    EXPECT_EQ(*progress, expected_progress.bytes);

    // A capability: Option<f64> tags and a ControlValue's own u32 index.
    auto ready = encode_payload(
        Event::for_request(r, event::HandshakeReady{"v",
                                                    {{"c", ControlType::Integer, std::nullopt, 2.0,
                                                      control_value::Integer{-1}, CacheScope::MixOnly}}}));
    Builder expected_ready;
    expected_ready.str(kProtocolId).str("request-1").str("job-1").u64(3).u32(1).str("v").u64(1);
    // The absent minimum is a single 0 byte with nothing after it; the maximum is a 1 followed by
    // the eight bytes of 2.0, whose bits 0x4000000000000000 put the 40 last.
    expected_ready.str("c").u32(1).u8(0).u8(1).raw(std::string_view("\0\0\0\0\0\0\0\x40", 8));
    // The value's own index 1 for Integer, then -1 in two's complement over all 64 bits, then
    // index 4 for MixOnly.
    expected_ready.u32(1).u64(0xFFFFFFFFFFFFFFFF).u32(4);
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(*ready, expected_ready.bytes);
}

TEST(Payload, BytesAfterTheRecordAreIgnored) {
    Builder b;
    // Kind 10 is Completed: the 1 marks its optional artifact id as present. The record ends after
    // "art", and the decoder succeeds without looking at the rest.
    b.envelope().u32(10).u8(1).str("art").raw("trailing garbage");
    auto decoded = decode_payload<Event>(b.bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(std::get<event::Completed>(decoded->kind).artifact_id, "art");
}

TEST(Payload, EncoderRefusesInvalidUtf8) {
    // The byte FF cannot occur anywhere in UTF-8. Refusing it while encoding means the sender gets
    // the error, where otherwise the decoder on the other side would refuse the payload.
    Request bad = testing::make_request(1, request::ExportMix{"\xff\xfe"});
    auto encoded = encode_payload(bad);
    ASSERT_FALSE(encoded.has_value());
    EXPECT_EQ(encoded.error().kind, ProtocolError::Kind::Payload);
    EXPECT_EQ(encoded.error().message(), "malformed compact message: string of 2 bytes is not valid UTF-8");
}

// Each malformed payload and the exact text of the error it gives.
struct Malformed {
    // Shown as the trace of a failing case, since all cases run through the same assertions.
    const char* name;
    Bytes bytes;
    // Without the "malformed compact message: " prefix, which the test adds when it compares the
    // full message.
    std::string decoder_text;
    // Requests and events share the envelope but number their kinds separately, so the same bytes
    // can be valid as one and malformed as the other.
    bool as_request = false;
};

std::vector<Malformed> malformed_events() {
    std::vector<Malformed> cases;
    // Copies the bytes out of the builder, so a case can be given as a temporary chain.
    auto add = [&](const char* name, const Builder& b, std::string text, bool as_request = false) {
        cases.push_back({name, b.bytes, std::move(text), as_request});
    };
    // The envelope takes 28 + 17 + 13 + 8 = 66 bytes, so the kind index lies at offset 66 and the
    // first field of the kind at 70. The expected offsets below are derived from these two.
    const std::size_t kind_at = Builder().envelope().size(); // 54
    const std::size_t fields_at = kind_at + 4;

    add("empty payload", Builder(), "unexpected end of payload: needed 8 bytes at offset 0, only 0 left");
    // The u32 supplies four of the eight bytes of the revision. The offset is where the field
    // starts, 66 - 8 = 58, not where the bytes run out.
    add("revision cut short", Builder().str(kProtocolId).str("request-1").str("job-1").u32(5),
        fmt::format("unexpected end of payload: needed 8 bytes at offset {}, only 4 left", kind_at - 8));
    add("no kind index", Builder().envelope().u8(0),
        fmt::format("unexpected end of payload: needed 4 bytes at offset {}, only 1 left", kind_at));
    // One past the last event kind. The bound in the text is the number of cases, so adding a kind
    // changes this text and the payload that provokes it.
    add("event kind 14", Builder().envelope().u32(14),
        "invalid value: integer `14`, expected variant index 0 <= i < 14");
    // Index 13 is valid for an event, InferenceMetric, but requests have only the indexes 0 to 12.
    add("request kind 13", Builder().envelope().u32(13),
        "invalid value: integer `13`, expected variant index 0 <= i < 13", true);
    // The index is unsigned all the way into the text; read as a signed number it would be -1 and
    // slip under an upper bound.
    add("request kind 0xFFFFFFFF", Builder().envelope().u32(0xFFFFFFFF),
        "invalid value: integer `4294967295`, expected variant index 0 <= i < 13", true);
    // Stage indexes run from 0 to 7, and Mix is the last. The bool and the string before it are
    // valid, so the decoder gets as far as the stage.
    add("stage 8", Builder().envelope().u32(2).u8(1).str("t").u32(8),
        "invalid value: integer `8`, expected variant index 0 <= i < 8");
    add("failure code 8", Builder().envelope().u32(11).u32(8),
        "invalid value: integer `8`, expected variant index 0 <= i < 8");
    add("control type 5", Builder().envelope().u32(1).str("v").u64(1).str("c").u32(5),
        "invalid value: integer `5`, expected variant index 0 <= i < 5");
    // The scope is the last field of a capability, so all before it has to decode: type 0, two
    // absent limits, and a control value of index 0 with its single byte.
    add("cache scope 5",
        Builder().envelope().u32(1).str("v").u64(1).str("c").u32(0).u8(0).u8(0).u32(0).u8(1).u32(5),
        "invalid value: integer `5`, expected variant index 0 <= i < 5");
    add("lifecycle state 5", Builder().envelope().u32(12).str("t").u32(0).u32(5),
        "invalid value: integer `5`, expected variant index 0 <= i < 5");
    add("model section 4", Builder().envelope().u32(12).str("t").u32(4),
        "invalid value: integer `4`, expected variant index 0 <= i < 4");
    add("model section 4 in a request", Builder().envelope().u32(11).u64(1).str("t").u64(1).u32(4),
        "invalid value: integer `4`, expected variant index 0 <= i < 4", true);
    add("inference process 4", Builder().envelope().u32(13).str("t").str("d").u32(4),
        "invalid value: integer `4`, expected variant index 0 <= i < 4");
    add("control value 4", Builder().envelope().u32(1).str("v").u64(1).str("c").u32(0).u8(0).u8(0).u32(4),
        "invalid value: integer `4`, expected variant index 0 <= i < 4");
    add("bool byte 2", Builder().envelope().u32(2).u8(2),
        fmt::format("invalid bool byte 2 at offset {}, expected 0 or 1", fields_at));
    // Two strings of one character come first, each 8 + 1 bytes, so the bool lies at 70 + 18 = 88.
    add("request bool byte 255", Builder().envelope().u32(2).str("t").str("d").u8(255),
        fmt::format("invalid bool byte 255 at offset {}, expected 0 or 1", fields_at + 18), true);
    // Tags are as strict as bools: a byte other than 0 or 1 is an error and does not count as
    // "present".
    add("option tag 2", Builder().envelope().u32(10).u8(2),
        fmt::format("invalid option tag 2 at offset {}, expected 0 or 1", fields_at));
    // The offset names the count, at 70, while the bytes left are those after it: three of the
    // four claimed.
    add("string one byte too long", Builder().envelope().u32(3).u64(4).raw("abc"),
        fmt::format("unexpected end of payload: string of 4 bytes at offset {}, only 3 left", fields_at));
    // A check that added the count to the position would wrap around, since 8 + (2^64 - 1) is 7 in
    // 64 bits. The count has to be compared with the bytes left.
    add("string count 2^64-1", Builder().u64(0xFFFFFFFFFFFFFFFF),
        "unexpected end of payload: string of 18446744073709551615 bytes at offset 0, only 0 left");
    // C3 opens a sequence of two bytes, but "(" is no continuation byte. The length is right here;
    // only the content is wrong.
    add("invalid UTF-8", Builder().envelope().u32(3).str("ab\xc3("),
        fmt::format("string at offset {} is not valid UTF-8", fields_at));
    // These three bytes have the shape of a valid sequence but stand for U+D800, a surrogate,
    // which UTF-8 excludes. It sits in the first string, hence offset 0.
    add("UTF-8 surrogate", Builder().str("\xed\xa0\x80"), "string at offset 0 is not valid UTF-8");
    // The one element present takes 8 + 1 = 9 bytes. The error is about the list and not about its
    // second element, so the count is refused before the elements are read.
    add("list count beyond the bytes left", Builder().envelope().u32(9).u64(1000).str("a"),
        fmt::format("unexpected end of payload: list of 1000 elements at offset {}, only 9 bytes left",
                    fields_at));
    add("list count 2^64-1", Builder().envelope().u32(5).u64(0xFFFFFFFFFFFFFFFF),
        fmt::format(
            "unexpected end of payload: list of 18446744073709551615 elements at offset {}, only 0 bytes "
            "left",
            fields_at),
        true);
    // Here the count passes: two elements, and 18 bytes left. The failure comes from the second
    // string, whose count lies after the list count and the first element, at 70 + 8 + 9 = 87.
    add("list element cut short", Builder().envelope().u32(9).u64(2).str("a").u64(3).raw("b"),
        fmt::format("unexpected end of payload: string of 3 bytes at offset {}, only 1 left",
                    fields_at + 17));
    return cases;
}

TEST(Payload, MalformedPayloadsGiveTheDecoderText) {
    for (const Malformed& c : malformed_events()) {
        SCOPED_TRACE(c.name);
        // Declared outside the branches because the two decoded types differ, while their errors
        // share one type and one set of checks.
        ProtocolError error;
        if (c.as_request) {
            auto decoded = decode_payload<Request>(c.bytes);
            ASSERT_FALSE(decoded.has_value());
            error = decoded.error();
        } else {
            auto decoded = decode_payload<Event>(c.bytes);
            ASSERT_FALSE(decoded.has_value());
            error = decoded.error();
        }
        EXPECT_EQ(error.kind, ProtocolError::Kind::Payload);
        EXPECT_EQ(error.detail, c.decoder_text);
        EXPECT_EQ(error.message(), "malformed compact message: " + c.decoder_text);
        // The cause is the bare decoder text, so printing the message and then the cause repeats
        // the detail but not the prefix.
        EXPECT_EQ(error.cause(), c.decoder_text);
    }
}

TEST(Records, EventForRequestCopiesIdentifiersAndTakesAFreshProtocol) {
    Request r{"", "malformed", "malformed", 0, request::Shutdown{}};
    // The empty protocol of the request is not passed on: the event carries the current id, so
    // even the reply to a malformed request has a valid envelope. The request itself stays as it
    // was.
    Event e = Event::for_request(r, event::Failed{FailureCode::MalformedRequest, "bad", false});
    EXPECT_EQ(e.protocol, "quillstone.studio/v1");
    EXPECT_EQ(e.request_id, "malformed");
    EXPECT_EQ(e.job_id, "malformed");
    EXPECT_EQ(e.revision, 0u);
    EXPECT_EQ(r.protocol, "");
}

TEST(Records, DebugFormNamesTheCaseAndItsFields) {
    // A case without fields prints as its bare name, with no braces.
    EXPECT_EQ(debug_text(RequestKind{request::Shutdown{}}), "Shutdown");
    EXPECT_EQ(debug_text(RequestKind{request::EnsureStage{"voice-1", Stage::Mel}}),
              "EnsureStage { track_id: \"voice-1\", stage: Mel }");
    EXPECT_EQ(debug_text(RequestKind{request::ModelSectionsKeepAlive{
                  {{"voice-2", std::nullopt, {ModelSection::Timing, ModelSection::Pitch}}}}}),
              "ModelSectionsKeepAlive { models: [ModelSectionsRequest { track_id: \"voice-2\", "
              "definition_artifact_id: None, sections: [Timing, Pitch] }] }");
    // The artifact id is optional, so a plain string given to it prints inside Some(...), and the
    // quote within it is escaped.
    EXPECT_EQ(debug_text(EventKind{event::Completed{"a\"b"}}), "Completed { artifact_id: Some(\"a\\\"b\") }");
    EXPECT_EQ(debug_text(EventKind{event::Failed{FailureCode::Cancelled, "stop", true}}),
              "Failed { code: Cancelled, message: \"stop\", retryable: true }");
    // Here the kind is nested as the last field of the whole record. The revision is three times
    // the number given to make_request: 3 * 7 = 21.
    EXPECT_EQ(debug_text(testing::make_request(7, request::Shutdown{})),
              "Request { protocol: \"quillstone.studio/v1\", request_id: \"request-7\", job_id: \"job-7\", "
              "revision: 21, kind: Shutdown }");
    // A capability: a field named apart from its member, optional floats and
    // a control value in its own form.
    EXPECT_EQ(
        debug_text(EventKind{event::HandshakeReady{
            "v",
            {{"c", ControlType::Integer, std::nullopt, 2.5, control_value::Integer{-1}, CacheScope::MixOnly},
             {"s", ControlType::String, 0.5, std::nullopt, control_value::String{"x"},
              CacheScope::TimingAndLater}}}}),
        "HandshakeReady { engine_version: \"v\", capabilities: [CapabilityDescriptor { name: \"c\", "
        "value_type: Integer, minimum: None, maximum: Some(2.5), default: Integer(-1), cache_scope: MixOnly "
        "}, CapabilityDescriptor { name: \"s\", value_type: String, minimum: Some(0.5), maximum: None, "
        "default: String(\"x\"), cache_scope: TimingAndLater }] }");
    EXPECT_EQ(
        debug_text(EventKind{event::InferenceMetric{"t", "cpu", InferenceProcess::Mel, 1, 2, 3, 4}}),
        "InferenceMetric { track_id: \"t\", device: \"cpu\", process: Mel, notes: 1, frames: 2, phones: 3, "
        "elapsed_us: 4 }");
    EXPECT_EQ(debug_text(EventKind{event::Accepted{}}), "Accepted");
}

TEST(Records, CaseNamesAreTheVariantNames) {
    // The overload is chosen by the enum's type. The names are compared as exact text, so renaming
    // a case shows up here.
    EXPECT_EQ(name(FailureCode::ProtocolMismatch), "ProtocolMismatch");
    EXPECT_EQ(name(FailureCode::Io), "Io");
    EXPECT_EQ(name(Stage::PredictedF0), "PredictedF0");
    EXPECT_EQ(name(ModelSectionLifecycleState::Resident), "Resident");
    EXPECT_EQ(name(InferenceProcess::Mel), "Mel");
    EXPECT_EQ(name(CacheScope::F0AndLater), "F0AndLater");
    EXPECT_EQ(name(ControlType::Choice), "Choice");
}

TEST(ProtocolErrorText, EachCaseHasItsMessageAndCause) {
    // The system's text is passed in ready-made; message() puts the prefix before it, and cause()
    // returns it alone.
    auto io = ProtocolError::from_io(base::IoError{32, "Broken pipe (os error 32)"});
    EXPECT_EQ(io.message(), "studio protocol I/O failed: Broken pipe (os error 32)");
    EXPECT_EQ(io.cause(), "Broken pipe (os error 32)");
    EXPECT_EQ(ProtocolError::json("expected value").message(),
              "malformed diagnostic JSON message: expected value");
    EXPECT_EQ(ProtocolError::frame_too_large(16777217).message(),
              "compact frame is 16777217 bytes, larger than the limit of 16777216 bytes");
    // This error arises from a length alone and wraps no other text, so it has no cause.
    EXPECT_EQ(ProtocolError::frame_too_large(1).cause(), std::nullopt);
    EXPECT_EQ(ProtocolError::truncated_frame().message(), "truncated compact frame");
    EXPECT_EQ(ProtocolError::truncated_frame().message().size(), 23u);
    EXPECT_EQ(ProtocolError::invalid("x").message(), "invalid protocol message: x");
    // The debug form shows the stored length without the limit that message() adds.
    EXPECT_EQ(ProtocolError::frame_too_large(5).debug_text(), "FrameTooLarge { length: 5 }");
}

} // namespace
} // namespace studio_protocol
