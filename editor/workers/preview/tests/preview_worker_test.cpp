#include "editor/workers/preview/preview_worker.h"

#include "editor/project/tests/project_world.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace editor::workers {
namespace {

using Document = std::shared_ptr<const score::ScoreDocument>;

Document song(int voices) {
    return std::make_shared<const score::ScoreDocument>(project::test::song(voices));
}

// A document whose first voice names a language package that is not there.
Document unplannable() {
    score::ScoreDocument document = project::test::song(1);
    document.casts[0].language_plugin_id = "lang.vi.absent";
    return std::make_shared<const score::ScoreDocument>(std::move(document));
}

// Counts the repaints asked of it; `also` runs on the worker's thread first.
struct Repaints {
    std::atomic<int> count{0};
    std::function<void()> also;
    RepaintHandle handle() {
        return std::make_shared<const GuiContext>(GuiContext{[this] {
            if (also) {
                also();
            }
            ++count;
        }});
    }
};

PreviewResult next_answer(PreviewWorker& worker) {
    auto result = worker.results.recv_timeout(std::chrono::seconds(60));
    EXPECT_TRUE(result.has_value()) << "no answer";
    return result ? std::move(*result) : PreviewResult{};
}

// Waits until `pointer` is held by the caller alone: the thread that shared
// it has let it go.
template <class T> bool released(const std::shared_ptr<T>& pointer) {
    for (int i = 0; i < 2000 && pointer.use_count() > 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pointer.use_count() == 1;
}

TEST(PreviewWorker, JobsSentWhileItWorksAreAnsweredByTheNewestAlone) {
    project::test::ProjectWorld world;
    PreviewWorker worker = PreviewWorker::spawn();
    const auto settings = project::VocalRenderSettings::cpu(1);
    // While the first job's answer is out and the worker has not yet gone
    // back to wait, three more jobs arrive, each for a new document.
    Repaints first, second, third, fourth;
    const Document later[] = {song(1), song(1), song(1)};
    base::Sender<PreviewJob> jobs = worker.jobs;
    first.also = [&] {
        (void)jobs.send(PreviewJob{settings, later[0], 2, second.handle(), 0});
        (void)jobs.send(PreviewJob{settings, later[1], 3, third.handle(), 0});
        (void)jobs.send(PreviewJob{settings, later[2], 4, fourth.handle(), 0});
    };
    worker.send(song(1), 0, settings, first.handle());
    const PreviewResult one = next_answer(worker);
    EXPECT_EQ(one.generation, 1u);
    EXPECT_TRUE(one.messages.empty());
    ASSERT_TRUE(one.source);
    EXPECT_EQ(one.source->track_id, "voice-1");

    const PreviewResult four = next_answer(worker);
    EXPECT_EQ(four.generation, 4u);
    ASSERT_TRUE(four.source);
    EXPECT_NE(four.source, one.source);
    // Answers come in order: had the second or third been answered, the
    // next answer would not be the fifth.
    worker.generation = 4;
    worker.send(later[2], 0, settings, nullptr);
    EXPECT_EQ(next_answer(worker).generation, 5u);
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(second.count, 0);
    EXPECT_EQ(third.count, 0);
    EXPECT_EQ(fourth.count, 1);
    // The coalesced jobs were released with their documents.
    EXPECT_TRUE(released(later[0]));
    EXPECT_TRUE(released(later[1]));
}

TEST(PreviewWorker, TheSameDocumentObjectAndChannelAreAnsweredFromMemoryAndAFailureKeepsIt) {
    project::test::ProjectWorld world;
    PreviewWorker worker = PreviewWorker::spawn();
    const Document document = song(2);
    worker.send(document, 0, project::VocalRenderSettings::cpu(1), nullptr);
    const PreviewResult first = next_answer(worker);
    ASSERT_TRUE(first.source);
    ASSERT_TRUE(first.phone_events);
    EXPECT_FALSE(first.phone_events->empty());
    // The answer shares the source's own list.
    EXPECT_EQ(first.phone_events, first.source->phone_events);

    // The same object, other settings: the remembered source, new generation.
    project::VocalRenderSettings other = project::VocalRenderSettings::cpu(3);
    other.pitch_provider = "cuda";
    worker.send(document, 0, other, nullptr);
    const PreviewResult again = next_answer(worker);
    EXPECT_EQ(again.generation, 2u);
    EXPECT_EQ(again.source, first.source);
    EXPECT_EQ(again.phone_events, first.phone_events);
    EXPECT_TRUE(again.messages.empty());

    // An equal copy and another channel are compiled again.
    const Document copy = std::make_shared<const score::ScoreDocument>(*document);
    worker.send(copy, 0, project::VocalRenderSettings::cpu(1), nullptr);
    const PreviewResult copied = next_answer(worker);
    ASSERT_TRUE(copied.source);
    EXPECT_NE(copied.source, first.source);
    EXPECT_EQ(copied.source->track_id, "voice-1");
    EXPECT_EQ(*copied.phone_events, *first.phone_events);
    worker.send(copy, 1, project::VocalRenderSettings::cpu(1), nullptr);
    const PreviewResult channel = next_answer(worker);
    ASSERT_TRUE(channel.source);
    EXPECT_EQ(channel.source->track_id, "voice-2");

    // A failure answers its message and leaves the last success remembered.
    worker.send(unplannable(), 0, project::VocalRenderSettings::cpu(1), nullptr);
    const PreviewResult failed = next_answer(worker);
    EXPECT_EQ(failed.generation, 5u);
    EXPECT_EQ(failed.messages,
              std::vector<std::string>{
                  "Language plan: language planning error: language module missing: lang.vi.absent"});
    EXPECT_FALSE(failed.source);
    ASSERT_TRUE(failed.phone_events);
    EXPECT_TRUE(failed.phone_events->empty());
    worker.send(copy, 1, project::VocalRenderSettings::cpu(1), nullptr);
    const PreviewResult kept = next_answer(worker);
    EXPECT_EQ(kept.generation, 6u);
    EXPECT_EQ(kept.source, channel.source);
}

TEST(PreviewWorker, OnlyAnAnswerToTheNewestRequestIsTaken) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> waiting; // generations of the waiting answers
        std::optional<std::uint64_t> taken;
    };
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"the newest", {3}, 3},
        {"an older one alone", {2}, std::nullopt},
        {"older ones, then the newest", {1, 2, 3}, 3},
        {"the newest, then an older one", {3, 2}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [job_sender, job_receiver] = base::make_channel<PreviewJob>();
        auto [result_sender, result_receiver] = base::make_channel<PreviewResult>();
        PreviewWorker worker{std::move(job_sender), std::move(result_receiver), 0};
        for (int i = 0; i < 3; ++i) {
            worker.send(nullptr, 0, project::VocalRenderSettings::cpu(1), nullptr);
        }
        EXPECT_EQ(worker.generation, 3u);
        EXPECT_EQ(job_receiver.try_recv()->generation, 1u);
        for (const std::uint64_t generation : c.waiting) {
            ASSERT_TRUE(result_sender.send(PreviewResult{{}, nullptr, generation, nullptr}));
        }
        const std::optional<PreviewResult> taken = worker.take_newest_answer();
        EXPECT_EQ(taken ? std::optional(taken->generation) : std::nullopt, c.taken);
        EXPECT_FALSE(worker.results.try_recv().has_value()); // all were taken
    }
}

TEST(PreviewWorker, DroppingTheWorkerWaitsForItsThreadToEnd) {
    project::test::ProjectWorld world;
    const Document document = song(1);
    Repaints repaints;
    RepaintHandle handle = repaints.handle();
    {
        PreviewWorker worker = PreviewWorker::spawn();
        worker.send(document, 0, project::VocalRenderSettings::cpu(1), handle);
    }
    // The thread has ended by now: it let go of the job (run or not), its
    // remembered success and its ends, and asks for no repaint any more.
    EXPECT_EQ(document.use_count(), 1);
    EXPECT_EQ(handle.use_count(), 1);
    const int repainted = repaints.count;
    EXPECT_LE(repainted, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(repaints.count, repainted);
}

} // namespace
} // namespace editor::workers
