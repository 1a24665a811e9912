/*
 * Turns the program's words into Args, or into an EarlyExit that carries a status and the text to
 * print. The parser is built from the argument table, check_words filters the words, CLI11 parses
 * them, and read_command gathers typed values and defaults, which to_args converts. Help, version
 * and errors leave this path early. The order matters: the word checks must precede the parser,
 * which would accept some of the words they refuse, and the option counts can be read only after
 * it has run.
 */
#include "engine/cli/command_line.h"

#include "engine/cli/argument_table.h"
#include "engine/cli/conversion.h"

#include "base/unicode.h"
#include "base/version.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace engine::cli {

namespace {

// Not in the subcommand table, so find_subcommand does not know it; the functions below that deal
// with command names test for it separately.
constexpr std::string_view kHelpCommand = "help";

// One declared argument and the parser's option for it.
struct Declared {
    // Points into the static table. The option belongs to its CLI::App, so it must not be used
    // after the Definition is gone.
    const ArgumentEntry* entry;
    CLI::Option* option;
};

struct DeclaredCommand {
    std::string_view name;
    // Owned by the root parser, or the root itself for the top command, so this record may be
    // moved freely.
    CLI::App* app;
    std::vector<Declared> arguments;
};

// The parser definition of the whole command line, built from the table.
struct Definition {
    CLI::App root{std::string(kProgramDescription), std::string(kProgramName)};
    // Holds the address of this object's own root, so a Definition has to stay where it was built;
    // it is passed by reference.
    DeclaredCommand top{kProgramName, &root, {}};
    std::vector<DeclaredCommand> subcommands;
    CLI::App* help = nullptr;
    CLI::Option* help_topic = nullptr;
};

// The help column: the table's text, then the default and the accepted values.
std::string describe(const ArgumentEntry& entry) {
    std::string text(entry.help);
    // Puts a space between parts but not in front of the first: an entry without help text, such
    // as output_dir, reads "[default: output]".
    const auto append = [&text](const std::string& part) {
        if (!text.empty()) {
            text += ' ';
        }
        text += part;
    };
    if (!entry.default_text.empty()) {
        append(fmt::format("[default: {}]", entry.default_text));
    }
    if (const std::vector<std::string_view> values = possible_values(entry.kind); !values.empty()) {
        append(fmt::format("[possible values: {}]", fmt::join(values, ", ")));
    }
    return text;
}

// Adds one table entry to a parser and records the pair, so that read_command can later find the
// option's result by its entry. Required, repeated and invalid values are all refused by the
// parser through what is set here.
void declare(DeclaredCommand& command, const ArgumentEntry& entry) {
    CLI::Option* option = nullptr;
    if (entry.kind == ValueKind::Flag) {
        option = command.app->add_flag(long_name(entry.id));
        option->disable_flag_override();
    } else {
        // CLI11 takes a name without dashes as a positional, so LABEL is passed bare, while
        // threads becomes "-n,--threads".
        std::string names = entry.positional ? std::string(entry.value_name) : long_name(entry.id);
        if (!entry.short_name.empty()) {
            names = fmt::format("-{},{}", entry.short_name, names);
        }
        option = command.app->add_option(names);
        option->type_name("");
        if (!entry.positional) {
            option->option_text(std::string(entry.value_name));
        }
        // A validator reports success with an empty string and failure with a message. The typed
        // value is dropped here because the parser stores just text; read_command reads that text
        // again.
        option->check(CLI::Validator(
            [kind = entry.kind](std::string& text) {
                std::expected<Value, std::string> value = read_value(kind, text);
                return value ? std::string() : value.error();
            },
            ""));
    }
    option->description(describe(entry));
    // A second use of an option is an error instead of replacing the first, so read_command can
    // take the front result. parse_error_message rewords this error.
    option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    if (entry.required) {
        option->required();
    }
    command.arguments.push_back({&entry, option});
}

void declare_all(DeclaredCommand& command, std::span<const ArgumentEntry> entries) {
    for (const ArgumentEntry& entry : entries) {
        declare(command, entry);
    }
}

void add_help_flag(CLI::App& app) {
    app.set_help_flag("-h,--help", "Print help");
}

// Declaration order: `--log-format`, the subcommands, LABEL, the model
// options, the render options; the generated help and version options last.
void build(Definition& d) {
    d.root.set_help_flag(); // added again at the end, to be listed last
    // Zero allows a plain render from the root; at most one subcommand can be named.
    d.root.require_subcommand(0, 1);
    declare(d.top, log_format_argument());
    for (const CommandEntry& entry : subcommands()) {
        CLI::App* app = d.root.add_subcommand(std::string(entry.name), std::string(entry.description));
        DeclaredCommand command{entry.name, app, {}};
        // A separate option from the root's, so both "--log-format json timing" and "timing
        // --log-format json" parse, and each place keeps its own count.
        declare(command, log_format_argument());
        declare_all(command, entry.arguments);
        if (entry.model_options) {
            declare_all(command, model_arguments());
        }
        add_help_flag(*app);
        d.subcommands.push_back(std::move(command));
    }
    d.help = d.root.add_subcommand(std::string(kHelpCommand),
                                   "Print this message or the help of the given subcommand(s)");
    d.help_topic = d.help->add_option("SUBCOMMAND");
    d.help_topic->description("Print help for the subcommand(s)");
    d.help_topic->type_name("");
    // Topics are looked up in the table, so "help timing" passes and "help help" is refused.
    d.help_topic->check(CLI::Validator(
        [](std::string& text) {
            return find_subcommand(text) != nullptr
                       ? std::string()
                       : fmt::format("unrecognized subcommand '{}'", base::utf8_lossy(text));
        },
        ""));
    add_help_flag(*d.help);

    declare(d.top, label_argument());
    declare_all(d.top, model_arguments());
    declare_all(d.top, render_arguments());
    add_help_flag(d.root);
    d.root.set_version_flag("-V,--version", fmt::format("{} {}", kProgramName, base::kVersion),
                            "Print version");
}

// --- Word checks ---------------------------------------------------------
//
// The parser takes a few words that this command line refuses: a value that
// begins with "-" given as a separate word (it would read a negative number,
// or even the next option, as the value), a value joined to a flag, and
// positional words beyond a subcommand's own. It also reads "--name=" as a
// missing value where this command line means an empty one. These rules are
// checked, and "--name=" split into "--name" and "", before the parser runs.

struct WordRules {
    std::vector<std::string> value_options; // "--stem", "-n", ...
    std::vector<std::string> flags;         // "--skip-timing", "--help", ...
};

// Collects the names of the root and of all subcommands into one set, whichever command is in use.
// Whether an option belongs to the named command is left to the parser. Names shared by several
// commands appear more than once, which does not matter for a search.
WordRules word_rules() {
    WordRules rules;
    const auto add = [&rules](const ArgumentEntry& entry) {
        if (entry.positional) {
            return;
        }
        if (entry.kind == ValueKind::Flag) {
            rules.flags.push_back(long_name(entry.id));
            return;
        }
        rules.value_options.push_back(long_name(entry.id));
        if (!entry.short_name.empty()) {
            rules.value_options.push_back(fmt::format("-{}", entry.short_name));
        }
    };
    add(log_format_argument());
    for (const ArgumentEntry& entry : model_arguments()) {
        add(entry);
    }
    for (const ArgumentEntry& entry : render_arguments()) {
        add(entry);
    }
    for (const CommandEntry& command : subcommands()) {
        for (const ArgumentEntry& entry : command.arguments) {
            add(entry);
        }
    }
    // These two are made by the parser, not the table, so they are added by hand; this gets
    // "--help=x" refused like a value on any other flag.
    rules.flags.insert(rules.flags.end(), {"--help", "--version"});
    return rules;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// How many positional words a subcommand takes.
std::size_t positional_capacity(std::string_view command) {
    if (command == kHelpCommand) {
        return 1;
    }
    const CommandEntry* entry = find_subcommand(command);
    if (entry == nullptr) {
        return 0;
    }
    return static_cast<std::size_t>(std::count_if(entry->arguments.begin(), entry->arguments.end(),
                                                  [](const ArgumentEntry& a) { return a.positional; }));
}

bool is_subcommand(std::string_view word) {
    return word == kHelpCommand || find_subcommand(word) != nullptr;
}

// The character after a leading "-" or "--" that makes a word an option name.
bool starts_option_name(char c) {
    // Digits are excluded, so "-5" is treated as a negative number given as a separate word and is
    // refused.
    return c != '-' && c != '!' && c != ' ' && c != '\n' && !(c >= '0' && c <= '9');
}

// A refused word, and the subcommand named before it (empty for the root).
struct WordError {
    std::string message;
    // A view into the caller's words, so it is valid only while they live.
    std::string_view command;
};

// Walks the words once, remembering the subcommand, the positionals after it and whether "--" was
// seen. It returns the words to parse, changed just where an empty value is split off, or the
// first refusal. Unknown options pass through for the parser to report.
std::expected<std::vector<std::string>, WordError> check_words(std::span<const std::string> words) {
    const WordRules rules = word_rules();
    std::vector<std::string> out;
    std::optional<std::string_view> command;
    std::size_t positionals = 0;
    bool only_positionals = false;
    const auto refuse = [&command](std::string message) {
        return std::unexpected(WordError{std::move(message), command.value_or(std::string_view{})});
    };
    const auto positional = [&](const std::string& word) -> std::expected<void, std::string> {
        if (!command) {
            // The first matching word becomes the command; before it, positionals are passed on
            // uncounted. After "--" a word such as "timing" is plain text and names no command.
            if (!only_positionals && is_subcommand(word)) {
                command = word;
            }
            return {};
        }
        // Counts words after the subcommand: "timing a.lab b.lab" reaches 2 against a capacity of
        // 1 and is refused at "b.lab".
        if (++positionals > positional_capacity(*command)) {
            return std::unexpected(fmt::format("unexpected argument '{}' found", base::utf8_lossy(word)));
        }
        return {};
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // The empty test has to come before word[0]. An empty word counts as a positional.
        if (only_positionals || word.empty() || word[0] != '-') {
            if (auto ok = positional(word); !ok) {
                return refuse(ok.error());
            }
            out.push_back(word);
            continue;
        }
        if (word == "--") {
            only_positionals = true;
            out.push_back(word);
            continue;
        }
        const bool long_form = word.starts_with("--");
        const std::size_t name_start = long_form ? 2 : 1;
        // Catches a lone "-", "-5" and "---x"; the size test keeps the index inside the word.
        if (word.size() <= name_start || !starts_option_name(word[name_start])) {
            return refuse(fmt::format(
                "unexpected argument '{}' found; a value that begins with '-' must be joined to its "
                "option with '='",
                base::utf8_lossy(word)));
        }
        // Just long options are split at "=". A joined short form such as "-n4" goes to the parser
        // whole, since that text is not in the name lists.
        const std::size_t equals = long_form ? word.find('=') : std::string::npos;
        const std::string name = word.substr(0, equals);
        if (equals != std::string::npos) {
            if (contains(rules.flags, name)) {
                return refuse(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                          base::utf8_lossy(word.substr(equals + 1)), name));
            }
            // In "--stem=" the "=" is at index 6 of 7 characters, so nothing follows it, and the
            // option is passed as "--stem" and "". stem accepts the empty text; a path option then
            // fails in read_value.
            if (equals + 1 == word.size() && contains(rules.value_options, name)) {
                out.push_back(name); // an empty value, not a missing one
                out.emplace_back();
                continue;
            }
            // The joined form is kept as it is, which is how a value beginning with "-" gets
            // through, as in "--stem=-a".
            out.push_back(word);
            continue;
        }
        out.push_back(word);
        if (!contains(rules.value_options, name)) {
            continue;
        }
        // The next word is refused as a value even when it is a known option: "--stem
        // --skip-timing" reports a missing value for "--stem".
        if (i + 1 == words.size() || words[i + 1].starts_with("-")) {
            return refuse(
                fmt::format("a value is required for '{}' but none was supplied (a value that begins "
                            "with '-' must be joined to its option with '=')",
                            name));
        }
        // Taking the value here keeps the loop from seeing it, so in "--stem timing" the second
        // word does not name a command.
        out.push_back(words[++i]);
    }
    return out;
}

// --- Parse result --------------------------------------------------------

// The given values and the defaults of one command; flags are false unless
// given. The global option counts on a subcommand only when given there.
ParsedCommand read_command(const DeclaredCommand& command, bool is_root) {
    ParsedCommand parsed{.name = command.name, .values = {}, .subcommand = {}};
    for (const Declared& declared : command.arguments) {
        const ArgumentEntry& entry = *declared.entry;
        // Starts as an error that means "no value". An option neither given nor defaulted stays
        // that way and is left out of the result, not stored as empty.
        std::expected<Value, std::string> value = std::unexpected(std::string());
        if (declared.option->count() > 0) {
            value = entry.kind == ValueKind::Flag
                        ? Value(true)
                        : read_value(entry.kind, declared.option->results().front());
        } else if (entry.kind == ValueKind::Flag) {
            value = Value(false);
        } else if (!entry.default_text.empty() && (is_root || &entry != &log_format_argument())) {
            value = read_value(entry.kind, entry.default_text);
        }
        if (value) {
            parsed.values.emplace_back(entry.id, *std::move(value));
        }
    }
    return parsed;
}

// The command whose usage an error shows: the subcommand named on the
// command line, else the root.
EarlyExit argument_error(const Definition& d, std::string_view message, std::string_view command = {}) {
    const CLI::App* app = &d.root;
    for (const CLI::App* sub : d.root.get_subcommands()) {
        app = sub;
    }
    for (const DeclaredCommand& declared : d.subcommands) {
        if (declared.name == command) {
            app = declared.app;
        }
    }
    // The help command is not in the list searched above, so it needs its own test.
    if (command == kHelpCommand) {
        app = d.help;
    }
    std::string name(kProgramName);
    if (app != &d.root) {
        name += " " + app->get_name();
    }
    std::string usage = CLI::Formatter().make_usage(app, name);
    while (!usage.empty() && usage.back() == '\n') {
        usage.pop_back();
    }
    return EarlyExit{
        .status = 2,
        .out = {},
        .err = fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message, usage)};
}

