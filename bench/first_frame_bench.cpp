// The editor's start as a new user meets it: the time from starting the
// program to its first frame on the screen, for each renderer, on a data
// folder made ready to sing (scripts/make-ready-to-sing.sh) and on an empty
// one (the set-up wizard opens). Each start gets a fresh data folder. Goal:
// at most 1 s.
//
// Runs on the display DISPLAY names (scripts/run-benchmarks.sh starts an X
// server of its own): the window is found by its process id and its pixels
// are read until one is not black; that time is the benchmark's. Counters:
// when the window was mapped (mapped_ms), and the editor's own account of
// its start (its "velmora::startup" debug events), the milliseconds each
// step took: from the program's start to the logging (logging_ms), the
// settings and the command line (settings_ms), the window system (sdl_ms),
// the window (window_ms), the renderer (renderer_ms), the fonts
// (fonts_ms), the application object (app_ms), the font texture's upload
// (upload_ms), building the first frame (frame_ms), and drawing and
// presenting it (present_ms); outside_ms is the rest of the measured time:
// starting the process and loading its libraries before main, and the X
// server showing the frame. cjk_ms is when the CJK glyphs joined the atlas
// (after the first frame), from the program's start.
#include "editor/test_support/first_frame_watch.h"
#include "editor/test_support/x11_window.h"
#include "test_support/build_paths.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include "base/child_process.h"

#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::steady_clock;

double ms_between(steady_clock::time_point from, steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A "velmora::startup" event: its milliseconds since the program's start
// and those its step took.
struct StartupStep {
    double since_start = 0;
    double took = 0;
};

// The events of the editor's standard error, by name.
std::map<std::string, StartupStep> startup_steps(const std::string& err) {
    std::map<std::string, StartupStep> steps;
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t level = line.find(" DEBUG ");
        const std::size_t since = line.find(" since_start_ms=");
        const std::size_t took = line.find(" step_ms=");
        if (level == std::string::npos || since == std::string::npos || took == std::string::npos) {
            continue;
        }
        steps[line.substr(level + 7, since - level - 7)] = {std::strtod(line.c_str() + since + 16, nullptr),
                                                            std::strtod(line.c_str() + took + 9, nullptr)};
    }
    return steps;
}

// The editor's standard error, read as it comes until finish(): then what
// is left in the pipe, without waiting for an end of file that a process
// the editor started could hold back.
class ErrReader {
public:
    explicit ErrReader(base::UniqueFd fd)
        : fd_(std::move(fd)), thread_([this] {
              char buffer[4096];
              for (;;) {
                  pollfd ready{fd_.get(), POLLIN, 0};
                  const int polled = ::poll(&ready, 1, 20);
                  if (polled == 0 && finishing_) {
                      return;
                  }
                  if (polled <= 0) {
                      continue;
                  }
                  const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
                  if (got <= 0) {
                      return;
                  }
                  const std::lock_guard lock(mutex_);
                  text_.append(buffer, static_cast<std::size_t>(got));
              }
          }) {}
    ~ErrReader() { (void)finish(); }
    ErrReader(const ErrReader&) = delete;
    ErrReader& operator=(const ErrReader&) = delete;

    std::string text() const {
        const std::lock_guard lock(mutex_);
        return text_;
    }

    std::string finish() {
        finishing_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return text_;
    }

private:
    base::UniqueFd fd_;
    mutable std::mutex mutex_;
    std::string text_;
    std::atomic<bool> finishing_{false};
    std::thread thread_;
};

struct EditorStart {
    double mapped_ms = 0;
    double shown_ms = 0;
    std::map<std::string, StartupStep> steps;
    std::string failure;
};

