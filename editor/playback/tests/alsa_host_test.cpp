/*
 * Exercises the ALSA host and the player on named ALSA devices. The device list is compared with
 * what aplay prints, the default configurations with fixed expectations, and players are opened
 * under several spellings of host and device names.
 */
#include "editor/audio_output/alsa_host.h"
#include "editor/audio_output/tests/alsa_test_config.h"
#include "editor/playback/audition_player.h"
#include "editor/playback/output_hosts.h"

#include "test_support/oracles.h"
#include "test_support/process.h"

#include <gtest/gtest.h>

#include <sstream>

namespace editor::playback {
namespace {

using audio_output::alsa_host;
using audio_output::SampleFormat;

struct AlsaHost : ::testing::Test {
    void SetUp() override { audio_output::test_config::alsa_test_folder(); }
};

TEST_F(AlsaHost, OutputDevicesAreTheNamesAplayLists) {
    ASSERT_TRUE(test_support::require_tool("aplay"));
    auto listing = test_support::run({"aplay", "-L"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::vector<std::string> names;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        // `aplay -L` prints each name at the start of a line with its description indented below,
        // so the unindented lines are the names, in the order the host must return them.
        if (!line.empty() && line[0] != ' ' && line[0] != '\t') {
            names.push_back(line);
        }
    }
    EXPECT_EQ(available_output_devices("ALSA"), names);
    // An empty host name must give the same list as "ALSA".
    EXPECT_EQ(available_output_devices(""), names);
    for (const char* ours : {"null", "velmora_integer", "velmora_pipe"}) {
        EXPECT_NE(std::ranges::find(names, ours), names.end()) << ours;
    }
}

TEST_F(AlsaHost, DefaultConfigurationsPreferFloatThenSigned16) {
    auto host = alsa_host();
    auto null_config = host->default_output_config("null");
    ASSERT_TRUE(null_config) << null_config.error();
    EXPECT_EQ(null_config->format, SampleFormat::F32);
    EXPECT_EQ(null_config->channels, 2);
    EXPECT_EQ(null_config->sample_rate, 48000u);
    auto integer_config = host->default_output_config("velmora_integer");
    ASSERT_TRUE(integer_config) << integer_config.error();
    EXPECT_EQ(integer_config->format, SampleFormat::I16);
    // An unknown PCM must yield an error, not some fallback configuration.
    EXPECT_FALSE(host->default_output_config("velmora_no_such_pcm"));
    EXPECT_EQ(host->default_output_device(), "default");
}

TEST_F(AlsaHost, PlayersOpenOnRealDevicesByTrimmedName) {
    // The space and tab around the second name must be trimmed before the lookup; the last two
    // names are empty after trimming and select the default device.
    for (const char* device : {"null", " velmora_integer\t", "", "  "}) {
        auto player = AuditionPlayer::open({"default", device});
        ASSERT_TRUE(player) << '"' << device << "\": " << player.error().message();
        EXPECT_EQ(player->sample_rate, 48000u);
    }
    auto missing = AuditionPlayer::open({"alsa", " velmora_no_such_pcm "});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (PlaybackError{PlaybackError::Kind::DeviceNotFound, "velmora_no_such_pcm"}));
    EXPECT_EQ(missing.error().message(), "audio output device not found: velmora_no_such_pcm");
    // Device names are trimmed but host names are not: " alsa" is refused although "alsa" got as
    // far as the device lookup above, and its own space after the message's gives the two spaces
    // expected below.
    auto refused = AuditionPlayer::open({" alsa", "null"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "audio host unavailable:  alsa");
}

} // namespace
} // namespace editor::playback
