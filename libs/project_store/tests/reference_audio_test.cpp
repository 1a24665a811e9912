// Reference audio import from WAV and FLAC files, and the settings record.
#include "project_store/project_store.h"
#include "project_store/reference_audio.h"
#include "project_store/reference_settings.h"
#include "project_store/wav.h"

#include "project_store/tests/store_fixture.h"
#include "test_support/file_writes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace project_store {
namespace {

using test_support::run;
using test_support::sqlite3;
using test_support::write_file;

// The format is taken from the path text alone, so none of these names needs a file behind it. The
// extension is whatever follows the last dot of the final path component: `/a/b.c/x.tar.wav` is
// WAV in spite of its two earlier dots, while `x.wav.bak` ends in `bak` and gives no format.
TEST(ReferenceFormat, TheLastExtensionDecidesWithoutRegardToCase) {
    struct Case {
        const char* path;
        std::optional<ReferenceFormat> format;
    };
    // The nullopt rows mark the edges. In `.wav` the only dot leads the name, so there is no
    // extension; `dir.wav/` ends in a slash and has no final name; and the byte 0xFF in `x.\xff`
    // must compare as a plain mismatch rather than upset the case folding.
    for (const Case& c :
         {Case{"Guide.WAV", ReferenceFormat::Wav}, Case{"take.Flac", ReferenceFormat::Flac},
          Case{"/a/b.c/x.tar.wav", ReferenceFormat::Wav}, Case{"take.mp3", std::nullopt},
          Case{"song", std::nullopt}, Case{".wav", std::nullopt}, Case{"dir.wav/", std::nullopt},
          Case{"..", std::nullopt}, Case{"x.\xff", std::nullopt}, Case{"x.wav.bak", std::nullopt}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(reference_format(c.path), c.format);
    }
}

TEST(ReferenceSettingsText, WritesOneLineAndReadsLeniently) {
    ReferenceSettings settings;
    // The quotes inside the path force the writer to escape them, so the round trip below also
    // covers unescaping. The gain of 0.5 is exact in binary, which lets both its text and the
    // value read back be compared for equality.
    settings.source_path = "/music/guide \"1\".wav";
    settings.offset_frames = -480;
    settings.gain = 0.5f;
    auto text = write_reference_settings(settings);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              "(source_path:\"/music/guide \\\"1\\\".wav\",offset_frames:-480,gain:0.5,pan:0.0,mute:false)");
    auto back = read_reference_settings(*text);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, settings);

    // Missing fields take their defaults, unknown ones are skipped, the type
    // name may stand before the parentheses.
    auto partial =
        read_reference_settings("ReferenceSettings(mute: true, colour: [1, 2], source_path: \"a.wav\")");
    ASSERT_TRUE(partial.has_value()) << partial.error().text();
    EXPECT_EQ(partial->gain, 1.0f);
    EXPECT_EQ(partial->pan, 0.0f);
    EXPECT_TRUE(partial->mute);
    EXPECT_EQ(partial->source_path, "a.wav");

    // Leniency stops here: a repeated field is an error rather than the last one winning, and a
    // record name other than `ReferenceSettings` is refused even when its fields are known.
    EXPECT_FALSE(read_reference_settings("(gain: 1.0, gain: 2.0)").has_value());
    EXPECT_FALSE(read_reference_settings("OtherRecord(gain: 1.0)").has_value());
}

// Gives each test an empty project in its own scratch directory. The project is a real file, not
// an in-memory one, so that the tests can also query it from outside the store through `sqlite3`.
class ReferenceImport : public store_test::ScratchTest {
protected:
    void SetUp() override {
        // The base set-up has to come first because the project path is built from `dir_`.
        ScratchTest::SetUp();
        auto opened = ProjectStore::open(dir_ / "song.velmora");
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        store_.emplace(std::move(*opened));
    }
    void TearDown() override {
        // The store is destroyed before the base class tears down, so the project is no longer
        // open when the scratch directory is dealt with.
        store_.reset();
        ScratchTest::TearDown();
    }
    std::string settings_for(const std::filesystem::path& path) {
        ReferenceSettings settings;
        settings.source_path = path.string();
        return write_reference_settings(settings).value_or("");
    }

