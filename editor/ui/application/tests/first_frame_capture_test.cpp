// The first-frame capture's count-down and its PNG file, checked by pngcheck
// and PIL.
#include "editor/ui/application/first_frame_capture.h"

#include "editor/test_support/editor_run.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using editor::ui::VelmoraApp;
using editor::ui::ViewportCommands;

// A 3x2 picture whose pixels all differ, alpha included.
std::shared_ptr<const editor::ui::CapturedImage> small_image() {
    auto image = std::make_shared<editor::ui::CapturedImage>();
    image->width = 3;
    image->height = 2;
    // Pixel 1 is (10, 199, 8, 215) and pixel 5 is (50, 195, 36, 55). With alpha falling in steps
    // of 40 from 255, multiplying the colours by alpha, or swapping channels or rows, would change
    // bytes that the pixel check compares.
    for (int i = 0; i < 6; ++i) {
        image->rgba.insert(image->rgba.end(), {std::uint8_t(10 * i), std::uint8_t(200 - i),
                                               std::uint8_t(7 * i + 1), std::uint8_t(255 - 40 * i)});
    }
    return image;
}

// The text event comes first so that the screenshot has to be found among other events, not just
// at the front of the list.
editor::ui::FrameInput with_screenshot() {
    editor::ui::FrameInput input;
    input.events.push_back(editor::ui::TextEntered{"x"});
    input.events.push_back(editor::ui::ScreenshotTaken{small_image()});
    return input;
}

// What take_capture writes to standard error.
struct Taken {
    std::string err;
    ViewportCommands commands;
};
// Runs take_capture with a temporary file in place of standard error and returns what was written
// together with the commands it set. The rewind is needed because the same stream is written and
// then read: without it, reading would begin at the end of the text. Closing the stream also
// deletes the file.
Taken take(VelmoraApp& app, const editor::ui::FrameInput& input) {
    Taken taken;
    std::FILE* err = std::tmpfile();
    editor::ui::take_capture(app, input, taken.commands, err);
    std::rewind(err);
    char buffer[512];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, err)) > 0) {
        taken.err.append(buffer, n);
    }
    std::fclose(err);
    return taken;
}

TEST(FirstFrameCapture, ScreenshotIsRequestedAtTheEndOfThe31stFrameOnce) {
    VelmoraApp app;
    app.capture_path = "/tmp/unused.png";
    app.capture_countdown = editor::ui::kCaptureCountdown;
    std::vector<int> requested_in;
    // Runs past the 31st frame to show that the request is not repeated. Each pass has new
    // commands, so a request left from an earlier frame cannot be counted again. Frames 1 to 30
    // ask for a repaint, frame 31 asks for the screenshot, and frames 32 to 40 ask for neither.
    for (int frame = 1; frame <= 40; ++frame) {
        ViewportCommands commands;
        editor::ui::advance_capture(app, commands);
        if (commands.screenshot) {
            requested_in.push_back(frame);
        }
        // Every frame of the count-down asks for the next one without input.
        EXPECT_EQ(commands.repaint_after.has_value(), frame <= 30) << frame;
    }
    EXPECT_EQ(requested_in, std::vector<int>{31});

    VelmoraApp idle; // no capture path: never a request
    for (int frame = 1; frame <= 40; ++frame) {
        ViewportCommands commands;
        editor::ui::advance_capture(idle, commands);
        EXPECT_FALSE(commands.screenshot);
        EXPECT_FALSE(commands.repaint_after.has_value());
    }
}

TEST(FirstFrameCapture, WritesTheScreenshotAsRgbaPngAndCloses) {
    test_support::TempDir dir;
    const auto path = dir / "shot.png";
    test_support::write_file(path, std::string(5000, 'x')); // replaced, not appended to
    VelmoraApp app;
    app.capture_path = path;
    // Set by hand in place of the 31 frames of count-down, so that the test starts where the
    // screenshot is already awaited.
    app.capture_requested = true;
    // The umask belongs to the whole process. It is fixed at 022, which takes write permission
    // from group and others, only while the capture is written, and is put back at once so that
    // other tests keep theirs.
    const mode_t old_umask = ::umask(022);
    const Taken taken = take(app, with_screenshot());
    ::umask(old_umask);

    EXPECT_EQ(taken.err, "velmora: debug screen capture written to " + path.string() + "\n");
    EXPECT_TRUE(taken.commands.close);
    EXPECT_FALSE(app.capture_path.has_value());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    ASSERT_TRUE(test_support::require_tool("pngcheck"));
    const auto check = test_support::run({"pngcheck", path.string()});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("(3x2, 32-bit RGB+alpha, non-interlaced"), std::string::npos) << check.out;
    // Every byte as delivered: no colour conversion, no premultiplication.
    const auto image = small_image();
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Four bytes a pixel and three pixels a row, top row first: the pixel at x 2, y 1
            // starts at (1 * 3 + 2) * 4 = 20, the last four of the 24 bytes.
            const std::size_t at = (static_cast<std::size_t>(y) * 3 + static_cast<std::size_t>(x)) * 4;
            EXPECT_EQ(test_support::png_pixel(path, x, y),
                      (std::vector<int>{image->rgba[at], image->rgba[at + 1], image->rgba[at + 2],
                                        image->rgba[at + 3]}));
        }
    }
    // A second screenshot finds no pending path and changes nothing.
    const Taken again = take(app, with_screenshot());
    EXPECT_EQ(again.err, "");
    EXPECT_FALSE(again.commands.close);
}

