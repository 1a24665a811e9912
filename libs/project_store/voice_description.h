// The most bytes read of a voice folder's "info.toml", the voice's
// description, by the engine that loads the voice and by the editor that
// lists, binds and reports it: a few hundred bytes are honest, ten MiB are
// more than any.
#pragma once

#include "base/read_file.h"

namespace project_store {

inline constexpr base::FileLimit kVoiceDescriptionLimit{10 * 1024 * 1024, "a voice description"};

} // namespace project_store
