// The bake while the engine child is killed at random moments: every bake
// completes through restart and resend or fails with an engine error, the
// workspace stays a sound SQLite file, the lane's slot stays usable, and no
// child is left unreaped.
#include "editor/workers/jobs/stem_bake.h"

#include "editor/workers/jobs/tests/stem_bake_fixture.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>
#include <unistd.h>

namespace editor::workers {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::vector<float>> samples_of(const IoResult& result) {
    std::vector<std::vector<float>> out;
    if (const auto* stems = std::get_if<result::BakeStems>(&result)) {
        for (const result::StemEntry& stem : stems->stems) {
            out.push_back(*stem.samples);
        }
    }
    return out;
}

TEST(StemBakeCrash, BakesSurviveAnEngineKilledAtRandomMoments) {
    testing::StemBakeWorld world(4);
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    // An undisturbed bake: the stems every later bake must give, and the
    // time the kills are spread over.
    const auto started = Clock::now();
    const IoResult undisturbed = stage_and_render_stems(world.bake(), true, world.job.context);
    const auto duration = Clock::now() - started;
    ASSERT_EQ(failure_message(undisturbed), nullptr) << *failure_message(undisturbed);
    const std::vector<std::vector<float>> expected = samples_of(undisturbed);
    ASSERT_EQ(expected.size(), 4u);

    std::mt19937 random(20261214);
    std::uniform_int_distribution<long> delay_us(
        0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
    int completed = 0;
    int restarted = 0; // bakes whose child was replaced on the way
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Edits between rounds give the engine work: a new seed every few rounds.
        if (round % 4 == 0) {
            world.score.casts[0].pitch_seed = static_cast<std::uint32_t>(round + 1);
        }
        ASSERT_TRUE(world.job.slot.child);
        const pid_t victim = world.job.slot.child->pid();
        const auto delay = std::chrono::microseconds(delay_us(random));
        std::thread killer([victim, delay] {
            std::this_thread::sleep_for(delay);
            ::kill(victim, SIGKILL);
        });
        const IoResult result = stage_and_render_stems(world.bake(), true, world.job.context);
        killer.join();
        restarted += world.job.slot.child && world.job.slot.child->pid() != victim;
        if (const auto* failed = std::get_if<result::Failed>(&result)) {
            EXPECT_NE(failed->message.find("engine"), std::string::npos) << failed->message;
        } else if (const auto* engine_failed = std::get_if<result::EngineFailed>(&result)) {
            ADD_FAILURE() << "the engine refused a request: " << engine_failed->message;
        } else {
            ASSERT_TRUE(std::holds_alternative<result::BakeStems>(result)) << result.index();
            ++completed;
        }
        const auto check = test_support::run({"sqlite3", world.workspace.string(), "PRAGMA integrity_check"});
        EXPECT_EQ(check.out, "ok\n") << check.err;
        (void)world.job.drain();
    }
    EXPECT_GT(completed, 0);
    EXPECT_GT(restarted, 0);

    // The lane's slot still works: the seed of the undisturbed bake again
    // gives its stems.
    world.score.casts[0].pitch_seed = project::test::song(4).casts[0].pitch_seed;
    const IoResult after = stage_and_render_stems(world.bake(), true, world.job.context);
    ASSERT_EQ(failure_message(after), nullptr) << *failure_message(after);
    EXPECT_EQ(samples_of(after), expected);

    world.job.slot.child.reset();
    const auto children =
        test_support::run({"ps", "--ppid", std::to_string(::getpid()), "-o", "stat=,pid=,comm="});
    EXPECT_EQ(children.out.find('Z'), std::string::npos) << children.out;
}

} // namespace
} // namespace editor::workers
