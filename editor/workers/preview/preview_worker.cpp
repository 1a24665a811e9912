/*
 * Compiles vocal render sources on a thread of its own, taking jobs from one channel and sending
 * results back on another. The generation counted up in send travels with the job into its result,
 * and take_newest_answer compares it with the current count to drop outdated results. The memo of
 * the last success is a local of the loop, so it needs no lock. Shutdown asks for the stop, then
 * closes the job channel, then joins.
 */
#include "editor/workers/preview/preview_worker.h"

#include "base/thread_stop.h"
#include "editor/diagnostics/panic.h"

#include <fmt/format.h>

#include <system_error>
#include <thread>
#include <utility>

namespace editor::workers {

namespace {

// The last job that compiled: its document object and channel, and what it
// answered.
struct PreviewMemo {
    // Holding the document keeps its address from being reused by a new one, which makes the
    // pointer comparison in answer reliable.
    std::shared_ptr<const score::ScoreDocument> score;
    std::uint8_t channel = 0;
    std::shared_ptr<const project::VocalRenderSource> source;
    project::PhoneEvents phone_events;
    std::vector<std::string> messages;
};

PreviewResult answer(const PreviewJob& job, std::optional<PreviewMemo>& memo) {
    // The document is compared by pointer, so an equal copy is compiled again. Settings are not
    // compared: a hit returns the source built with the earlier ones.
    if (memo && memo->channel == job.channel && memo->score == job.score) {
        return PreviewResult{memo->messages, memo->phone_events, job.generation, memo->source};
    }
    auto built = project::vocal_render_source_with_settings(*job.score, job.channel, job.settings);
    if (!built) {
        return PreviewResult{{fmt::format("Language plan: {}", built.error().text())},
                             std::make_shared<const std::vector<phoneme::PhoneEvent>>(),
                             job.generation,
                             nullptr};
    }
    auto source = std::make_shared<const project::VocalRenderSource>(std::move(*built));
    // Reached only after a success, so a failed compilation leaves the previous memo usable.
    memo = PreviewMemo{job.score, job.channel, source, source->phone_events, {}};
    // Braced initialisers run left to right, so phone_events is read before source is moved from.
    return PreviewResult{{}, source->phone_events, job.generation, std::move(source)};
}

} // namespace

void run_preview_loop(base::Receiver<PreviewJob> jobs, base::Sender<PreviewResult> results) {
    std::optional<PreviewMemo> memo;
    while (std::optional<PreviewJob> job = jobs.recv()) {
        // With generations 2, 3 and 4 waiting, only 4 is compiled; the replaced jobs get neither
        // an answer nor a repaint.
        while (auto newer = jobs.try_recv()) {
            *job = std::move(*newer);
        }
        if (base::this_thread_stop_requested()) {
            break; // closing: nobody waits for an answer
        }
        if (!job->score) {
            continue; // nothing to compile; the frame never sends this
        }
        (void)results.send(answer(*job, memo)); // a closed channel drops it
        // Repainting after the send lets the woken frame find the answer.
        if (job->repaint && job->repaint->request_repaint) {
            job->repaint->request_repaint();
        }
    }
}

PreviewWorker::PreviewWorker(base::Sender<PreviewJob> jobs, base::Receiver<PreviewResult> results,
                             std::uint64_t generation, std::jthread thread)
    : jobs(std::move(jobs)), results(std::move(results)), generation(generation), thread(std::move(thread)) {}

PreviewWorker& PreviewWorker::operator=(PreviewWorker&& other) noexcept {
    if (this != &other) {
        // Ends and joins the old thread before its channel ends are replaced.
        stop();
        jobs = std::move(other.jobs);
        results = std::move(other.results);
        generation = other.generation;
        thread = std::move(other.thread);
    }
    return *this;
}

PreviewWorker::~PreviewWorker() {
    stop();
}

PreviewWorker PreviewWorker::spawn() {
    auto [job_sender, job_receiver] = base::make_channel<PreviewJob>();
    auto [result_sender, result_receiver] = base::make_channel<PreviewResult>();
    std::jthread thread;
    try {
        thread = std::jthread([jobs = std::move(job_receiver),
                               results = std::move(result_sender)](std::stop_token stop) mutable {
            // Publishes the stop token for this_thread_stop_requested, which the loop checks.
            base::ThreadStopScope stopping(std::move(stop));
            diagnostics::run_thread_entry("velmora-preview",
                                          [&] { run_preview_loop(std::move(jobs), std::move(results)); });
        });
    } catch (const std::system_error& error) {
        diagnostics::panic(fmt::format("spawn preview worker: {}", error.what()));
    }
    return PreviewWorker{std::move(job_sender), std::move(result_receiver), 0, std::move(thread)};
}

void PreviewWorker::request_stop() {
    thread.request_stop(); // before the close, which may wake the thread
    jobs = {};
}

void PreviewWorker::stop() {
    request_stop();
    // False for a worker without a thread or one already joined, so a repeated stop does nothing
    // here.
    if (thread.joinable()) {
        thread.join();
    }
}

void PreviewWorker::send(std::shared_ptr<const score::ScoreDocument> score, std::uint8_t channel,
                         project::VocalRenderSettings settings, RepaintHandle repaint) {
    // Counted before the job is built, so the first job carries 1 and 0 means nothing sent yet.
    ++generation;
    (void)jobs.send(
        PreviewJob{std::move(settings), std::move(score), generation, std::move(repaint), channel});
}

std::optional<PreviewResult> PreviewWorker::take_newest_answer() {
    std::optional<PreviewResult> last;
    while (auto next = results.try_recv()) {
        last = std::move(*next);
    }
    // After three sends with answers 1 and 2 waiting, last holds 2, which is not 3: both are
    // consumed and nothing is returned.
    if (last && last->generation != generation) {
        return std::nullopt;
    }
    return last;
}

} // namespace editor::workers
