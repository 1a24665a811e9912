// The bake while the engine child is killed at random moments: every bake
// completes, and one whose kill met one of its requests (cut short, or
// written to the dead child) completes through the restarted child and the
// resent request; rounds with the same seed give the same stems, the
// workspace stays a sound SQLite file, the lane's slot stays usable, and no
// child is left unreaped.
#include "editor/workers/jobs/stem_bake.h"

#include "editor/engine_client/engine_child.h"
#include "editor/workers/jobs/tests/stem_bake_fixture.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <sys/syscall.h>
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

// The editor's own lines about one bake's conversation with its child:
// "send request-N rev=R KIND" and "recv request-N KIND".
struct Conversation {
    std::map<std::uint64_t, std::string> sent; // request number -> request kind as sent
    std::set<std::uint64_t> completed;
    std::set<std::uint64_t> failed;

    void read(const diagnostics::ParsedLogLine& line) {
        if (line.target != engine_client::kIpcLogTarget) {
            return;
        }
        const bool send = line.text.starts_with("send request-");
        if (!send && !line.text.starts_with("recv request-")) {
            return;
        }
        const std::string_view rest = std::string_view(line.text).substr(13);
        const std::size_t space = rest.find(' ');
        const std::uint64_t n = std::stoull(std::string(rest.substr(0, space)));
        const std::string_view kind = rest.substr(space + 1);
        if (send) {
            sent[n] = std::string(kind.substr(kind.find(' ') + 1)); // after "rev=R"
        } else if (kind.starts_with("Completed")) {
            completed.insert(n);
        } else if (kind.starts_with("Failed")) {
            failed.insert(n);
        }
    }

    // Handshakes within a bake: the child was replaced after a request met
    // a dead one (the slot's child is otherwise kept from bake to bake).
    std::vector<std::uint64_t> restarts() const {
        std::vector<std::uint64_t> out;
        for (const auto& [n, kind] : sent) {
            if (kind.starts_with("Handshake")) {
                out.push_back(n);
            }
        }
        return out;
    }

    // Whether the request a restart replaced the child for (numbered just
    // before its handshake) was resent just after it, as the same request,
    // and that resent request completed. The request that met the dead child
    // is unanswered when it was written before the kill, and not in the log
    // at all when it found the child gone (its line waited in the dead
    // child's log channel).
    bool resent_and_completed(std::uint64_t handshake) const {
        const auto met = sent.find(handshake - 1);
        const auto resent = sent.find(handshake + 1);
        if (!completed.contains(handshake) || resent == sent.end() || !completed.contains(resent->first)) {
            return false;
        }
        if (met == sent.end()) {
            return true;
        }
        return !completed.contains(met->first) && !failed.contains(met->first) &&
               met->second == resent->second;
    }

    // Whether the request just before `handshake` was written to the child
    // before the kill, and so cut short.
    bool cut_short(std::uint64_t handshake) const { return sent.contains(handshake - 1); }
};

Conversation conversation_of(const std::vector<IoProgress>& progress, const IoResult& result) {
    Conversation c;
    for (const IoProgress& message : progress) {
        if (message.log) {
            c.read(*message.log);
        }
    }
    if (const auto* stems = std::get_if<result::BakeStems>(&result)) {
        for (const diagnostics::ParsedLogLine& line : stems->engine_log) {
            c.read(line);
        }
    }
    return c;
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
    (void)world.job.drain();

    std::mt19937 random(20261214);
    std::uniform_int_distribution<long> delay_us(
        0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
    std::map<std::uint32_t, std::vector<std::vector<float>>> stems_by_seed;
    int met_rounds = 0; // rounds whose kill met a request of their own bake
    int cut_rounds = 0; // of those, rounds whose request was cut short
    bool previous_met = true;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Edits between rounds give the engine work: a new seed every few rounds.
        if (round % 4 == 0) {
            world.score.casts[0].pitch_seed = static_cast<std::uint32_t>(round + 1);
        }
        ASSERT_TRUE(world.job.slot.child);
        const pid_t victim = world.job.slot.child->pid();
        // By a descriptor of the process, not its number: once the bake has
        // reaped the victim, its number may belong to another process.
        const int victim_fd = static_cast<int>(::syscall(SYS_pidfd_open, victim, 0));
        ASSERT_GE(victim_fd, 0);
        const auto delay = std::chrono::microseconds(delay_us(random));
        std::thread killer([victim_fd, delay] {
            std::this_thread::sleep_for(delay);
            (void)::syscall(SYS_pidfd_send_signal, victim_fd, SIGKILL, nullptr, 0);
        });
        const IoResult result = stage_and_render_stems(world.bake(), true, world.job.context);
        killer.join();
        ::close(victim_fd);
        const Conversation conversation = conversation_of(world.job.drain(), result);

        // One kill a round, and every request is resent once after its
        // child died: every bake completes.
        ASSERT_TRUE(std::holds_alternative<result::BakeStems>(result))
            << (failure_message(result) ? *failure_message(result) : std::to_string(result.index()));
        const std::vector<std::uint64_t> restarts = conversation.restarts();
        ASSERT_LE(restarts.size(), 1u);
        const bool met = !restarts.empty();
        // A kill that found the child idle after its bake is met by the next
        // round's first request.
        EXPECT_TRUE(met || previous_met);
        previous_met = met;
        if (met) {
            ++met_rounds;
            cut_rounds += conversation.cut_short(restarts.front()) ? 1 : 0;
            EXPECT_NE(world.job.slot.child->pid(), victim);
            EXPECT_TRUE(conversation.resent_and_completed(restarts.front()))
                << "handshake request-" << restarts.front();
        } else {
            EXPECT_EQ(world.job.slot.child->pid(), victim);
        }
        auto [known, fresh] = stems_by_seed.try_emplace(world.score.casts[0].pitch_seed, samples_of(result));
        EXPECT_TRUE(fresh || samples_of(result) == known->second);

        const auto check = test_support::run({"sqlite3", world.workspace.string(), "PRAGMA integrity_check"});
        EXPECT_EQ(check.out, "ok\n") << check.err;
    }
    EXPECT_GE(met_rounds, 10); // no two rounds in a row without one
    RecordProperty("rounds_met", met_rounds);
    RecordProperty("rounds_cut_short", cut_rounds);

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
