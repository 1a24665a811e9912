// The enumerations of the application settings that belong to no other part
// of the editor. Their names in the settings file are in settings_text.cpp.
#pragma once

#include <cstdint>

namespace editor::settings {

// The language of the interface: "en-US" or "vi-VN" messages.
enum class UiLanguage : std::uint8_t { English, Vietnamese };

// Which name of a catalogue voice model names a voice: its name, or its
// display name when it has one.
enum class ModelNameMode : std::uint8_t { Romanized, Localized };

// What a playhead placement docks to.
enum class SeekDockMode : std::uint8_t { Free, Grid, Notes, GridAndNotes };

// When the frame loop repaints: on events only, always, or always while
// playback runs.
enum class RunMode : std::uint8_t { Reactive, Continuous, WhilePlaying };

// The renderer the main window opens with.
enum class RendererPref : std::uint8_t { OpenGl, Vulkan };

// How the Vulkan renderer presents frames.
enum class PresentModePref : std::uint8_t { AutoVsync, AutoNoVsync, Fifo, FifoRelaxed, Mailbox, Immediate };

} // namespace editor::settings
