// quillstone: the engine's process entry. Reads the command line, starts
// process logging under the data directory, runs exactly one command and
// turns its outcome into the exit status: 0 on success (and after help or
// version), 1 when logging cannot start or the command fails, 2 for an
// argument error. Standard output carries only what the command writes.
// SIGTERM, SIGINT and SIGHUP remove the command's temporary files before
// they end the process with their usual status.
#include "engine/cli/command_line.h"
#include "engine/cli/runners.h"
#include "engine/paths.h"
#include "logging/process_logging.h"

#include "base/memory_policy.h"
#include "base/termination_signals.h"
#include "base/version.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kComponent = "quillstone";

void write_all(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv) {
    base::apply_memory_policy();
    // A write to a peer that has gone is an error value (EPIPE), never a signal;
    // so is a write past the file-size limit (EFBIG), which then fails as a
    // full disk does and lets the command remove its temporary files.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    base::end_cleanly_on_termination_signals();

    const std::vector<std::string> words(argv, argv + argc);
    engine::cli::CommandLine command_line = engine::cli::parse_command_line(words);
    if (const auto* early = std::get_if<engine::cli::EarlyExit>(&command_line)) {
        write_all(stdout, early->out);
        write_all(stderr, early->err);
        return early->status;
    }
    engine::cli::Args args = std::get<engine::cli::Args>(std::move(command_line));

    const bool json = args.log_format == engine::cli::LogFormat::Json;
    if (auto logging = logging::init_process_logging(kComponent, engine::default_data_dir(), json);
        !logging) {
        const engine::ErrorChain chain = engine::ErrorChain::from_messages(logging.error().messages());
        write_all(stderr, "Error: " + engine::format_error_chain(chain) + "\n");
        return 1;
    }
    logging::emit(logging::Level::Info, kComponent, "CLI startup",
                  {{"version", base::kVersion},
                   {"process_id", static_cast<std::uint32_t>(getpid())},
                   {"log_format", logging::Debugged{std::string(debug_name(args.log_format))}}});

    engine::cli::RunResult result = engine::cli::run_command(std::move(args));
    if (!result) {
        const std::string text = engine::format_error_chain(result.error());
        logging::emit(logging::Level::Error, kComponent, "CLI command failed",
                      {{"error", logging::Debugged{text}}});
        write_all(stderr, "Error: " + text + "\n");
        return 1;
    }
    return 0;
}
