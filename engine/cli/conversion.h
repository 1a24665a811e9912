// From what the parser read to the records: `Args` for the whole command line
// and `ModelArgs` for a command that carries the model options.
#pragma once

#include "engine/cli/args.h"
#include "engine/cli/argument_table.h"

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::cli {

// What the parser read for one command: the value of every argument that was
// given or has a default, by identifier (a flag is true when given and false
// otherwise), and the named subcommand's own result. A subcommand holds the
// global `log_format` only when it was given after the subcommand's name.
struct ParsedCommand {
    std::string_view name;
    std::vector<std::pair<std::string_view, Value>> values;
    std::vector<ParsedCommand> subcommand; // at most one

    const Value* find(std::string_view id) const;
};

// The errors say "the following required argument was not provided: {id}"
// for a value the definition guarantees but the parse result lacks.
std::expected<Args, std::string> to_args(const ParsedCommand& root);
std::expected<ModelArgs, std::string> to_model_args(const ParsedCommand& command);

} // namespace engine::cli
