/*
 * Checks how engine errors turn into text and how they link to their causes. A table with one row
 * per error case covers the display message and the kind of cause. Further tests cover escaping,
 * the debug form in its compact and multi-line layouts, and error chains. A chain starts from an
 * engine error, an I/O error or plain messages, gains outer context one layer at a time, and is
 * then formatted as a headline followed by its causes. Expected texts are compared in full nearly
 * everywhere, so a change of wording or spacing in the engine has to be matched here.
 */
#include "engine/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace engine {
namespace {

// Goes through the same errno conversion each time, so tests can compare errors by value and take
// the expected system message from it instead of spelling it out.
base::IoError not_found() {
    return base::io_error_from_errno(ENOENT);
}

// Serves both as a table row of its own and as the boxed inner error of the cases that wrap
// another error, which is why its message turns up in several expectations.
Error pitch_contract() {
    return Error{Error::ModelContract{"pitch", "missing output f0"}};
}

struct DisplayCase {
    Error error;
    std::string text;
    std::string cause; // "" none, "io", or "inner"
};

TEST(ErrorTest, EveryCaseDisplaysItsTemplateAndNamesItsCause) {
    // Rows must stand in the declaration order of the variant's alternatives, because the loop
    // compares each row's position with the variant index. A new error case needs its row at the
    // matching place, not at the end.
    const std::vector<DisplayCase> cases = {
        {{Error::LabelRead{"/in/song.lab", not_found()}}, "failed to read label file /in/song.lab", "io"},
        {{Error::OutputWrite{"output directory", "out", not_found()}},
         "failed to write output directory output out",
         "io"},
        {{Error::LabelParse{"line 3", "bad field"}}, "invalid label at line 3: bad field", ""},
        {{Error::UnsupportedPhoneme{"line 4", "x\"y"}}, "unsupported phoneme \"x\\\"y\" at line 4", ""},
        {{Error::UnsupportedNote{"line 5", "E9"}}, "unsupported Sinsy note \"E9\" at line 5", ""},
        {{Error::InvalidTiming{"end before start"}}, "invalid timing: end before start", ""},
        {{Error::TimingModelUnavailable{}},
         "timing model is unavailable; reload without timing only supports TimingMode::UseScore",
         ""},
        {{Error::SingerMetadata{"no sample rate"}}, "invalid singer metadata: no sample rate", ""},
        {{Error::InvalidEnvironment{"QUILLSTONE_ORT_LIB", "", "must not be empty"}},
         "invalid environment variable QUILLSTONE_ORT_LIB=\"\": must not be empty",
         ""},
        {{Error::NativeRuntimeLoad{"/rt/libonnxruntime.so", "no such file"}},
         "failed to load ONNX Runtime from /rt/libonnxruntime.so: no such file",
         ""},
        {{Error::NativeRuntimeConflict{"/a/libonnxruntime.so", "/b/libonnxruntime.so"}},
         "ONNX Runtime already uses /a/libonnxruntime.so; cannot switch to /b/libonnxruntime.so",
         ""},
        {{Error::ModelLoad{"timing", "m/t.bin", "bad graph"}},
         "failed to load timing model m/t.bin: bad graph",
         ""},
        {{pitch_contract()}, "pitch model contract violation: missing output f0", ""},
        {{Error::Inference{"vocoder", "oom"}}, "vocoder inference failed: oom", ""},
        {{Error::OutputShape{"pitch", "[1, 20]", "[1, 19]"}},
         "pitch output shape mismatch: expected [1, 20], got [1, 19]",
         ""},
        {{Error::NonFiniteOutput{"vocoder"}}, "non-finite output from vocoder", ""},
        {{Error::Cancelled{}}, "render cancelled", ""},
        {{Error::PhraseRender{3, 120, 480, boxed(pitch_contract())}},
         "failed to render phrase 3 (120..480)",
         "inner"},
        {{Error::TimingApplication{boxed(pitch_contract())}},
         "failed to apply song-wide timing corrections",
         "inner"},
        {{Error::ArithmeticOverflow{"sizing WAV data chunk"}},
         "arithmetic overflow while sizing WAV data chunk",
         ""},
    };
    // Ties the table to the variant: an error case added without a row fails here. The assertion
    // is fatal, so the loop doesn't run on a table that is out of step and report a mismatch for
    // every later row.
    ASSERT_EQ(cases.size(), std::variant_size_v<Error::Case>);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const DisplayCase& c = cases[i];
        // Adds the expected text to any failure inside the loop, since the line number alone would
        // not tell which row failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.value.index(), i); // the table follows the declaration order
        EXPECT_EQ(c.error.message(), c.text);
        const Error::Source source = c.error.source();
        // Both accessors must give the same answer, including the same pointer when there is a
        // cause.
        EXPECT_EQ(c.error.cause(), source);
        if (c.cause == "io") {
            // Fatal on purpose: std::get on the wrong alternative would throw and hide the real
            // mismatch.
            ASSERT_TRUE(std::holds_alternative<const base::IoError*>(source));
            // Dereferences the pointer to compare the error itself; the right-hand side is a
            // separate object, so comparing addresses would fail.
            EXPECT_EQ(*std::get<const base::IoError*>(source), not_found());
        } else if (c.cause == "inner") {
            ASSERT_TRUE(std::holds_alternative<const Error*>(source));
            EXPECT_EQ(std::get<const Error*>(source)->message(),
                      "pitch model contract violation: missing output f0");
        } else {
            // Cases with an empty cause must hold the empty alternative, not a null pointer of one
            // of the two error types.
            EXPECT_TRUE(std::holds_alternative<std::monostate>(source));
        }
    }
}

