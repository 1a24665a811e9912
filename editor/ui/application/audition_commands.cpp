// Audition: starting and pausing playback, publishing the voices' mixer
// settings to the audio thread, and dropping audition tracks that no longer
// fit the score. The audio thread only sees copies of the track list and
// the commands, in the order sent; a command it cannot take is dropped.
#include "editor/ui/application/velmora_app.h"

#include "base/numeric.h"

#include "editor/ui/application/audition_mix.h"
#include "editor/ui/application/playback_follow.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace editor::ui {

// Reads the number out of an id such as "voice-3". Zero is refused because voices count from 1 and
// callers subtract 1 to get the channel; other ids give nothing.
std::optional<std::uint8_t> voice_number_of_track(std::string_view track_id) {
    constexpr std::string_view kPrefix = "voice-";
    if (!track_id.starts_with(kPrefix)) {
        return std::nullopt;
    }
    const std::optional<std::uint8_t> number =
        base::parse_integer<std::uint8_t>(track_id.substr(kPrefix.size()));
    if (!number || *number == 0) {
        return std::nullopt;
    }
    return number;
}

playback::TrackMix voice_track_mix(const score::VocalCast& cast) {
    constexpr float kQuarterPi = 0.7853982f;
    const float pan = std::clamp(cast.pan, -1.0f, 1.0f);
    // Maps pan from -1..1 to an angle from 0 to a quarter turn. The squares of the two gains then
    // add up to the squared cast gain, which keeps the power even across the range: at gain 1, pan
    // 0 gives about 0.707 on each side and pan -1 gives 1 and 0.
    const float angle = (pan + 1.0f) * kQuarterPi;
    playback::TrackMix mix;
    mix.left_gain = cast.gain * std::cos(angle);
    mix.right_gain = cast.gain * std::sin(angle);
    mix.mute = cast.mute;
    mix.solo = cast.solo;
    return mix;
}

std::vector<playback::TrackMix> audition_mix_entries(const score::ScoreDocument& document,
                                                     std::span<const playback::TrackBuffer> tracks,
                                                     std::span<const playback::TrackMix> extra) {
    std::vector<playback::TrackMix> entries;
    entries.reserve(tracks.size() + extra.size());
    for (const playback::TrackBuffer& track : tracks) {
        playback::TrackMix mix;
        if (const auto voice = voice_number_of_track(track.id)) {
            // Voice 1 is channel 0, and voices above 16 share channel 15, so "voice-20" reads the
            // cast of channel 15.
            const auto channel = static_cast<std::uint8_t>(std::min(*voice - 1, 15));
            mix = voice_track_mix(document.cast_for_reading(channel));
        }
        // Set after the voice mix, which replaces the whole entry and carries no id. A track that
        // is not a voice keeps the default mix.
        mix.id = track.id;
        entries.push_back(std::move(mix));
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

void VelmoraApp::toggle_playback(ViewportCommands& commands) {
    const base::MonotonicInstant now = clock();
    if (playing) {
        if (play_anchor_instant) {
            const double elapsed =
                std::max(std::chrono::duration<double>(now - *play_anchor_instant).count(), 0.0);
            // While playing, the position is derived from the clock: the anchor's seconds plus the
            // time since then. It must be worked out before the anchor is cleared, or the pause
            // would fall back to the older playhead.
            playhead_tick =
                score::seconds_to_tick(document->ppq, document->tempo_map, play_anchor_seconds + elapsed);
        }
        playing = false;
        play_anchor_instant.reset();
        if (audition) {
            const double seconds = score::tick_to_seconds(document->ppq, document->tempo_map, playhead_tick);
            const std::uint64_t frame = resting_frame(seconds, audition->sample_rate);
            // The shared flag and position are set directly as well as by command, so the pause
            // still shows there if the command is dropped.
            audition->playing->store(false);
            audition->position->store(frame);
            (void)audition->commands.send(playback::command::Pause{frame});
        }
        status = "Paused";
        return;
    }
    // The two anchors belong together: this musical position was reached at this instant. Later
    // positions are measured from the pair.
    play_anchor_seconds = score::tick_to_seconds(document->ppq, document->tempo_map, playhead_tick);
    play_anchor_instant = now;
    playing = true;
    if (audition) {
        const std::uint64_t frame = resting_frame(play_anchor_seconds, audition->sample_rate);
        audition->position->store(frame);
        audition->playing->store(true);
        // A dropped Play must not leave the shared flag claiming that sound is running.
        if (!audition->commands.send(playback::command::Play{frame, now})) {
            audition->playing->store(false);
        }
    }
    status = "Playing...";
    commands.repaint_after = std::chrono::milliseconds(0);
}

void VelmoraApp::publish_audition_mix_params() {
    // Each call builds a fresh read-only list, so later edits to the document or the mixes do not
    // touch one already sent.
    auto entries = std::make_shared<const std::vector<playback::TrackMix>>(
        audition_mix_entries(*document, audition_tracks, track_mixes));
    if (audition) {
        auto params = std::make_shared<playback::MixParams>();
        params->tracks = std::move(entries);
        (void)audition->commands.send(playback::command::SetMix{std::move(params)});
    }
}

void VelmoraApp::invalidate_audition_channels(std::span<const score::MidiChannel> channels) {
    if (channels.empty()) {
        return;
    }
    // Ids are built the opposite way from voice_number_of_track: channel 0 matches "voice-1". When
    // no track matches, playback goes on undisturbed.
    const std::size_t removed = std::erase_if(audition_tracks, [&](const playback::TrackBuffer& track) {
        return std::any_of(channels.begin(), channels.end(), [&](score::MidiChannel channel) {
            return track.id == fmt::format("voice-{}", static_cast<unsigned>(channel.value) + 1);
        });
    });
    if (removed == 0) {
        return;
    }
    // Playback stops before the shortened list is handed over, and the playhead returns to the
    // start.
    stop_and_rewind();
    if (audition) {
        audition->set_tracks(audition_tracks);
    }
}

void VelmoraApp::stop_and_rewind() {
    playing = false;
    play_anchor_instant.reset();
    playhead_tick = 0;
    if (audition) {
        audition->playing->store(false);
        audition->position->store(0);
        (void)audition->commands.send(playback::command::Stop{});
    }
}

// The mixes are cleared too, since audition_mix_entries appends them whatever tracks are present,
// and old ones would carry over into the new score.
void VelmoraApp::stop_for_new_document() {
    stop_and_rewind();
    clear_audition_tracks();
    track_mixes.clear();
}

// The stem rows go together with the tracks, and an empty SetTracks makes the audio side drop its
// own copy.
void VelmoraApp::clear_audition_tracks() {
    audition_tracks.clear();
    audition_stem_rows.clear();
    if (audition) {
        audition->playing->store(false);
        (void)audition->commands.send(playback::command::SetTracks{});
    }
}

} // namespace editor::ui
