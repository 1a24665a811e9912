// FLAC streams of the project's audio rows.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "project_store/flac_codec.h"

int fuzz_flac(const std::uint8_t* data, std::size_t size) {
    auto audio = project_store::decode_flac({data, size});
    if (audio) {
        // A stream the decoder refuses is a normal outcome. Testing the channel count first keeps
        // the remainder from dividing by zero.
        fuzz::require(audio->channels > 0 && audio->samples.size() % audio->channels == 0,
                      "decoded FLAC audio holds whole frames");
    }
    return 0;
}
