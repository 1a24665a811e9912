/*
 * Checks opening, commands, reported state and clock correction of AuditionPlayer without sound
 * hardware. A fake host supplies the stream and a hand-moved clock supplies the time, so the
 * position moves only when a test sends a command, shifts the clock, stores a value or calls the
 * data callback itself. Commands take effect on another thread, so tests send one and then poll
 * the shared atomics for the outcome. Tracks have to be loaded, and their total length seen,
 * before playback of them is started.
 */
#include "editor/playback/audition_player.h"

#include "editor/playback/output_hosts.h"
#include "editor/playback/tests/fake_output_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace editor::playback {
namespace {

using namespace std::chrono_literals;
using test_host::FakeHostSetup;
using test_host::FakeOutputHost;
using Kind = PlaybackError::Kind;

// Waits up to five seconds for `done`.
bool eventually(const std::function<bool()>& done) {
    // The condition is tried before the deadline is looked at, so it runs at least once and an
    // outcome that is already there costs no sleep.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The sample count covers all channels together: 301 samples in stereo are 150 whole frames.
TrackBuffer track(std::string id, std::size_t samples, std::uint32_t rate = 48000, std::uint16_t channels = 1,
                  std::int64_t start = 0) {
    return TrackBuffer{std::move(id), std::make_shared<const std::vector<float>>(samples, 0.25f), start, rate,
                       channels};
}

// A play clock the test moves by hand.
struct ManualClock {
    // Atomic because the player may read the time on its own thread while the test moves it.
    std::shared_ptr<std::atomic<std::int64_t>> nanos =
        std::make_shared<std::atomic<std::int64_t>>(1'000'000'000);
    base::MonotonicInstant now() const {
        return base::MonotonicInstant(std::chrono::nanoseconds(nanos->load()));
    }
    // The returned function holds the shared counter and not `this`, so it stays valid even if the
    // ManualClock is moved or destroyed before the player.
    base::MonotonicNow function() const {
        return [n = nanos] { return base::MonotonicInstant(std::chrono::nanoseconds(n->load())); };
    }
};

TEST(AuditionPlayerOpen, StartFailuresCarryTheirTexts) {
    struct Case {
        const char* name;
        FakeHostSetup setup;
        std::string device;
        std::string message;
    };
    using audio_output::SampleFormat;
    std::vector<Case> cases;
    // A blank device name counts as no name and asks for the default, which this host does not
    // have.
    cases.push_back({"no default", {.default_device = std::nullopt}, "  ", "no default audio output device"});
    // The message shows the trimmed name. A default device is present, yet a wrong name does not
    // fall back to it.
    cases.push_back(
        {"unknown device, default present", {}, " other ", "audio output device not found: other"});
    // The device is named here because the list of devices is needed to look a name up; that is
    // the step made to fail.
    cases.push_back({"enumeration",
                     {.enumerate_error = "no cards"},
                     "fake",
                     "audio device configuration failed: no cards"});
    cases.push_back(
        {"configuration", {.config_error = "busy"}, "", "audio device configuration failed: busy"});
    for (auto [format, name] :
         {std::pair{SampleFormat::I32, "i32"}, {SampleFormat::U8, "u8"}, {SampleFormat::F64, "f64"}}) {
        cases.push_back(
            {name,
             {.config = {2, 48000, format}},
             "",
             std::string("audio device configuration failed: unsupported output sample format ") + name});
    }
    cases.push_back({"build", {.build_error = "bad params"}, "", "audio stream failed: bad params"});
    cases.push_back({"start", {.play_error = "cannot start"}, "", "audio stream failed: cannot start"});
    // Every case gets a host of its own, so no port state carries over.
    for (const Case& c : cases) {
        auto host = std::make_shared<FakeOutputHost>(c.setup);
        auto player = AuditionPlayer::open_on(host, c.device);
        ASSERT_FALSE(player) << c.name;
        EXPECT_EQ(player.error().message(), c.message) << c.name;
    }
}

// Host names are matched without regard to case and a blank one means the default, but unlike
// device names they are not trimmed: " alsa" is refused and appears with its space in the error.
TEST(AuditionPlayerOpen, HostNamesAndHostList) {
    for (const char* name : {"", "   ", "default", "DEFAULT", "alsa", "ALSA", "Alsa"}) {
        EXPECT_TRUE(host_for_name(name)) << '"' << name << '"';
    }
    for (const char* name : {" alsa", "alsa ", "jack", "pulse"}) {
        auto host = host_for_name(name);
        ASSERT_FALSE(host) << name;
        EXPECT_EQ(host.error().message(), std::string("audio host unavailable: ") + name);
        // An unknown host gives an empty device list here, while host_for_name reports the error.
        EXPECT_TRUE(available_output_devices(name).empty());
    }
    auto refused = AuditionPlayer::open({" alsa", ""});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (PlaybackError{Kind::HostUnavailable, " alsa"}));
    EXPECT_EQ(available_output_hosts(), (std::vector<std::string>{"default", "ALSA"}));
    EXPECT_EQ((PlaybackError{Kind::ThreadFailed, "again"}.message()), "playback thread failed: again");
    EXPECT_EQ((PlaybackError{Kind::StartupExited}.message()), "playback thread exited during startup");
}

// Six channels, 44100 Hz and U16 all differ from the fake's defaults, so values seen here must
// come from the chosen configuration.
TEST(AuditionPlayerOpen, ATrimmedNameChoosesTheDeviceAndTheStreamPlays) {
    auto host = std::make_shared<FakeOutputHost>(
        FakeHostSetup{.devices = {"first", "second"}, .config = {6, 44100, audio_output::SampleFormat::U16}});
    auto player = AuditionPlayer::open_on(host, "\t second ");
    ASSERT_TRUE(player) << player.error().message();
    EXPECT_EQ(player->sample_rate, 44100u);
    EXPECT_EQ(host->port->device, "second");
    EXPECT_EQ(host->port->format, audio_output::SampleFormat::U16);
    EXPECT_TRUE(host->port->playing);
    ASSERT_TRUE(player->meters);
    // The meter record exists from the start, with no entries for other tracks until some are
    // loaded.
    EXPECT_TRUE(player->meters->load()->others->empty());
    { auto gone = std::move(*player); }
    EXPECT_TRUE(host->port->dropped); // releasing the handle stops the stream
}

// The player is declared last and so destroyed first, while the host and the clock still exist.
struct PlayerFixture : ::testing::Test {
    std::shared_ptr<FakeOutputHost> host = std::make_shared<FakeOutputHost>(FakeHostSetup{});
    ManualClock clock;
    std::optional<AuditionPlayer> player;

    void SetUp() override {
        auto opened = AuditionPlayer::open_on(host, "", clock.function());
        ASSERT_TRUE(opened) << opened.error().message();
        player.emplace(std::move(*opened));
    }
    // The total length is the only sign waited for. It must therefore differ from the length
    // before the call, or the wait ends at once and proves nothing.
    void load(std::vector<TrackBuffer> tracks, std::uint64_t expected_total) {
        player->set_tracks(std::move(tracks));
        ASSERT_TRUE(eventually([&] { return player->total_frames->load() == expected_total; }))
            << player->total_frames->load();
    }
    void send(PlaybackCommand command) { ASSERT_TRUE(player->commands.send(std::move(command))); }
};

// The total is the largest end frame of the tracks after conversion to 48000 Hz. A start offset
// adds to the end (1000 + 100 = 1100), a negative one takes away (100 - 30 = 70), and the result
// does not go below 0.
TEST_F(PlayerFixture, TotalLengthsAfterResampling) {
    struct Case {
        const char* name;
        std::vector<TrackBuffer> tracks;
        std::uint64_t total;
    };
    const std::vector<Case> cases{
        {"44.1 kHz mono second", {track("a", 44100, 44100)}, 48000},
        {"longest wins", {track("a", 100), track("b", 300), track("c", 200)}, 300},
        {"start offset", {track("a", 100, 48000, 1, 1000)}, 1100},
        {"negative start", {track("a", 100, 48000, 1, -30)}, 70},
        {"all skipped", {track("a", 100, 48000, 1, -300)}, 0},
        {"stereo at the device rate", {track("a", 301, 48000, 2)}, 150},
        // Non-mono tracks at another rate become pairs: 300 samples of three
        // channels are 150 pairs at 24 kHz, 300 pairs at 48 kHz.
        {"three channels resampled", {track("a", 300, 24000, 3)}, 300},
        {"six channels resampled", {track("a", 600, 24000, 6)}, 600},
    };
    for (const Case& c : cases) {
        // Seven frames is a length no case has, so the wait in the next load cannot be met by the
        // previous case.
        load({track("reset", 7)}, 7);
        load(c.tracks, c.total);
        EXPECT_EQ(player->position->load(), 0u) << c.name;
        // None of these ids names a voice, so every track gets a meter among the others.
        EXPECT_EQ(player->meters->load()->others->size(), c.tracks.size()) << c.name;
    }
    EXPECT_EQ(total_length({}), 0u);
    EXPECT_EQ(total_length({track("a", 10, 48000, 0)}), 10u); // 0 channels count as 1
}

// The clock stands still at `at` and the data callback is not called, so nothing but the commands
// moves the position and exact values can be expected.
TEST_F(PlayerFixture, PlayPauseSeekAndStopMoveThePosition) {
    load({track("a", 48000)}, 48000);
    const base::MonotonicInstant at = clock.now();
    send(command::Play{100'000, at}); // past the end: stores the length and stops at once
    ASSERT_TRUE(eventually([&] { return player->position->load() == 48000 && !player->playing->load(); }));

    send(command::Play{1000, at});
    ASSERT_TRUE(eventually([&] { return player->playing->load() && player->position->load() == 1000; }));
    send(command::Pause{2000});
    ASSERT_TRUE(eventually([&] { return !player->playing->load() && player->position->load() == 2000; }));
    // Positions past the end are cut to the length, here from 90000 to 48000.
    send(command::Pause{90'000});
    ASSERT_TRUE(eventually([&] { return player->position->load() == 48000; }));
    send(command::Seek{500, at}); // while paused only the position moves
    ASSERT_TRUE(eventually([&] { return player->position->load() == 500; }));
    EXPECT_FALSE(player->playing->load());

    send(command::Play{0, at});
    ASSERT_TRUE(eventually([&] { return player->playing->load(); }));
    // The results are checked without waiting: stop() must have cleared the flag and the position
    // by the time it returns.
    player->stop();
    EXPECT_FALSE(player->playing->load());
    EXPECT_EQ(player->position->load(), 0u);

    send(command::Play{10, at});
    ASSERT_TRUE(eventually([&] { return player->playing->load(); }));
    // Only the length is waited for, so the stop and the rewind must already be visible when it
    // changes.
    load({track("b", 96000)}, 96000); // new tracks stop and rewind
    EXPECT_FALSE(player->playing->load());
    EXPECT_EQ(player->position->load(), 0u);
}

TEST_F(PlayerFixture, PlayWithoutTracksEndsAtOnce) {
    // As the application starts playback: the flags first, then the command.
    player->position->store(5);
    player->playing->store(true);
    send(command::Play{5, clock.now()});
    EXPECT_TRUE(eventually([&] { return !player->playing->load() && player->position->load() == 0; }));
}

// Lags in frames are nanoseconds * 48000 / 1e9: 20833334 gives 1000 and 31250001 gives 1500,
// neither of which is more than 1500, so the position stays. 31270834 gives 1501 and moves it by
// the whole lag, not just by the excess.
TEST_F(PlayerFixture, TheClockCorrectsOnlyALagOfMoreThanARate32nd) {
    load({track("a", 480'000)}, 480'000);
    const base::MonotonicInstant at = clock.now();
    struct Case {
        std::int64_t lag_nanos; // of the clock past the anchor
        std::uint64_t position;
    };
    // 48000 Hz: rate/32 is 1500 frames; 1 frame is 20833.3 ns.
    for (const Case& c :
         {Case{20'833'334, 0}, Case{31'250'001, 0}, Case{31'270'834, 1501}, Case{1'000'000'000, 48000}}) {
        // Puts the clock back on the anchor, so that the next Play starts without the lag of the
        // case before.
        clock.nanos->store(
            std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
        send(command::Play{0, at});
        ASSERT_TRUE(eventually([&] { return player->playing->load(); }));
        clock.nanos->fetch_add(c.lag_nanos);
        if (c.position == 0) {
            // Several 4 ms checks pass without a correction.
            std::this_thread::sleep_for(40ms);
            EXPECT_EQ(player->position->load(), 0u) << c.lag_nanos;
        } else {
            EXPECT_TRUE(eventually([&] { return player->position->load() == c.position; }))
                << c.lag_nanos << ": " << player->position->load();
        }
    }
    // The clock never moves the position back.
    player->position->store(100'000);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(player->position->load(), 100'000u);
    // Past the end: the position stops at the length and playing ends.
    clock.nanos->fetch_add(20'000'000'000);
    EXPECT_TRUE(eventually([&] { return !player->playing->load() && player->position->load() == 480'000; }));
}

TEST_F(PlayerFixture, MixChangesReachTheCallbackAtOnce) {
    // Constant samples make the output equal to 0.5 times the gain at any position, so the test
    // need not know which frames a buffer holds.
    auto samples = std::make_shared<const std::vector<float>>(4096, 0.5f);
    load({TrackBuffer{"voice-2", samples, 0, 48000, 1}}, 4096);
    std::vector<float> out(256 * 2);
    auto mix_of = [](float gain) {
        return std::make_shared<const MixParams>(MixParams{
            std::make_shared<const std::vector<TrackMix>>(std::vector<TrackMix>{{"voice-2", gain, gain}})});
    };
    send(command::SetMix{mix_of(0.5f)});
    send(command::Play{0, clock.now()});
    ASSERT_TRUE(eventually([&] { return player->playing->load(); }));
    // The first buffer of 256 frames contains the fade-in of 128, so out[0] shows the full level
    // of 0.25 only from the second on.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(host->port->call(std::span(out)));
    }
    EXPECT_EQ(out[0], 0.25f);
    // Voice ids count from 1 and meters from 0: "voice-2" uses voices[1].
    EXPECT_EQ(peak_value(player->meters->load()->voices[1]), 0.25f);
    send(command::SetMix{mix_of(1.0f)});
    // Each poll plays one more buffer, because the fake stream does not run by itself. The last
    // sample is tested, since a change may show only later in the buffer.
    ASSERT_TRUE(eventually([&] {
        host->port->call(std::span(out));
        return out.back() == 0.5f;
    }));
    send(command::SetMix{mix_of(0.0f)});
    ASSERT_TRUE(eventually([&] {
        host->port->call(std::span(out));
        return out.back() == 0.0f;
    }));
}

} // namespace
} // namespace editor::playback
