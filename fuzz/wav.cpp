// WAV files as the project store reads reference audio: PCM, float and
// extensible format chunks.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "project_store/wav.h"

int fuzz_wav(const std::uint8_t* data, std::size_t size) {
    auto audio = project_store::decode_wav(fuzz::write_scratch_file("input.wav", {data, size}));
    if (audio) {
        fuzz::require(audio->channels > 0 && audio->samples.size() % audio->channels == 0,
                      "decoded WAV audio holds whole frames");
    }
    return 0;
}
