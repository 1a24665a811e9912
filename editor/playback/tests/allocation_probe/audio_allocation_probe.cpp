// Counts the allocations and frees made on the audio thread while the player
// loads tracks, plays, seeks, changes the mix and stops, through the counting
// operator new and delete of this program alone (so the sanitizers' own keep
// watching every other test). Prints "self-check N" (allocations of a deliberate
// counted allocation, to show the counter works), then "callbacks N" and
// "audio-thread allocations N".
#include "editor/playback/audition_player.h"
#include "editor/playback/tests/fake_output_host.h"
#include "test_support/allocation_count.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

int main() {
    using namespace editor::playback;
    using namespace std::chrono_literals;
    namespace counting = test_support::allocation_count;

    {
        std::thread([] {
            counting::count_this_thread(true);
            // Called as functions, not through a new-expression: the compiler
            // may drop the pair of a new-expression and its delete, never a
            // call of the replaceable functions themselves.
            ::operator delete(::operator new(sizeof(int)));
            counting::count_this_thread(false);
        }).join();
        std::printf("self-check %llu\n", static_cast<unsigned long long>(counting::counted_calls()));
    }

    const std::uint64_t before = counting::counted_calls();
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
        counting::count_this_thread(true);
        while (!stop.load()) {
            if (host->port->call(out)) {
                callbacks.fetch_add(1);
            }
            std::this_thread::sleep_for(200us);
        }
        counting::count_this_thread(false);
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
    std::printf("audio-thread allocations %llu\n",
                static_cast<unsigned long long>(counting::counted_calls() - before));
    return 0;
}
