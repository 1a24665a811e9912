// Encoding and decoding the events of a typical render request: what the
// engine writes and the editor reads while one track is baked.
#include "studio_protocol/framing.h"
#include "studio_protocol/payload.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <thread>
#include <unistd.h>

// Inside the protocol's namespace, so that its names need no prefix here and
// stay out of the other benchmarks compiled with this file.
namespace studio_protocol {
namespace {

// Accepted, cache look-ups, model loading, phrase progress over three
// inference stages, metrics, artifacts and the final Completed.
std::vector<Event> typical_event_stream() {
    Request r{std::string(kProtocolId), "request-12", "job-12", 41,
              request::EnsureStage{"voice-1", Stage::Stem}};
    std::vector<Event> events;
    events.push_back(Event::for_request(r, event::Accepted{}));
    for (Stage stage : {Stage::PhonePlan, Stage::EngineScore, Stage::Timing, Stage::PredictedF0,
                        Stage::SelectedF0, Stage::Mel, Stage::Stem}) {
        events.push_back(Event::for_request(
            r, event::Cache{false, "voice-1", stage,
                            "timing:4f2a9c0e1b7d3e5f6a8c9d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c"}));
    }
    events.push_back(
        Event::for_request(r, event::SingerLoading{"/home/user/.local/share/velmora/models/zephyron-a"}));
    for (ModelSection section :
         {ModelSection::Timing, ModelSection::Pitch, ModelSection::Acoustic, ModelSection::Vocoder}) {
        events.push_back(Event::for_request(
            r, event::ModelSectionState{"voice-1", section, ModelSectionLifecycleState::Resident}));
    }
    const std::uint64_t phrases = 40;
    for (Stage stage : {Stage::Timing, Stage::PredictedF0, Stage::Mel}) {
        for (std::uint64_t i = 0; i < phrases; ++i) {
            events.push_back(
                Event::for_request(r, event::PhraseProgress{"voice-1", stage, i, phrases, i * 250,
                                                            i * 250 + 240, phrases * 250}));
            events.push_back(Event::for_request(
                r, event::StageProgress{"voice-1", stage,
                                        static_cast<float>(i + 1) / static_cast<float>(phrases)}));
        }
        events.push_back(Event::for_request(
            r, event::InferenceMetric{"voice-1", "CPU", InferenceProcess::Mel, 120, 10000, 480, 1834567}));
        events.push_back(Event::for_request(
            r,
            event::ArtifactReady{"voice-1", stage,
                                 "9b1c2d3e4f5061728394a5b6c7d8e9f00112233445566778899aabbccddeeff", false}));
    }
    events.push_back(Event::for_request(r, event::TrackProgress{"voice-1", 1, 1}));
    events.push_back(Event::for_request(
        r, event::Completed{"9b1c2d3e4f5061728394a5b6c7d8e9f00112233445566778899aabbccddeeff"}));
    return events;
}

void BM_EncodeEvents(benchmark::State& state) {
    auto events = typical_event_stream();
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const Event& e : events) {
            auto payload = encode_payload(e);
            bytes += payload->size();
            benchmark::DoNotOptimize(payload);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_EncodeEvents);

void BM_DecodeEvents(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> payloads;
    std::size_t stream_bytes = 0;
    for (const Event& e : typical_event_stream()) {
        payloads.push_back(*encode_payload(e));
        stream_bytes += payloads.back().size();
    }
    for (auto _ : state) {
        for (const auto& payload : payloads) {
            auto decoded = decode_payload<Event>(payload);
            benchmark::DoNotOptimize(decoded);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * payloads.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream_bytes));
}
BENCHMARK(BM_DecodeEvents);

// The whole road: framed and flushed into a pipe by one thread, read and
// decoded by another, one flush per event as the engine does.
void BM_FramedEventsThroughPipe(benchmark::State& state) {
    auto events = typical_event_stream();
    for (auto _ : state) {
        int fds[2];
        if (::pipe(fds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        std::thread writer([&events, fd = fds[1]] {
            BufferedWriter out(fd);
            for (const Event& e : events) {
                (void)write_frame(out, e);
            }
        });
        BufferedReader in(fds[0]);
        std::size_t count = 0;
        while (true) {
            auto frame = read_frame<Event>(in);
            if (!frame || !frame->has_value()) {
                break;
            }
            ++count;
        }
        writer.join();
        if (count != events.size()) {
            state.SkipWithError("lost events");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events.size()));
}
BENCHMARK(BM_FramedEventsThroughPipe);

// A frame that announces the largest payload and stops after a few bytes:
// what reading it costs is what a broken or hostile peer can make the reader
// spend per frame.
void BM_CutOffLargestFrame(benchmark::State& state) {
    const std::uint8_t stream[] = {0x01, 0x00, 0x00, 0x00, 'c', 'u', 't'}; // 16 MiB announced
    int fd = ::memfd_create("cut-off-frame", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, stream, sizeof stream) != static_cast<ssize_t>(sizeof stream)) {
        state.SkipWithError("memfd");
        return;
    }
    for (auto _ : state) {
        ::lseek(fd, 0, SEEK_SET);
        BufferedReader in(fd, 8192, false);
        auto frame = read_frame<Event>(in);
        if (frame || frame.error().kind != ProtocolError::Kind::TruncatedFrame) {
            state.SkipWithError("the frame was not truncated");
            break;
        }
    }
    ::close(fd);
}
BENCHMARK(BM_CutOffLargestFrame);

} // namespace
} // namespace studio_protocol