    // Optional because the store can only be opened in SetUp, after the fixture has been
    // constructed, and must be closed early in TearDown.
    std::optional<ProjectStore> store_;
};

TEST_F(ReferenceImport, WavAndFlacFilesBecomeTheTracksOneReferenceRow) {
    // A stereo 44.1 kHz WAV and a mono 22.05 kHz FLAC, both made by sox.
    const auto wav = dir_ / "Guide.WAV";
    const auto flac = dir_ / "take.Flac";
    // `-D` turns off sox's dithering, so no random noise enters the samples. The 24-bit depth is
    // deliberately finer than the 16 bits that the project keeps, which gives the import something
    // to quantise.
    const auto made_wav = run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "24", wav.string(), "synth",
                               "0.5", "sine", "440", "gain", "-6"});
    ASSERT_EQ(made_wav.status, 0) << made_wav.err;
    const auto made_flac = run({"sox", "-D", "-n", "-r", "22050", "-c", "1", "-b", "16", flac.string(),
                                "synth", "0.25", "sine", "220"});
    ASSERT_EQ(made_flac.status, 0) << made_flac.err;

    auto first = store_->import_reference("voice-3", wav, settings_for(wav));
    ASSERT_TRUE(first.has_value()) << first.error().message();
    auto row = store_->audio(*first);
    ASSERT_TRUE(row.has_value()) << row.error().message();
    EXPECT_EQ(row->role, AudioRole::Reference);
    EXPECT_EQ(row->track_id, "voice-3");
    EXPECT_EQ(row->sample_rate, 44100u);
    EXPECT_EQ(row->channels, 2);
    // Frames count sample instants, not single samples: 0.5 s at 44100 Hz is 22050, although two
    // channels make 44100 samples.
    EXPECT_EQ(row->frames, 22050u);
    auto settings = read_reference_settings(row->metadata_ron);
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->source_path, wav.string());
    // The stored audio is the file's, quantised to 16 bits.
    auto original = decode_wav(wav);
    ASSERT_TRUE(original.has_value());
    // Checking every 97th sample keeps the loop short. As 97 is odd, the indexes alternate between
    // even and odd (0, 97, 194), so interleaved stereo has both of its channels looked at. The
    // tolerance is one step of a 16-bit sample.
    for (std::size_t i = 0; i < row->samples.size(); i += 97) {
        EXPECT_NEAR(row->samples[i], original->samples[i], 1.0 / 32767) << i;
    }

    // The same file and settings give the same id.
    auto same = store_->import_reference("voice-3", wav, settings_for(wav));
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, *first);

    // A FLAC import replaces the track's reference row.
    auto second = store_->import_reference("voice-3", flac, settings_for(flac));
    ASSERT_TRUE(second.has_value()) << second.error().message();
    // With a count of 1 the two MAX values are simply those of the remaining row: 22050 Hz and one
    // channel. Had the stereo WAV row survived, the count would be 2 and the maxima 44100 and 2.
    EXPECT_EQ(
        sqlite3(dir_ / "song.velmora", "SELECT COUNT(*), MAX(sample_rate), MAX(channels) FROM audio_track")
            .out,
        "1|22050|1\n");
    auto flac_row = store_->audio(*second);
    ASSERT_TRUE(flac_row.has_value());
    EXPECT_EQ(flac_row->frames, 5512u); // sox rounds 0.25 s at 22050 Hz down
}