TEST(ErrorTest, TextsAreShownWithDebugEscapesAndPathsLossily) {
    const Error phoneme{Error::UnsupportedPhoneme{"l1", "a\\b\n\x01"}};
    EXPECT_EQ(phoneme.message(), "unsupported phoneme \"a\\\\b\\n\\u{1}\" at l1");
    // The byte 0xFF can't occur in valid UTF-8. The message shows U+FFFD in its place, which is
    // the three bytes EF BF BD, and leaves the rest of the path unquoted and unchanged.
    const Error path{Error::LabelRead{std::string("bad\xff.lab"), not_found()}};
    EXPECT_EQ(path.message(), "failed to read label file bad\xEF\xBF\xBD.lab");
}

TEST(ErrorTest, DebugFormListsFieldsInOrderAndNestsInnerErrors) {
    const Error phrase{Error::PhraseRender{3, 120, 480, boxed(pitch_contract())}};
    EXPECT_EQ(debug_text(phrase),
              "PhraseRender { phrase_index: 3, start: 120, end: 480, source: ModelContract { "
              "stage: \"pitch\", message: \"missing output f0\" } }");
    // With the second argument true, each field gets its own line and a trailing comma, and each
    // nesting level adds four spaces, so the inner fields sit at eight.
    EXPECT_EQ(debug_text(phrase, true), "PhraseRender {\n"
                                        "    phrase_index: 3,\n"
                                        "    start: 120,\n"
                                        "    end: 480,\n"
                                        "    source: ModelContract {\n"
                                        "        stage: \"pitch\",\n"
                                        "        message: \"missing output f0\",\n"
                                        "    },\n"
                                        "}");
    // Cases without fields print just their name, with no braces, in the compact form and in the
    // multi-line form alike.
    EXPECT_EQ(debug_text(Error{Error::Cancelled{}}), "Cancelled");
    EXPECT_EQ(debug_text(Error{Error::TimingModelUnavailable{}}, true), "TimingModelUnavailable");
    // ENOENT has the value 2 on Linux. The message is taken from a second conversion of the same
    // code, so the system's wording isn't fixed in the test.
    EXPECT_EQ(debug_text(Error{Error::LabelRead{"a.lab", base::io_error_from_errno(ENOENT)}}),
              "LabelRead { path: \"a.lab\", source: IoError { code: 2, message: \"" + not_found().message +
                  "\" } }");
}

