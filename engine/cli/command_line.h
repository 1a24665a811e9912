// Reading the engine's command line: the parser definition built from the
// argument table, the parse, and the conversion into `Args`.
//
// A parse or conversion failure, a help request (`-h`, `--help`, or the
// `help` subcommand) and a version request (`-V`, `--version`) end the
// process before anything else happens; they come back as an `EarlyExit`
// holding the texts to print and the exit status.
#pragma once

#include "engine/cli/args.h"

#include <span>
#include <string>
#include <variant>

namespace engine::cli {

struct EarlyExit {
    int status = 0;  // 0 for help and version, 2 for an argument error
    std::string out; // for standard output
    std::string err; // for standard error
};

using CommandLine = std::variant<Args, EarlyExit>;

// `argv` is the process's: the program name first, then the arguments
// unchanged (they need not be UTF-8).
CommandLine parse_command_line(std::span<const std::string> argv);

} // namespace engine::cli
