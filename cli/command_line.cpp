// SPDX-License-Identifier: MIT
#include "cli/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef QUILLMERE_VERSION
#error "QUILLMERE_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace quill {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // what was asked for could not be printed
constexpr int kExitUsage = 2;    // the shells' and GNU tools' status for a misused command

// Prints `text` and makes sure it got out, as GNU programs do: help or a
// version sent into a full disk or a closed pipe is a failure, not a success.
int printAll(const Program& program, const std::string& text, std::ostream& out,
             std::ostream& err) {
    errno = 0;
    out << text;
    out.flush();
    if (out) {
        return kExitSuccess;
    }
    const int why = errno;
    err << program.name << ": write error";
    if (why != 0) {
        err << ": " << std::strerror(why);
    }
    err << "\n";
    return kExitFailure;
}

}  // namespace

std::string versionText(const Program& program) {
    return std::string(program.title) +
           " " QUILLMERE_VERSION
           "\n"
           "Copyright (C) 2026 The Quillmere developers\n"
           "License MIT: <https://opensource.org/licenses/MIT>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::vector<std::string_view> argumentsOf(int argc, const char* const* argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return args;
}

namespace command_line {

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

namespace {

// Why `option` cannot be given with the modes the others picked; empty when it can.
std::string misplaced(const Shape& option, const std::vector<Shape>& table) {
    Modes picked = 0;
    const Shape* picker = nullptr;  // the first other option that picks a mode
    for (const Shape& other : table) {
        if (other.given && other.mode != 0 && &other != &option) {
            picked |= modeBit(other.mode);
            picker = picker != nullptr ? picker : &other;
        }
    }
    if ((option.needs & (picker != nullptr ? picked : modeBit(0))) != 0) {
        return "";
    }
    if (picker != nullptr && (option.needs & modeBit(0)) != 0) {
        return "options " + quoted(option.name) + " and " + quoted(picker->name) +
               " cannot be combined";
    }
    std::vector<std::string> needed;
    for (const Shape& other : table) {
        if (other.mode != 0 && (option.needs & modeBit(other.mode)) != 0) {
            needed.push_back(quoted(other.name));
        }
    }
    std::string why = "option " + quoted(option.name) + " needs ";
    for (std::size_t i = 0; i < needed.size(); ++i) {
        why += (i == 0 ? "" : i + 1 == needed.size() ? " or " : ", ") + needed[i];
    }
    return why;
}

}  // namespace

std::string clashIn(const std::vector<Shape>& table) {
    // First an option that needs another mode than 0, given without it; then
    // one given in a mode it has no place in; then two modes given together.
    for (const bool needsAMode : {true, false}) {
        for (const Shape& option : table) {
            const bool needy = (option.needs & modeBit(0)) == 0;
            if (option.given && option.needs != 0 && needy == needsAMode) {
                if (std::string why = misplaced(option, table); !why.empty()) {
                    return why;
                }
            }
        }
    }
    for (auto first = table.begin(); first != table.end(); ++first) {
        for (auto second = first + 1; second != table.end(); ++second) {
            if (first->given && second->given && first->mode != 0 && second->mode != 0 &&
                (first->needs & modeBit(second->mode)) == 0 &&
                (second->needs & modeBit(first->mode)) == 0) {
                return "options " + quoted(first->name) + " and " + quoted(second->name) +
                       " cannot be combined";
            }
        }
    }
    return "";
}

std::string synopsis(std::string_view name, std::string_view valueName, bool valueOptional) {
    std::string shown(name);
    if (!valueName.empty()) {
        const std::string value = "=" + std::string(valueName);
        shown += valueOptional ? "[" + value + "]" : value;
    }
    return shown;
}

std::string usageText(const Program& program,
                      const std::vector<std::pair<std::string, std::string_view>>& lines) {
    std::size_t width = 0;
    for (const auto& [shown, help] : lines) {
        width = std::max(width, shown.size());
    }
    std::string text = "Usage: " + std::string(program.name) + " [OPTION]...\n" +
                       std::string(program.about) + "\nOptions:\n";
    for (const auto& [shown, help] : lines) {
        text +=
            "  " + shown + std::string(width - shown.size() + 3, ' ') + std::string(help) + "\n";
    }
    return text;
}

int answer(const Program& program, CommandLineAction action, const std::string& error,
           const std::string& usage, std::ostream& out, std::ostream& err) {
    switch (action) {
        case CommandLineAction::PrintHelp:
            return printAll(program, usage, out, err);
        case CommandLineAction::PrintVersion:
            return printAll(program, versionText(program), out, err);
        case CommandLineAction::UsageError:
            err << program.name << ": " << error << "\n"
                << "Try '" << program.name << " --help' for more information.\n";
            return kExitUsage;
        case CommandLineAction::Run:
            break;
    }
    return kExitSuccess;
}

}  // namespace command_line
}  // namespace quill
