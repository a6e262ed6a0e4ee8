// SPDX-License-Identifier: MIT
#pragma once
// Game records: a first line naming the game and the format's version, then
// one move a line in the move notation, in the order they were made. Lines
// that begin with '#' are comments; blank lines are skipped.
//
//   # Quillmere game record, version 1
//   e8-e6
//   d2-e3
//
// A record is written a move at a time, each move's lines in one write, and
// synced to the disk at once, so a game that ends in any way (a power cut
// too) leaves every move made so far. A write that fails (a full disk) is
// taken back to the last whole line and the record stops there: the file
// never holds half a line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/game_phase.h"
#include "game/notation.h"

namespace quill {

constexpr int kRecordVersion = 1;
// The first line of every record, before its version number.
constexpr std::string_view kRecordHeaderPrefix = "# Quillmere game record, version ";
// Far more than any game needs; a larger file is not read.
constexpr std::size_t kMaxRecordBytes = 4 * 1024 * 1024;

// Where reading a record stopped, and why. Line 0 is the file as a whole.
struct RecordError {
    int line = 0;
    std::string message;
};

struct RecordedMove {
    int line;  // the line it stands on, counted from 1
    NamedDrag move;
};

// The moves of a record up to its first line that is not a move, header,
// comment or blank, and that line's error if there is one.
struct GameRecord {
    std::vector<RecordedMove> moves;
    std::optional<RecordError> error;
};

GameRecord readRecord(std::string_view text);
// Reads the file at `path`; an unreadable file gives an error at line 0.
GameRecord readRecordFile(const std::string& path);

// Writes the running game's record to one file.
class RecordWriter {
public:
    RecordWriter() = default;
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Creates (or empties) the file and writes the header; false, with the
    // reason in `why`, when the file cannot be written.
    bool open(const std::string& path, std::string* why);
    // Writes one move made by `mover`, and the result as a comment when the
    // move won or drew the game (`after` is the phase it led to). False, with
    // the reason in `why`, when the move could not be written: the file then
    // ends with the move before, and nothing more is written to it.
    bool write(const NamedDrag& move, GamePhase after, std::string* why = nullptr);
    // Writes `note` as a comment line after the move before (one line: a
    // line break in it is written as a space). False, with the reason, as
    // for a move.
    bool comment(const std::string& note, std::string* why = nullptr);

private:
    // Appends `text` whole and syncs it, or leaves the file as it was and stops.
    bool append(const std::string& text, std::string* why);

    int file_ = -1;
    long long length_ = 0;  // the bytes of the whole lines written
    bool stopped_ = false;
};

}  // namespace quill
