// Counts the allocations and frees made on the audio thread while the player
// loads tracks, plays, seeks, changes the mix and stops. The global operator
// new and delete are replaced here (this program alone, so the sanitizers'
// own keep watching every other test) and count calls made on a thread that
// asked to be counted. Prints "self-check N" (allocations of a deliberate
// counted allocation, to show the counter works), then "callbacks N" and
// "audio-thread allocations N".
#include "editor/playback/audition_player.h"
#include "editor/playback/tests/fake_output_host.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

thread_local bool t_counted = false;
std::atomic<long> g_calls{0};

void* allocate(std::size_t size, std::size_t alignment = 0) {
    if (t_counted) {
        g_calls.fetch_add(1, std::memory_order_relaxed);
    }
    if (size == 0) {
        size = 1;
    }
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void release(void* p) noexcept {
    if (p != nullptr && t_counted) {
        g_calls.fetch_add(1, std::memory_order_relaxed);
    }
    std::free(p);
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}

int main() {
    using namespace editor::playback;
    using namespace std::chrono_literals;

    {
        std::thread([] {
            t_counted = true;
            delete new int(7);
            t_counted = false;
        }).join();
        std::printf("self-check %ld\n", g_calls.exchange(0));
    }

    auto host = std::make_shared<test_host::FakeOutputHost>(test_host::FakeHostSetup{});
    auto opened = AuditionPlayer::open_on(host, "");
    if (!opened) {
        std::printf("open failed: %s\n", opened.error().message().c_str());
        return 1;
    }
    std::optional<AuditionPlayer> player(std::move(*opened));

    std::atomic<bool> stop{false};
    std::atomic<long> callbacks{0};
    std::thread audio([&] {
        std::vector<float> buffer(1024 * 2);
        const std::span<float> out(buffer);
        t_counted = true;
        while (!stop.load()) {
            if (host->port->call(out)) {
                callbacks.fetch_add(1);
            }
            std::this_thread::sleep_for(200us);
        }
        t_counted = false;
    });

    auto tracks = [](float value, std::uint32_t rate) {
        auto mono = std::make_shared<std::vector<float>>(rate * 2, value);
        auto pairs = std::make_shared<std::vector<float>>(rate * 4, value);
        return std::vector<TrackBuffer>{{"voice-1", mono, 0, rate, 1}, {"guide", pairs, 100, rate, 2}};
    };
    auto mix = [](float gain) {
        return std::make_shared<const MixParams>(MixParams{std::make_shared<const std::vector<TrackMix>>(
            std::vector<TrackMix>{{"voice-1", gain, gain}, {"guide", gain, 0.5f}})});
    };
    auto now = [] { return std::chrono::steady_clock::now(); };
    auto pause = [] { std::this_thread::sleep_for(30ms); };

    for (int round = 0; round < 3; ++round) {
        player->set_tracks(tracks(0.25f, 44100));
        (void)player->commands.send(command::SetMix{mix(0.5f)});
        (void)player->commands.send(command::Play{0, now()});
        pause();
        (void)player->commands.send(command::Seek{30000, now()});
        pause();
        (void)player->commands.send(command::SetMix{mix(0.9f)});
        pause();
        player->set_tracks(tracks(0.5f, 48000));
        (void)player->commands.send(command::SetMix{mix(0.7f)});
        (void)player->commands.send(command::Play{1000, now()});
        pause();
        (void)player->commands.send(command::Pause{2000});
        pause();
        (void)player->commands.send(command::Play{2000, now()});
        pause();
        player->stop();
        pause();
    }
    player.reset();
    stop.store(true);
    audio.join();
    std::printf("callbacks %ld\n", callbacks.load());
    std::printf("audio-thread allocations %ld\n", g_calls.load());
    return 0;
}
