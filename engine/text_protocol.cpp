// SPDX-License-Identifier: MIT
#include "engine/text_protocol.h"

#include <utility>
#include <vector>

#include "engine/moves.h"
#include "engine/position.h"
#include "game/console.h"
#include "game/move.h"
#include "game/notation.h"
#include "game/reach.h"

namespace quill::engine {
namespace {

constexpr std::string_view kProtocolVersion = "1";
constexpr std::string_view kSpaces = " \t";
// What a line may hold and still be blank.
constexpr std::string_view kBlanks = " \t\r";

// Why a line cannot be read as text at all, or nothing when it can: control
// bytes (tabs aside) and bytes that do not form UTF-8 are refused.
std::optional<std::string> unreadable(std::string_view line) {
    bool controls = false;
    for (std::size_t i = 0; i < line.size();) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x80) {
            controls = controls || ((byte < 0x20 && byte != '\t') || byte == 0x7f);
            ++i;
            continue;
        }
        // The length of a UTF-8 sequence and the least value it may encode,
        // so that overlong forms are refused too.
        const int length = byte >= 0xc2 && byte <= 0xdf   ? 2
                           : byte >= 0xe0 && byte <= 0xef ? 3
                           : byte >= 0xf0 && byte <= 0xf4 ? 4
                                                          : 0;
        if (length == 0 || i + length > line.size()) {
            return "the command is not UTF-8 text";
        }
        std::uint32_t code = byte & (0x7f >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(line[i + k]);
            if ((next & 0xc0) != 0x80) {
                return "the command is not UTF-8 text";
            }
            code = (code << 6) | (next & 0x3f);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
            return "the command is not UTF-8 text";
        }
        i += length;
    }
    if (controls) {
        return "the command holds a control character";
    }
    return std::nullopt;
}

// The words of a line, split at spaces and tabs.
std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = line.find_first_not_of(kSpaces);
    while (at != std::string_view::npos) {
        const std::size_t end = std::min(line.find_first_of(kSpaces, at), line.size());
        words.push_back(line.substr(at, end - at));
        at = line.find_first_not_of(kSpaces, end);
    }
    return words;
}

}  // namespace

const ProtocolSession::Command ProtocolSession::kCommands[] = {
    {"protocol_version", 0, &ProtocolSession::protocolVersion},
    {"name", 0, &ProtocolSession::name},
    {"version", 0, &ProtocolSession::version},
    {"list_commands", 0, &ProtocolSession::listCommands},
    {"quit", 0, &ProtocolSession::quit},
    {"clear_board", 0, &ProtocolSession::clearBoard},
    {"setboard", 2, &ProtocolSession::setBoard},
    {"showboard", 0, &ProtocolSession::showBoard},
    {"play", 1, &ProtocolSession::play},
    {"genmove", 0, &ProtocolSession::genMove},
    {"level", 1, &ProtocolSession::setLevel},
    {"legal_moves", 0, &ProtocolSession::legalMoves},
};

ProtocolSession::ProtocolSession(std::string version, Level level, std::uint64_t seed)
    : version_(std::move(version)), level_(level), seed_(seed) {}

std::string ProtocolSession::answer(std::string_view line) {
    // A blank or comment line gets no reply, whatever else it holds, so that a
    // controller counting replies never falls out of step. A lone '\r' counts
    // as a blank.
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos || line[first] == '#') {
        return "";
    }
    Reply reply{false, ""};
    // The limit holds for the line as it came, its DOS line end included.
    const bool overlong = line.size() > kMaxCommandLength;
    if (line.back() == '\r') {
        line.remove_suffix(1);  // a line ended the DOS way
    }
    if (overlong) {
        reply.text = "the line is longer than " + std::to_string(kMaxCommandLength) + " bytes";
    } else if (std::optional<std::string> why = unreadable(line)) {
        reply.text = std::move(*why);
    } else {
        const std::vector<std::string_view> words = wordsOf(line);
        const Command* command = nullptr;
        for (const Command& known : kCommands) {
            if (known.name == words[0]) {
                command = &known;
            }
        }
        const int given = static_cast<int>(words.size()) - 1;
        if (command == nullptr) {
            reply.text = "unknown command";
        } else if (given != command->arguments) {
            reply.text = std::string(command->name) +
                         (command->arguments == 0      ? " takes no argument"
                          : given < command->arguments ? " needs its argument"
                                                       : " has too many arguments");
        } else {
            // The argument is the rest of the line, its words one space apart.
            std::string argument;
            for (int i = 1; i <= given; ++i) {
                argument += (i > 1 ? " " : "") + std::string(words[i]);
            }
            reply = (this->*command->run)(argument);
        }
    }
    return (reply.ok ? "= " : "? ") + reply.text + "\n\n";
}

ProtocolSession::Reply ProtocolSession::protocolVersion(std::string_view) {
    return {true, std::string(kProtocolVersion)};
}

