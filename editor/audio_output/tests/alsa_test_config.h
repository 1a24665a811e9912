// The ALSA configuration of the tests: the system's configuration plus three
// PCMs of our own, all over the "null" device, and "default" as "null".
// ALSA reads its configuration once per process, so every test of the
// process uses this one file, written on first use and named through
// ALSA_CONFIG_PATH before ALSA is first asked anything.
//   velmora_integer: integer sample formats only (an lfloat plugin over a
//                    float "null")
//   velmora_pipe:    the raw stream written to the FIFO kAlsaTestPipe names
#pragma once

#include "test_support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace editor::audio_output::test_config {

inline const std::filesystem::path& alsa_test_folder() {
    static const test_support::TempDir* folder = [] {
        auto* dir = new test_support::TempDir("velmora-alsa"); // lives as long as the process
        const std::string text = "</usr/share/alsa/alsa.conf>\n"
                                 "pcm.!default { type null }\n"
                                 "pcm.velmora_integer {\n"
                                 "    type lfloat\n"
                                 "    slave { pcm \"null\" format FLOAT_LE }\n"
                                 "    hint { show on description \"integer formats over null\" }\n"
                                 "}\n"
                                 "pcm.velmora_pipe {\n"
                                 "    type file\n"
                                 "    slave.pcm \"null\"\n"
                                 "    file \"" +
                                 (dir->path() / "pipe").string() +
                                 "\"\n"
                                 "    format \"raw\"\n"
                                 "    hint { show on description \"raw stream into a pipe\" }\n"
                                 "}\n";
        test_support::write_file(*dir / "asound.conf", text);
        ::setenv("ALSA_CONFIG_PATH", (*dir / "asound.conf").c_str(), 1);
        return dir;
    }();
    return folder->path();
}

// The FIFO velmora_pipe writes to (not created here).
inline std::filesystem::path alsa_test_pipe() {
    return alsa_test_folder() / "pipe";
}

} // namespace editor::audio_output::test_config
