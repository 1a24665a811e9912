// Label text written by a tool of its own: Open JTalk's HTS full-context
// labels use the same quinphone shape ("p1^p2-p3+p4=p5/A:..."), though their
// "/E:" group holds no note name. Each line must read with the right central
// phoneme once a note is put in, and fail with the label reader's own message
// where the fields differ.
#include "engine/score/label_text.h"
#include "engine/score/phone_set.h"

#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kOpenJTalk = "/usr/bin/open_jtalk";
const fs::path kDictionary = "/var/lib/mecab/dic/open-jtalk/naist-jdic";
// Open JTalk needs some HTS voice to run at all; the labels do not depend on
// it. Debian's English HTS voice serves once its context format is renamed.
const fs::path kVoice =
    "/usr/share/festival/voices/us/cmu_us_slt_arctic_hts/hts/cmu_us_slt_arctic_hts.htsvoice";

using test_support::read_file;
using test_support::write_file;

// The label lines Open JTalk computes for a Japanese text, from its trace.
std::vector<std::string> open_jtalk_labels(const fs::path& dir, const std::string& text) {
    std::string voice = read_file(kVoice);
    const std::string from = "FULLCONTEXT_FORMAT:HTS_TTS_ENG";
    const std::size_t at = voice.find(from);
    if (at == std::string::npos) {
        return {};
    }
    voice.replace(at, from.size(), "FULLCONTEXT_FORMAT:HTS_TTS_JPN"); // same length: offsets stay
    write_file(dir / "voice.htsvoice", voice);
    write_file(dir / "input.txt", text + "\n");
    const auto ran = test_support::run(
        {kOpenJTalk.string(), "-x", kDictionary.string(), "-m", (dir / "voice.htsvoice").string(), "-ot",
         (dir / "trace.txt").string(), "-ow", (dir / "out.wav").string(), (dir / "input.txt").string()});
    if (ran.status != 0) {
        ADD_FAILURE() << "open_jtalk failed: " << ran.err;
        return {};
    }
    std::istringstream trace(read_file(dir / "trace.txt"));
    std::vector<std::string> lines;
    std::string line;
    bool inside = false;
    while (std::getline(trace, line)) {
        if (line == "[Output label]") {
            inside = true;
        } else if (inside && line.empty()) {
            break;
        } else if (inside) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The centre of the quinphone "p1^p2-p3+p4=p5", read independently of the
// label reader: the text between the first "-" after the first "^" and the
// next "+", on a line "start end context".
std::string quinphone_centre(const std::string& line) {
    const std::size_t caret = line.find('^');
    const std::size_t dash = caret == std::string::npos ? caret : line.find('-', caret);
    const std::size_t plus = dash == std::string::npos ? dash : line.find('+', dash);
    return plus == std::string::npos ? std::string() : line.substr(dash + 1, plus - dash - 1);
}

// The line with a note name put in front of each "/E:" group's fields.
std::string with_note(std::string line, std::string_view note) {
    const std::string insert = std::string(note) + "]";
    for (std::size_t at = line.find("/E:"); at != std::string::npos;
         at = line.find("/E:", at + 3 + insert.size())) {
        line.insert(at + 3, insert);
    }
    return line;
}

} // namespace

TEST(OpenJTalkLabels, CentralPhonemesMatchTheQuinphones) {
    // The set-up script installs all three.
    for (const fs::path& needed : {kOpenJTalk, kDictionary, kVoice}) {
        ASSERT_TRUE(fs::exists(needed)) << needed << " is missing: run scripts/setup.sh";
    }
    test_support::TempDir dir("open-jtalk-labels");
    const std::vector<std::string> lines = open_jtalk_labels(
        dir.path(), "\xe3\x81\x8d\xe3\x82\x87\xe3\x81\x86\xe3\x81\xaf\xe3\x80\x81\xe3\x81\x84"
                    "\xe3\x81\x84\xe3\x81\xa6\xe3\x82\x93\xe3\x81\x8d\xe3\x81\xa7\xe3\x81\x99"
                    "\xe3\x81\xad\xe3\x80\x82"); // "kyou wa, ii tenki desu ne."
    ASSERT_GE(lines.size(), 15u);

    // As written, the "/E:" group holds accent fields ("xx_xx!..."), not a note.
    auto raw = engine::score::read_label_text(lines.front(), "jtalk.lab");
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error().message(), "invalid label at jtalk.lab:1: E note field is missing");

    std::size_t read = 0;
    std::size_t refused = 0;
    std::string whole_file;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = with_note(lines[i], "C4");
        whole_file += line + "\n";
        const std::string centre = quinphone_centre(line);
        ASSERT_FALSE(centre.empty()) << line;
        auto labels = engine::score::read_label_text(line, "jtalk.lab");
        if (engine::score::phone_set_index(centre)) {
            ASSERT_TRUE(labels) << labels.error().message();
            ASSERT_EQ(labels->size(), 1u);
            EXPECT_EQ(engine::score::PHONE_SET[labels->front().phoneme], centre) << line;
            EXPECT_EQ(labels->front().note, engine::score::Note::midi(60));
            ++read;
        } else {
            // Devoiced vowels ("U", "I") are not engine phonemes.
            ASSERT_FALSE(labels) << line;
            EXPECT_EQ(labels.error().message(),
                      fmt::format("unsupported phoneme \"{}\" at jtalk.lab:1", centre));
            ++refused;
        }
    }
    EXPECT_GE(read, 14u);
    EXPECT_GE(refused, 1u); // "desu" has a devoiced "U"

    // The file as a whole stops at its first refused line, counted physically.
    std::size_t first_refused = 0;
    while (engine::score::phone_set_index(quinphone_centre(lines[first_refused]))) {
        ++first_refused;
    }
    auto file = engine::score::read_label_text(whole_file, "jtalk.lab");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message(), fmt::format("unsupported phoneme \"{}\" at jtalk.lab:{}",
                                                  quinphone_centre(lines[first_refused]), first_refused + 1));

    // Without the refused lines, the whole file reads, times included.
    std::string accepted;
    for (const std::string& line : lines) {
        if (engine::score::phone_set_index(quinphone_centre(line))) {
            accepted += with_note(line, "A4") + "\n";
        }
    }
    auto labels = engine::score::read_label_text(accepted, "jtalk.lab");
    ASSERT_TRUE(labels) << labels.error().message();
    EXPECT_EQ(labels->size(), read);
    EXPECT_EQ(labels->front().start, 0);
    EXPECT_EQ(engine::score::PHONE_SET[labels->front().phoneme], "sil");
    EXPECT_EQ(engine::score::PHONE_SET[labels->back().phoneme], "sil");
    EXPECT_EQ(labels->front().note_hz(40, 80), 440.0f);
    // Timing-label text of them reads back row for row.
    auto rows = engine::score::read_timing_label_text(*engine::score::timing_lab_bytes(*labels));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), labels->size());
    for (std::size_t i = 0; i < rows->size(); ++i) {
        EXPECT_EQ((*rows)[i].start, (*labels)[i].start);
        EXPECT_EQ((*rows)[i].end, (*labels)[i].end);
    }
}
