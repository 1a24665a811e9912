// Inference phrases: the label ranges the models run on one at a time.
//
// A phrase ends where singing stops at a pause ("pau", "sil"), where singing
// resumes, and after the last breath ("br") of a sung run when singing goes
// on. A breath inside a silent stretch stays in the silent phrase.
#pragma once

#include "engine/score/label.h"

#include <cstddef>
#include <span>
#include <vector>

namespace engine::score {

struct Phrase {
    std::size_t start = 0; // first label
    std::size_t end = 0;   // one past the last label
    bool voiced = false;   // holds sung phonemes
    friend bool operator==(const Phrase&, const Phrase&) = default;
};

// The phrases of a label list: they cover it completely, in order.
std::vector<Phrase> inference_phrases(std::span<const Label> labels);

} // namespace engine::score
