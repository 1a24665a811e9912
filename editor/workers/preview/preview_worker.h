// The preview thread "velmora-preview": it keeps the piano roll's phone
// display current by compiling the active voice's render source from a
// snapshot of the document, apart from the task lanes (no engine child, no
// project file). Only the newest waiting request is compiled, and a request
// for the very same document object and channel as the last success is
// answered from memory. Dropping the worker stops the thread and waits for
// it: a compilation under way ends at its next script interrupt check.
//
//   PreviewWorker preview = PreviewWorker::spawn();
//   preview.send(document, channel, settings, repaint);     // on an edit
//   if (auto answer = preview.take_newest_answer()) apply(*answer);
#pragma once

#include "base/channel.h"
#include "editor/project/vocal_render_source.h"
#include "editor/workers/queue/gui_context.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace editor::workers {

struct PreviewJob {
    project::VocalRenderSettings settings;
    std::shared_ptr<const score::ScoreDocument> score;
    std::uint64_t generation = 0;
    RepaintHandle repaint; // woken once the answer is sent; may be null
    std::uint8_t channel = 0;
};

struct PreviewResult {
    std::vector<std::string> messages;                        // empty on success, one on failure
    project::PhoneEvents phone_events;                        // empty (never null) on failure
    std::uint64_t generation = 0;                             // of the request answered
    std::shared_ptr<const project::VocalRenderSource> source; // null on failure
};

struct PreviewWorker {
    base::Sender<PreviewJob> jobs;
    base::Receiver<PreviewResult> results;
    std::uint64_t generation = 0; // of the last request sent, 0 before the first
    std::jthread thread;          // none in a worker made of channels alone

    PreviewWorker() = default;
    PreviewWorker(base::Sender<PreviewJob> jobs, base::Receiver<PreviewResult> results,
                  std::uint64_t generation = 0, std::jthread thread = {});
    PreviewWorker(PreviewWorker&&) noexcept = default;
    // Stops this worker's thread first.
    PreviewWorker& operator=(PreviewWorker&& other) noexcept;
    ~PreviewWorker();

    // Starts the thread; stops the program when it cannot.
    static PreviewWorker spawn();

    // A new request with the next generation.
    void send(std::shared_ptr<const score::ScoreDocument> score, std::uint8_t channel,
              project::VocalRenderSettings settings, RepaintHandle repaint);

    // Takes every waiting answer and keeps the last one, only when it
    // answers the newest request sent.
    std::optional<PreviewResult> take_newest_answer();

    // Asks the thread to end without waiting for it: the job channel closes,
    // a script of the compilation under way stops at its next interrupt
    // check, and no waiting job is started.
    void request_stop();
    // request_stop, then waits until the thread has ended.
    void stop();
};

// The thread's loop, on the calling thread: until `jobs` closes or the
// thread is asked to stop (base/thread_stop.h), answer the newest waiting
// job on `results`.
void run_preview_loop(base::Receiver<PreviewJob> jobs, base::Sender<PreviewResult> results);

} // namespace editor::workers
