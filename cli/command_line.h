// SPDX-License-Identifier: MIT
#pragma once
// A program's command line read against its table of options, as GNU
// programs read theirs: --name, --name=value or --name value, --help and
// --version, and a refusal in two lines with exit status 2. The game, its
// browser page and quillmere-server share it, so it needs nothing but the
// standard library.

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quill {

// What a program does after reading its command line.
enum class CommandLineAction { Run, PrintHelp, PrintVersion, UsageError };

// A program's modes, a bit each. It runs in mode 0 unless an option picks
// another. Two options that pick modes cannot be given together unless one
// needs the other's mode; an option that needs modes is refused in any other.
using Modes = unsigned;
constexpr Modes modeBit(int mode) {
    return Modes{1} << mode;
}

// One option of a program's table.
template <typename Settings>
struct OptionRule {
    std::string_view name;       // "--level"
    std::string_view valueName;  // how --help shows its value; empty when it takes none
    std::string_view help;
    // Stores the value, given as `--name value` or `--name=value`, or "" for
    // an option that takes none; false refuses it. Options are applied in the
    // order given, so the last of an option given twice counts.
    bool (*apply)(Settings& settings, std::string_view value);
    int mode = 0;     // the mode the option picks; 0 for none
    Modes needs = 0;  // the modes it may be given in; 0 for any
    // The value is taken only as `--name=value`; alone, `apply` gets "".
    bool valueOptional = false;
    // Anything but Run ends the reading at once, as --help does.
    CommandLineAction action = CommandLineAction::Run;
};

template <typename Settings>
using OptionTable = std::vector<OptionRule<Settings>>;

template <typename Settings>
struct CommandLine {
    CommandLineAction action = CommandLineAction::Run;
    Settings options;
    std::string error;  // why the command line was refused, for UsageError
};

// What a program says of itself in --help, --version and its refusals.
struct Program {
    std::string_view name;   // "quillmere": begins every refusal
    std::string_view title;  // begins the version line: "Quillmere"
    std::string_view about;  // --help's lines between the usage line and the options
};

std::string versionText(const Program& program);

// The program's arguments, without its name.
std::vector<std::string_view> argumentsOf(int argc, const char* const* argv);

// The reader's parts that do not depend on the program's settings.
namespace command_line {

// An option of the table as the checks after the reading see it.
struct Shape {
    std::string_view name;
    int mode;
    Modes needs;
    bool given;
};

// Why the options given cannot run together, in the table's order; empty when they can.
std::string clashIn(const std::vector<Shape>& table);

std::string quoted(std::string_view text);
// How --help shows an option: its name, and a placeholder for its value.
std::string synopsis(std::string_view name, std::string_view valueName, bool valueOptional);
std::string usageText(const Program& program,
                      const std::vector<std::pair<std::string, std::string_view>>& lines);
int answer(const Program& program, CommandLineAction action, const std::string& error,
           const std::string& usage, std::ostream& out, std::ostream& err);

// --help and --version, which every program takes after its own options.
template <typename Settings>
const OptionTable<Settings>& helpAndVersion() {
    static const OptionTable<Settings> rules = {
        {"--help", "", "print this help and exit", nullptr, 0, 0, false,
         CommandLineAction::PrintHelp},
        {"--version", "", "print the version and exit", nullptr, 0, 0, false,
         CommandLineAction::PrintVersion},
    };
    return rules;
}

template <typename Settings>
const OptionRule<Settings>* findRule(const OptionTable<Settings>& table, std::string_view name) {
    for (const OptionTable<Settings>* rules : {&table, &helpAndVersion<Settings>()}) {
        for (const OptionRule<Settings>& rule : *rules) {
            if (rule.name == name) {
                return &rule;
            }
        }
    }
    return nullptr;
}

}  // namespace command_line

// Reads the arguments after the program name against `table`: each option in
// turn, its value checked as it comes; then what the options given need of
// each other. The first problem found refuses the whole command line.
template <typename Settings>
CommandLine<Settings> readCommandLine(const std::vector<std::string_view>& args,
                                      const OptionTable<Settings>& table) {
    using command_line::quoted;
    CommandLine<Settings> read;
    const auto refuse = [](std::string why) {
        CommandLine<Settings> refused;
        refused.action = CommandLineAction::UsageError;
        refused.error = std::move(why);
        return refused;
    };
    std::vector<command_line::Shape> shapes;
    for (const OptionRule<Settings>& rule : table) {
        shapes.push_back({rule.name, rule.mode, rule.needs, false});
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.empty() || arg[0] != '-') {
            return refuse("unexpected argument " + quoted(arg));
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const OptionRule<Settings>* rule = command_line::findRule(table, name);
        if (rule == nullptr) {
            return refuse("unknown option " + quoted(name));
        }
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        }
        if (rule->valueName.empty() && value) {
            return refuse("option " + quoted(name) + " takes no value");
        }
        if (!rule->valueName.empty() && !value && !rule->valueOptional) {
            if (i + 1 == args.size()) {
                return refuse("option " + quoted(name) + " needs a value");
            }
            value = args[++i];
        }
        if (rule->action != CommandLineAction::Run) {
            read.action = rule->action;
            return read;
        }
        const std::string_view given = value.value_or("");
        if (!rule->apply(read.options, given)) {
            return refuse("option " + quoted(name) + " does not take " + quoted(given));
        }
        shapes[static_cast<std::size_t>(rule - table.data())].given = true;
    }
    if (std::string clash = command_line::clashIn(shapes); !clash.empty()) {
        return refuse(std::move(clash));
    }
    return read;
}

// --help's text: the usage line, what the program is, and every option with its help.
template <typename Settings>
std::string usageText(const Program& program, const OptionTable<Settings>& table) {
    std::vector<std::pair<std::string, std::string_view>> lines;
    for (const OptionTable<Settings>* rules : {&table, &command_line::helpAndVersion<Settings>()}) {
        for (const OptionRule<Settings>& rule : *rules) {
            lines.emplace_back(
                command_line::synopsis(rule.name, rule.valueName, rule.valueOptional), rule.help);
        }
    }
    return command_line::usageText(program, lines);
}

// Prints what a command line that does not run the program asks for: help
// and version on `out` (status 1, and a write error on `err`, when `out`
// cannot take them), a refusal on `err` in two lines, what was refused and
// where to look for help (status 2). Returns the exit status: 0 for Run.
template <typename Settings>
int answerCommandLine(const Program& program, const OptionTable<Settings>& table,
                      const CommandLine<Settings>& read, std::ostream& out, std::ostream& err) {
    const std::string usage =
        read.action == CommandLineAction::PrintHelp ? usageText(program, table) : "";
    return command_line::answer(program, read.action, read.error, usage, out, err);
}

}  // namespace quill
