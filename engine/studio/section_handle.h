// A loaded model section: one network of a voice-model bundle, opened for one
// track's settings, as the studio keeps it between requests. Dropping a
// handle releases its session.
#pragma once

#include "engine/onnx/model_set.h"
#include "engine/onnx/ort_binding.h"
#include "engine/onnx/pitch_model.h"

#include <variant>

namespace engine::studio {

// t.bin with the voice's singer range.
struct TimingSection {
    onnx::Session session;
    onnx::SingerRange range;
};

// s.bin with the voice's singer range.
struct AcousticSection {
    onnx::Session session;
    onnx::SingerRange range;
};

// v.bin.
struct VocoderSection {
    onnx::Session session;
};

// The alternatives are in the order of studio_protocol::ModelSection:
// Timing, Pitch (the seeded p.bin with its settings), Acoustic, Vocoder.
using SectionHandle = std::variant<TimingSection, onnx::PitchModel, AcousticSection, VocoderSection>;

} // namespace engine::studio
