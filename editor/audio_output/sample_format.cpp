/*
 * Turns a sample format into its name by a plain switch over string literals, so the returned view
 * never dangles.
 */
#include "editor/audio_output/output_host.h"

namespace editor::audio_output {

std::string_view short_name(SampleFormat format) {
    switch (format) {
    case SampleFormat::F32:
        return "f32";
    case SampleFormat::I16:
        return "i16";
    case SampleFormat::U16:
        return "u16";
    case SampleFormat::I8:
        return "i8";
    case SampleFormat::U8:
        return "u8";
    case SampleFormat::I32:
        return "i32";
    case SampleFormat::U32:
        return "u32";
    case SampleFormat::I64:
        return "i64";
    case SampleFormat::U64:
        return "u64";
    case SampleFormat::F64:
        return "f64";
    }
    // Reached only by a value outside the enumerators, such as 10; without a default label,
    // compilers can warn about a missing case.
    return "unknown";
}

} // namespace editor::audio_output
