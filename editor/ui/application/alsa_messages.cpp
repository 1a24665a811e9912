/*
 * Sends ALSA's library messages to the debug log through a handler installed once per process.
 */
#include "editor/ui/application/alsa_messages.h"

#include "logging/process_logging.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace editor::ui {

namespace {

constexpr std::string_view kAlsaLogTarget = "velmora::alsa";

void log_alsa_message(const char* file, int line, const char* function, int error, const char* format, ...) {
    (void)file;
    (void)line;
    // Checked first, so that nothing is formatted when debug logging is off.
    if (!logging::enabled(logging::Level::Debug, kAlsaLogTarget)) {
        return;
    }
    // Longer messages are cut: vsnprintf writes at most 511 characters and the terminator.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logging::emit(logging::Level::Debug, kAlsaLogTarget, text,
                  {{"function", function != nullptr ? function : ""}, {"error", snd_strerror(error)}});
}

} // namespace

void route_alsa_messages_to_log() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(log_alsa_message); });
}

} // namespace editor::ui
