// Hanging the acoustic preview on a timing track: filled from a generated
// two-note definition, left alone without authored input, and left alone
// with one standard-error line when the preview fails.
#include "editor/render_data/private_acoustic.h"
#include "engine/onnx/tests/kit.h"

#include <gtest/gtest.h>

namespace editor::render_data {
namespace {

// Five rows in 100 ns units, each starting where the one before ends: 1000000 is 0.1 s and the
// last end, 26000000, is 2.6 s.
constexpr const char* kTiming = "0 1000000\n1000000 13000000\n13000000 14500000\n14500000 23000000\n"
                                "23000000 26000000\n";

class AttachPrivateAcoustic : public ::testing::Test {
protected:
    project_store::VocalTrackDefinition definition =
        engine::onnx::kit::generated_definition(2, "voice-1", "voice");
    // ASSERT_TRUE needs a function returning void, so a failed read is recorded with EXPECT_TRUE
    // and an empty track goes back.
    EngineTimingTrack track() {
        auto read = EngineTimingTrack::from_lab(kTiming, *definition.engine_score);
        EXPECT_TRUE(read) << read.error();
        return read ? std::move(*read) : EngineTimingTrack{};
    }
    // The track attached under `definition`, and what went to standard error.
    std::pair<EngineTimingTrack, std::string> attach(const project_store::VocalTrackDefinition& used,
                                                     std::string_view timing) {
        ::testing::internal::CaptureStderr();
        // The track is read from kTiming and the fixture's definition whatever the arguments, so a
        // case's altered definition or timing reaches only the attachment.
        EngineTimingTrack attached = attach_private_acoustic(track(), used, *definition.engine_score, timing);
        return {std::move(attached), ::testing::internal::GetCapturedStderr()};
    }
};

TEST_F(AttachPrivateAcoustic, FillsTheAcousticPhones) {
    auto [attached, err] = attach(definition, kTiming);
    EXPECT_EQ(err, "");
    ASSERT_EQ(attached.acoustic.size(), 5u);
    const char* sources[] = {"gap-0.0", "note-1.0", "gap-1.0", "note-2.0", "gap-2.0"};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const EnginePhoneTiming& phone = attached.acoustic[i];
        EXPECT_EQ(*phone.source_phone_id, sources[i]);
        // The five source ids are distinct, so each index equals its row and each segment is 0.
        EXPECT_EQ(phone.source_index, i);
        EXPECT_EQ(phone.segment_index, 0u);
        EXPECT_EQ(phone.start, attached.phones[i].start);
        EXPECT_EQ(phone.end, attached.phones[i].end);
        // Rows 1 and 3 are the notes and carry 69; the gaps at 0, 2 and 4 carry no note.
        EXPECT_EQ(phone.note, i % 2 == 1 ? std::optional<std::int64_t>(69) : std::nullopt);
    }
}

TEST_F(AttachPrivateAcoustic, LeavesTheTrackAloneWhenItCannot) {
    // Resetting a copy leaves the fixture's definition whole.
    project_store::VocalTrackDefinition no_authored = definition;
    no_authored.authored_track.reset();
    project_store::VocalTrackDefinition no_plan = definition;
    no_plan.phone_plan.reset();
    // Absent inputs must stay silent, while the last case, with two timing rows against five in
    // the score, must print exactly one line.
    const struct {
        const char* name;
        const project_store::VocalTrackDefinition& used;
        const char* timing;
        const char* err;
    } cases[] = {
        {"no authored track", no_authored, kTiming, ""},
        {"no phone plan", no_plan, kTiming, ""},
        {"a row short", definition, "0 1000000\n1000000 13000000\n",
         "private acoustic ENGINE strip unavailable: invalid timing: timing has 2 rows; structured score has "
         "5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [attached, err] = attach(c.used, c.timing);
        EXPECT_TRUE(attached.acoustic.empty());
        // The engine phones survive each case, the failed preview included.
        EXPECT_EQ(attached.phones.size(), 5u);
        EXPECT_EQ(err, c.err);
    }
}

} // namespace
} // namespace editor::render_data