TEST(ErrorTest, ChainWithoutCausesIsOneLine) {
    // With nothing beneath the headline, neither the "Caused by:" heading nor a trailing newline
    // is written.
    EXPECT_EQ(format_error_chain(ErrorChain::from_message("a label is required unless a subcommand is used")),
              "a label is required unless a subcommand is used");
    EXPECT_EQ(format_error_chain(ErrorChain(Error{Error::Cancelled{}})), "render cancelled");
}

TEST(ErrorTest, ChainWithOneCauseIndentsItByFourSpaces) {
    // Context wraps from the outside: the added text becomes the headline and the earlier error
    // moves down to be its cause.
    const ErrorChain chain = ErrorChain(Error{Error::Cancelled{}}).context("render phrase");
    EXPECT_EQ(format_error_chain(chain), "render phrase\n\nCaused by:\n    render cancelled");
    // A line break inside a single cause is kept, and the continuation line gets the same four
    // spaces as the first.
    const ErrorChain multi_line = ErrorChain::from_message("first\nsecond").context("outer");
    EXPECT_EQ(format_error_chain(multi_line), "outer\n\nCaused by:\n    first\n    second");
}

TEST(ErrorTest, ChainWithSeveralCausesNumbersThemFromZero) {
    // A missing label read by a command: its context, the engine error, the
    // operating system's message.
    const ErrorChain chain = ErrorChain(Error{Error::LabelRead{"/no/such.lab", not_found()}})
                                 .context("parse score label /no/such.lab");
    EXPECT_EQ(format_error_chain(chain), "parse score label /no/such.lab\n\nCaused by:\n"
                                         "    0: failed to read label file /no/such.lab\n"
                                         "    1: " +
                                             not_found().message);

    // The inner error of a failed phrase appears only as a cause.
    const ErrorChain phrase = ErrorChain(Error{Error::PhraseRender{3, 120, 480, boxed(pitch_contract())}});
    EXPECT_EQ(format_error_chain(phrase), "failed to render phrase 3 (120..480)\n\nCaused by:\n"
                                          "    pitch model contract violation: missing output f0");

    // Twelve messages make one headline and eleven causes, numbered 0 to 10, so the list reaches
    // two digits. Numbers are right-aligned to five columns: four spaces before 0, three before
    // 10. The second line of cause 0 is indented by seven spaces to line up with the text after
    // the number and colon.
    std::vector<std::string> messages = {"outer", "a\nb"};
    for (int i = 0; i < 10; ++i) {
        messages.push_back("m");
    }
    const std::string text = format_error_chain(ErrorChain::from_messages(messages));
    EXPECT_TRUE(text.starts_with("outer\n\nCaused by:\n    0: a\n       b\n    1: m\n")) << text;
    EXPECT_TRUE(text.ends_with("\n    9: m\n   10: m")) << text;
}

TEST(ErrorTest, EngineErrorIsTakenBackOutOfAWrappedChain) {
    // Two layers of context check that the typed error can still be reached however deeply it is
    // wrapped, not just its text.
    const ErrorChain chain = ErrorChain(Error{Error::Cancelled{}}).context("render").context("studio job 4");
    // Must be fatal, since the next line dereferences the pointer.
    ASSERT_NE(chain.engine_error(), nullptr);
    EXPECT_TRUE(std::holds_alternative<Error::Cancelled>(chain.engine_error()->value));
    // Messages run from the outermost context, which was added last, to the original error.
    EXPECT_EQ(chain.messages(), (std::vector<std::string>{"studio job 4", "render", "render cancelled"}));

    // Chains built from an I/O error or from plain text hold no engine error, and the lookup
    // reports that with a null pointer.
    EXPECT_EQ(ErrorChain(not_found()).context("open x").engine_error(), nullptr);
    EXPECT_EQ(ErrorChain::from_message("plain").engine_error(), nullptr);
}

} // namespace
} // namespace engine
