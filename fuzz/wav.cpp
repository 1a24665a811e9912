// WAV files as the project store reads reference audio (PCM, float and
// extensible format chunks), then checked as the import checks them.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "project_store/audio_rows.h"
#include "project_store/wav.h"

int fuzz_wav(const std::uint8_t* data, std::size_t size) {
    auto audio = project_store::decode_wav(fuzz::write_scratch_file("input.wav", {data, size}));
    if (audio) {
        (void)project_store::validate_audio(audio->sample_rate, audio->channels, audio->samples);
    }
    return 0;
}