TEST(FirstFrameCapture, FailureIsReportedOnceAndStillCloses) {
    test_support::TempDir dir;
    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    // The two ways to fail are a parent folder that does not exist and a target that is itself a
    // folder. The message carries the system's text and its error number.
    const Case cases[] = {
        {dir / "missing" / "shot.png", "No such file or directory (os error 2)"},
        {dir.path(), "Is a directory (os error 21)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        VelmoraApp app;
        app.capture_path = c.path;
        app.capture_requested = true;
        const Taken taken = take(app, with_screenshot());
        EXPECT_EQ(taken.err, "velmora: debug screen capture failed: " + c.message + "\n");
        // The window closes after a failure too, so a run started only to take a capture does not
        // stay open. The cleared path below means that the write is not tried again.
        EXPECT_TRUE(taken.commands.close);
        EXPECT_FALSE(app.capture_path.has_value());
    }
    // The missing parent folder must not have been created on the way to the failure.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(FirstFrameCapture, FrameWithoutScreenshotLeavesThePathPending) {
    VelmoraApp app;
    app.capture_path = "/tmp/pending.png";
    editor::ui::FrameInput input;
    // A close request in the input is not for take_capture to act on: it must neither set the
    // close command nor use up the path.
    input.events.push_back(editor::ui::CloseRequested{});
    const Taken taken = take(app, input);
    EXPECT_EQ(taken.err, "");
    EXPECT_FALSE(taken.commands.close);
    EXPECT_TRUE(app.capture_path.has_value());
}

TEST(CaptureFixture, ThreeSlurredNotesWithTheActiveVoicesCast) {
    VelmoraApp app;
    // The active voice is put on channel 3, away from channel 0 where the fixture writes its
    // notes. Finding "Alto" at cast 0 afterwards shows that the active voice's cast was carried
    // over to the channel the notes use.
    app.edit_document().active_channel = editor::score::MidiChannel(3);
    app.edit_document().cast_mut(editor::score::MidiChannel(3)).name = "Alto";
    editor::ui::install_capture_fixture(app, editor::ui::EditorMode::Timing);

    // Taken only after the fixture is installed, so that it refers to the document the fixture
    // leaves in place.
    const auto& doc = *app.document;
    EXPECT_EQ(doc.name, "Slur 60-64-67");
    EXPECT_EQ(doc.casts.at(0).name, "Alto");
    ASSERT_EQ(doc.notes.size(), 3u);
    const std::uint32_t starts[] = {0, 480, 960};
    const std::uint8_t pitches[] = {60, 64, 67};
    // The notes join without a gap, 0 to 480, 480 to 960 and 960 to 1440, as a slur needs.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(doc.notes[i].start_tick, starts[i]);
        EXPECT_EQ(doc.notes[i].end_tick, starts[i] + 480);
        EXPECT_EQ(doc.notes[i].midi, pitches[i]);
        EXPECT_EQ(doc.notes[i].channel, editor::score::MidiChannel(0));
    }
    EXPECT_EQ(doc.notes[0].lyric, std::optional<std::string>("là"));
    EXPECT_EQ(doc.notes[1].lyric, std::nullopt); // inside the slur
    // Only the first note is selected, and the batch lyric text below equals that note's lyric.
    EXPECT_EQ(app.selection, (std::set<editor::score::NoteId>{doc.notes[0].id}));
    EXPECT_EQ(app.batch_lyrics, "là");
    EXPECT_EQ(app.status, "Debug capture - authored 60 -> 64 -> 67 slur");
    EXPECT_EQ(app.mode, editor::ui::EditorMode::Timing);
    EXPECT_EQ(app.last_mode, editor::ui::EditorMode::Timing);
}

} // namespace