TEST_F(ReferenceImport, RefusedFilesLeaveTheProjectUnchanged) {
    // A reference row that must survive every failure below.
    const auto keep = dir_ / "keep.wav";
    ASSERT_TRUE(write_pcm_wav(keep, std::vector<float>(100, 0.5f), 1).has_value());
    // The record `()` serves as a marker. The failing imports below use the same track but pass
    // `(new)`, so a row replaced by mistake would show in the final query.
    ASSERT_TRUE(store_->import_reference("voice-1", keep, "()").has_value());

    const auto three = dir_ / "three.wav";
    const auto made = run({"sox", "-D", "-n", "-r", "44100", "-c", "3", "-b", "16", three.string(), "synth",
                           "0.1", "sine", "440"});
    ASSERT_EQ(made.status, 0) << made.err;
    // A complete 48-byte WAV built by hand: format 3 (IEEE float), one channel, 48000 Hz, 32 bits,
    // and a 4-byte data chunk holding 0x7FC00000, a quiet NaN. The header is valid, so the refusal
    // must come from looking at the sample itself.
    std::string nan_wav =
        "RIFF" + std::string("\x28\x00\x00\x00", 4) + "WAVEfmt " + std::string("\x10\x00\x00\x00", 4) +
        std::string("\x03\x00\x01\x00\x80\xbb\x00\x00\x00\xee\x02\x00\x04\x00\x20\x00", 16) + "data" +
        std::string("\x04\x00\x00\x00\x00\x00\xc0\x7f", 8);
    write_file(dir_ / "nan.wav", nan_wav);
    // The correct `fLaC` marker gets the file past a check of its first four bytes; what follows
    // is not FLAC metadata.
    write_file(dir_ / "bad.flac", "fLaC but not really");

    struct Case {
        std::filesystem::path path;
        StoreError::Kind kind;
        std::string message; // a prefix
    };
    // The first three paths are not created, yet the expected error concerns the format and not a
    // missing file, so the name is judged before anything is opened. A file that is missing is
    // reported differently by type: `missing.wav` is Invalid through the WAV decoder,
    // `missing.flac` is Io.
    const std::vector<Case> cases = {
        {dir_ / "take.mp3", StoreError::Kind::Invalid,
         "invalid project data: reference `" + (dir_ / "take.mp3").string() + "` must be WAV or FLAC"},
        {dir_ / "song", StoreError::Kind::Invalid, "invalid project data: reference `"},
        {dir_ / ".wav", StoreError::Kind::Invalid, "invalid project data: reference `"},
        {three, StoreError::Kind::Invalid,
         "invalid project data: unsupported audio format 44100 Hz, 3 channels"},
        {dir_ / "nan.wav", StoreError::Kind::Invalid,
         "invalid project data: audio contains non-finite sample"},
        {dir_ / "missing.wav", StoreError::Kind::Invalid,
         "invalid project data: WAV decode: No such file or directory (os error 2)"},
        {dir_ / "missing.flac", StoreError::Kind::Io,
         "project I/O error: No such file or directory (os error 2)"},
        {dir_ / "bad.flac", StoreError::Kind::Invalid, "invalid project data: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto imported = store_->import_reference("voice-1", c.path, "(new)");
        ASSERT_FALSE(imported.has_value());
        EXPECT_EQ(imported.error().kind, c.kind);
        EXPECT_TRUE(imported.error().message().starts_with(c.message)) << imported.error().message();
    }
    EXPECT_EQ(sqlite3(dir_ / "song.velmora", "SELECT COUNT(*), MAX(metadata_ron) FROM audio_track").out,
              "1|()\n");
}

// Files no honest reference is: a named pipe fed without end, a link to an
// endless device, a sparse FLAC of 3 GiB, a WAV whose data chunk claims 4 GiB
// of 8-bit samples, a FLAC whose STREAMINFO claims more than an hour. Each is
// refused before its bytes are read or its samples held.
TEST_F(ReferenceImport, FilesNoReferenceIsAreRefusedBeforeTheyAreRead) {
    // A WAV header claiming all a WAV file can hold, 0xFFFFFFD4 bytes of
    // 8-bit mono at 48 kHz.
    const std::string claim_4gb =
        "RIFF" + std::string("\xf8\xff\xff\xff", 4) + "WAVEfmt " + std::string("\x10\x00\x00\x00", 4) +
        std::string("\x01\x00\x01\x00\x80\xbb\x00\x00\x80\xbb\x00\x00\x01\x00\x08\x00", 16) + "data" +
        std::string("\xd4\xff\xff\xff", 4);
    // Captured by reference in the feeder's callback, so it is declared before the feeder and
    // thereby outlives it.
    bool header_sent = false;
    test_support::PipeFeeder wav_pipe(
        dir_ / "pipe.wav",
        [&] {
            // The first call hands out the 44-byte header and later calls hand out 1 MiB of 0x80,
            // the midpoint of unsigned 8-bit audio. A reader thus sees a plausible WAV for as long
            // as it keeps reading.
            const std::string block = header_sent ? std::string(1 << 20, '\x80') : claim_4gb;
            header_sent = true;
            return block;
        },
        std::uint64_t{5} << 30);
    test_support::PipeFeeder flac_pipe(
        dir_ / "pipe.flac", [] { return std::string(1 << 20, '\0'); }, std::uint64_t{5} << 30);
    std::filesystem::create_symlink("/dev/zero", dir_ / "zero.flac");
    test_support::make_sparse_file(dir_ / "huge.flac", std::uint64_t{3} << 30);
    write_file(dir_ / "long.wav", claim_4gb);
    // Extending the file to 44 + 4294967252 bytes, exactly 4 GiB, makes its length agree with the
    // header. The refusal must then come from the frame count, not from a truncated chunk. At one
    // byte per frame, the count equals the chunk's size.
    std::filesystem::resize_file(dir_ / "long.wav", std::uint64_t{0xFFFFFFD4} + claim_4gb.size());
    const auto made = run({"sox", "-D", "-n", "-r", "48000", "-c", "1", "-b", "16",
                           (dir_ / "claim.flac").string(), "synth", "0.1", "sine", "440"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string claim = test_support::read_file(dir_ / "claim.flac");
    // STREAMINFO's total sample count (bytes 21..25, low 36 bits): 172800001.
    const std::uint64_t total = kMaxAudioFrames + 1;
    // Byte 21 is shared: its high four bits belong to the bits-per-sample field and are kept, and
    // its low four bits are the top of the 36-bit count. For 172800001 (0x0A4CB801) those are 0,
    // and the loop stores 0A 4C B8 01 in bytes 22 to 25, one frame past the limit.
    claim[21] = static_cast<char>((claim[21] & 0xF0) | ((total >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) {
        claim[22 + i] = static_cast<char>(total >> (24 - 8 * i));
    }
    write_file(dir_ / "claim.flac", claim);

    struct Case {
        std::filesystem::path path;
        StoreError::Kind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {dir_ / "pipe.wav", StoreError::Kind::Invalid,
         "invalid project data: WAV decode: file is not a regular file but a named pipe"},
        {dir_ / "pipe.flac", StoreError::Kind::Io,
         "project I/O error: file is not a regular file but a named pipe"},
        {dir_ / "zero.flac", StoreError::Kind::Io,
         "project I/O error: file is not a regular file but a character device"},
        {dir_ / "huge.flac", StoreError::Kind::Io,
         "project I/O error: file is 3221225472 bytes, over the 1610612736-byte limit for a FLAC reference"},
        {dir_ / "long.wav", StoreError::Kind::Invalid,
         "invalid project data: WAV decode: the data chunk holds 4294967252 frames, more than the "
         "172800000 of an hour at 48 kHz"},
        {dir_ / "claim.flac", StoreError::Kind::Invalid,
         "invalid project data: FLAC stream holds more than 172800000 frames, an hour at 48 kHz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto imported = store_->import_reference("voice-1", c.path, "()");
        ASSERT_FALSE(imported.has_value());
        EXPECT_EQ(imported.error().kind, c.kind);
        // Whole messages are compared here, not prefixes, so the sizes and limits they quote are
        // checked too.
        EXPECT_EQ(imported.error().message(), c.message);
    }
    // Refusal alone would not show that reading stopped early. These bounds do: each pipe may have
    // passed less than 1 GiB of the 5 GiB given to its feeder.
    EXPECT_LT(wav_pipe.bytes_written(), std::uint64_t{1} << 30);
    EXPECT_LT(flac_pipe.bytes_written(), std::uint64_t{1} << 30);
    EXPECT_EQ(sqlite3(dir_ / "song.velmora", "SELECT COUNT(*) FROM audio_track").out, "0\n");
}

} // namespace
} // namespace project_store