ProtocolSession::Reply ProtocolSession::name(std::string_view) {
    return {true, "Quillmere"};
}

ProtocolSession::Reply ProtocolSession::version(std::string_view) {
    return {true, version_};
}

ProtocolSession::Reply ProtocolSession::listCommands(std::string_view) {
    std::string names;
    for (const Command& command : kCommands) {
        names += (names.empty() ? "" : "\n") + std::string(command.name);
    }
    return {true, names};
}

ProtocolSession::Reply ProtocolSession::quit(std::string_view) {
    quit_ = true;
    return {true, ""};
}

ProtocolSession::Reply ProtocolSession::clearBoard(std::string_view) {
    board_ = Board();
    phase_ = WhiteTurn;
    return {true, ""};
}

bool ProtocolSession::makeMoveHere(CellCoord anchor, CellCoord hover, CellCoord mirror) {
    const bool whiteCouldWin = canStillWin(board_, WhiteTurn);
    const bool blackCouldWin = canStillWin(board_, BlackTurn);
    if (!makeMove(board_, phase_, anchor, hover, mirror)) {
        return false;
    }
    phase_ = phaseAfterMoveOrDraw(board_, phase_);
    // A side that lost its last chance while the other can still win is
    // noted once: halves are never made, so that happens on one move only.
    if (notes_ != nullptr && isTurnPhase(phase_)) {
        if (whiteCouldWin && !canStillWin(board_, WhiteTurn)) {
            *notes_ << kWhiteCannotWinLine << std::endl;
        }
        if (blackCouldWin && !canStillWin(board_, BlackTurn)) {
            *notes_ << kBlackCannotWinLine << std::endl;
        }
    }
    return true;
}

ProtocolSession::Reply ProtocolSession::setBoard(std::string_view text) {
    std::string why;
    std::optional<GamePosition> position = parsePosition(text, &why);
    if (!position) {
        return {false, "malformed position: " + why};
    }
    if (isWon(position->phase)) {
        return {false, "a position to play from has w, b or d to move"};
    }
    board_ = std::move(position->board);
    // Here, as after every move, a board where nobody can win is drawn.
    phase_ = nobodyCanWin(board_) ? Drawn : position->phase;
    return {true, ""};
}

ProtocolSession::Reply ProtocolSession::showBoard(std::string_view) {
    return {true, positionText(board_, phase_)};
}

ProtocolSession::Reply ProtocolSession::play(std::string_view text) {
    std::string why;
    const std::optional<NamedDrag> move = parseMove(text, &why);
    if (!move) {
        return {false, "malformed move: " + why};
    }
    if (isGameOver(phase_)) {
        return {false, "game over"};
    }
    if (!makeMoveHere(move->anchor, move->hover, move->mirror())) {
        return {false, "illegal move"};
    }
    return {true, phase_ == Drawn ? kDrawnLine : consoleLineFor(phase_)};
}

ProtocolSession::Reply ProtocolSession::genMove(std::string_view) {
    if (isGameOver(phase_)) {
        return {false, "game over"};
    }
    if (!searcher_) {
        searcher_.emplace();
    }
    const ComputerMove chosen = chooseMove(*searcher_, board_, phase_, level_, seed_++);
    const std::string moveText = moveName(chosen.anchor, chosen.hover);
    makeMoveHere(chosen.anchor, chosen.hover, chosen.mirror);
    return {true, moveText};
}

ProtocolSession::Reply ProtocolSession::setLevel(std::string_view text) {
    const std::optional<Level> level = levelNamed(text);
    if (!level) {
        return {false, "the levels are easy, normal and hard"};
    }
    level_ = *level;
    return {true, ""};
}

ProtocolSession::Reply ProtocolSession::legalMoves(std::string_view) {
    if (isGameOver(phase_)) {
        return {true, ""};
    }
    Position position(board_, phase_);
    std::vector<Move> moves;
    MoveGenerator().generate(position, moves);
    std::string names;
    for (const Move& move : moves) {
        names += (names.empty() ? "" : " ") + moveName(move.anchorCell(), move.hoverCell());
    }
    return {true, names};
}

void runProtocol(ProtocolSession& session, std::istream& in, std::ostream& out) {
    std::string line;
    while (!session.hasQuit()) {
        // A line is kept up to one byte past the limit, which answer() refuses;
        // the rest of an overlong line is read and dropped.
        line.clear();
        int c = in.get();
        for (; c != std::char_traits<char>::eof() && c != '\n'; c = in.get()) {
            if (line.size() <= kMaxCommandLength) {
                line += static_cast<char>(c);
            }
        }
        const bool ended = c == std::char_traits<char>::eof();
        if (ended && line.empty()) {
            return;
        }
        out << session.answer(line) << std::flush;
        if (ended) {
            return;
        }
    }
}

}  // namespace quill::engine