// The parser words a repeated option as a count; say what happened instead.
std::string parse_error_message(const Definition& d, const CLI::Error& error) {
    const auto repeated = [](const DeclaredCommand& command) -> const ArgumentEntry* {
        for (const Declared& declared : command.arguments) {
            if (declared.option->count() > 1) {
                return declared.entry;
            }
        }
        return nullptr;
    };
    const ArgumentEntry* entry = repeated(d.top);
    for (const DeclaredCommand& command : d.subcommands) {
        if (entry == nullptr) {
            entry = repeated(command);
        }
    }
    if (entry != nullptr) {
        const std::string name = entry->positional ? std::string(entry->value_name) : long_name(entry->id);
        return fmt::format("the argument '{}' cannot be used multiple times", name);
    }
    return error.what();
}

} // namespace

CommandLine parse_command_line(std::span<const std::string> argv) {
    Definition d;
    build(d);
    // Drops the program name. An empty argv is passed on unchanged, because subspan(1) needs at
    // least one element.
    const std::span<const std::string> words = argv.empty() ? argv : argv.subspan(1);
    std::expected<std::vector<std::string>, WordError> checked = check_words(words);
    if (!checked) {
        return argument_error(d, checked.error().message, checked.error().command);
    }
    // CLI11's vector overload takes words from the back, so they must be handed over in reverse.
    std::vector<std::string> reversed(checked->rbegin(), checked->rend());
    try {
        d.root.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return EarlyExit{.status = 0, .out = d.root.help(), .err = {}};
    } catch (const CLI::CallForVersion& version) {
        return EarlyExit{.status = 0, .out = fmt::format("{}\n", version.what()), .err = {}};
    } catch (const CLI::Error& error) {
        return argument_error(d, parse_error_message(d, error));
    }

    if (d.help->parsed()) {
        if (d.help_topic->count() > 0) {
            const std::string& topic = d.help_topic->results().front();
            for (const DeclaredCommand& command : d.subcommands) {
                if (command.name == topic) {
                    return EarlyExit{
                        .status = 0, .out = command.app->help(std::string(kProgramName)), .err = {}};
                }
            }
        }
        // Goes to the formatter directly: root.help() would pass on to the parsed help command and
        // print its help instead of the root's.
        return EarlyExit{.status = 0,
                         .out = d.root.get_formatter()->make_help(&d.root, std::string(kProgramName),
                                                                  CLI::AppFormatMode::Normal),
                         .err = {}};
    }

    // The root's values and defaults are read even when a subcommand is named, as the result
    // carries both. At most one subcommand is added, by the limit set in build.
    ParsedCommand root = read_command(d.top, true);
    for (const DeclaredCommand& command : d.subcommands) {
        if (command.app->parsed()) {
            root.subcommand.push_back(read_command(command, false));
        }
    }
    // Reports what the parser could not judge; the usage shown is that of the subcommand it
    // parsed, if there is one.
    std::expected<Args, std::string> args = to_args(root);
    if (!args) {
        return argument_error(d, args.error());
    }
    return *std::move(args);
}

} // namespace engine::cli
