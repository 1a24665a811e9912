/*
 * Limits a requested thread count to the processors this process may use, and tries a count out by
 * really starting threads. The limit is read afresh through usable_processors() on each call, and
 * nothing is kept between calls. The trial parks its threads on one flag, then releases and joins
 * them whether or not all could be started.
 */
#include "engine/onnx/thread_count.h"
#include "engine/onnx/log_target.h"

#include "logging/process_logging.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace engine::onnx {

std::uint32_t usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<std::uint32_t>(std::max(CPU_COUNT(&set), 1));
    }
    // Reached when the affinity call fails; hardware_concurrency() may return 0 when it cannot
    // tell, hence the floor of 1.
    return std::max(std::thread::hardware_concurrency(), 1u);
}

std::uint32_t held_thread_count(std::uint64_t requested) {
    const std::uint32_t usable = usable_processors();
    if (requested <= usable) {
        // A request of 0 becomes 1. The cast loses nothing, as the value is at most `usable`.
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(requested, 1));
    }
    logging::emit(logging::Level::Warn, kLogTarget, "thread count held to the usable processors",
                  {{"requested", requested}, {"threads", usable}});
    return usable;
}

std::expected<void, std::string> check_threads_start(std::uint32_t threads) {
    const std::uint32_t count = std::min(threads, usable_processors());
    if (count <= 1) {
        return {};
    }
    // Every thread waits until all have started, so that they are there at
    // once, as the runtime's pool is.
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    std::vector<std::thread> started;
    started.reserve(count - 1);
    std::string failure;
    try {
        // The calling thread counts as the first, so a count of 4 starts 3.
        for (std::uint32_t i = 1; i < count; ++i) {
            started.emplace_back([&] {
                std::unique_lock lock(mutex);
                released.wait(lock, [&] { return go; });
            });
        }
    } catch (const std::system_error& e) {
        failure = fmt::format("cannot start {} threads: {}", threads, e.code().message());
    }
    {
        // This must run after a failed start too: the threads already started wait for `go`, and
        // destroying them unjoined would terminate the process. Setting the flag under the mutex
        // keeps a thread about to sleep from missing the wake-up.
        std::lock_guard lock(mutex);
        go = true;
    }
    released.notify_all();
    for (std::thread& thread : started) {
        thread.join();
    }
    if (!failure.empty()) {
        return std::unexpected(std::move(failure));
    }
    return {};
}

} // namespace engine::onnx