// Starts the editor on `data` with `renderer`, watches for its first frame,
// waits up to 3 s more for its CJK glyphs (so that their time is told too),
// closes it and reads its account.
EditorStart start_editor(const std::string& renderer, const std::filesystem::path& data) {
    std::vector<std::string> env = base::current_environment();
    base::set_environment_value(env, "VELMORA_PORTABLE_DIR", data.string());
    base::set_environment_value(env, "VELMORA_LOG", "velmora::startup=debug");
    base::SpawnOptions options;
    options.stdout_mode = base::Stdio::Null;
    options.stderr_mode = base::Stdio::Pipe;
    EditorStart start;
    const steady_clock::time_point started = steady_clock::now();
    auto child = base::ChildProcess::spawn({VELMORA_BINARY_DIR "/bin/velmora", "--renderer=" + renderer}, env,
                                           options);
    if (!child) {
        start.failure = "the editor did not start";
        return start;
    }
    {
        ErrReader reader(child->take_stderr());
        const auto running = [&] {
            auto ended = child->try_wait();
            return ended && !ended->has_value();
        };
        const test_support::FirstFrameWatch watch =
            test_support::watch_first_frame(child->pid(), running, started + std::chrono::seconds(60));
        const steady_clock::time_point cjk_limit = steady_clock::now() + std::chrono::seconds(3);
        while (watch.shown && running() && steady_clock::now() < cjk_limit &&
               reader.text().find("CJK glyphs added") == std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (watch.window != 0) {
            (void)test_support::request_close(watch.window);
        }
        for (int k = 0; k < 600 && running(); ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        (void)child->kill();
        (void)child->wait();
        const std::string err = reader.finish();
        if (!watch.error.empty() || !watch.shown) {
            start.failure = watch.error.empty() ? "no frame was shown: " + err : watch.error;
            return start;
        }
        start.mapped_ms = ms_between(started, *watch.mapped);
        start.shown_ms = ms_between(started, *watch.shown);
        start.steps = startup_steps(err);
    }
    return start;
}

// The counters of the steps, by the events' names.
constexpr std::pair<const char*, const char*> kStepCounters[] = {
    {"logging started", "logging_ms"},     {"settings and command line read", "settings_ms"},
    {"window system started", "sdl_ms"},   {"window created", "window_ms"},
    {"renderer started", "renderer_ms"},   {"fonts installed", "fonts_ms"},
    {"application constructed", "app_ms"}, {"font texture uploaded", "upload_ms"},
    {"first frame built", "frame_ms"},     {"first frame presented", "present_ms"},
};

void first_frame(benchmark::State& state, const std::string& renderer, bool ready) {
    state.counters["goal_ms"] = 1000;
    std::map<std::string, double> sums;
    int starts = 0;
    for (auto _ : state) {
        test_support::TempDir data("velmora-first-frame");
        if (ready) {
            const test_support::RunResult made = test_support::run(
                {"bash", VELMORA_SOURCE_DIR "/scripts/make-ready-to-sing.sh", data.path().string()});
            if (made.status != 0) {
                state.SkipWithError(("make-ready-to-sing.sh failed: " + made.err).c_str());
                break;
            }
        }
        const EditorStart start = start_editor(renderer, data.path());
        if (!start.failure.empty()) {
            state.SkipWithError(start.failure.c_str());
            break;
        }
        state.SetIterationTime(start.shown_ms / 1000.0);
        ++starts;
        sums["mapped_ms"] += start.mapped_ms;
        double inside = 0;
        for (const auto& [event, counter] : kStepCounters) {
            if (auto step = start.steps.find(event); step != start.steps.end()) {
                sums[counter] += step->second.took;
                inside += step->second.took;
            }
        }
        sums["outside_ms"] += start.shown_ms - inside;
        if (auto cjk = start.steps.find("CJK glyphs added"); cjk != start.steps.end()) {
            sums["cjk_ms"] += cjk->second.since_start;
        }
    }
    for (const auto& [name, sum] : sums) {
        state.counters[name] = starts > 0 ? sum / starts : 0;
    }
}

void BM_FirstFrameOpenGlReady(benchmark::State& state) {
    first_frame(state, "opengl", true);
}
void BM_FirstFrameOpenGlEmpty(benchmark::State& state) {
    first_frame(state, "opengl", false);
}
void BM_FirstFrameVulkanReady(benchmark::State& state) {
    first_frame(state, "vulkan", true);
}
void BM_FirstFrameVulkanEmpty(benchmark::State& state) {
    first_frame(state, "vulkan", false);
}

BENCHMARK(BM_FirstFrameOpenGlReady)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameOpenGlEmpty)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameVulkanReady)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameVulkanEmpty)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
