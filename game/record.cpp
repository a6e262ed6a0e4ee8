// SPDX-License-Identifier: MIT
#include "game/record.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "game/console.h"

namespace quill {
namespace {

// Turns a record's text into moves, and writes a running game out line by line. Reading goes from
// file to text to lines: the first line must pass the header check, and each later one is skipped,
// parsed as a move, or ends the reading with its error while the moves before it are kept. Writing
// needs a successful open first. Header, moves and notes then all go through append, which keeps
// count of the whole lines' bytes so that a failed write can be cut back to them.
constexpr std::string_view kBlanks = " \t\r";

// Taking '\r' off as well lets a file with CRLF line ends read like any other. The result is a
// view into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view line) {
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = line.find_last_not_of(kBlanks);
    return line.substr(first, last - first + 1);
}

// The header's version, or an error for a first line that is not a header.
std::optional<RecordError> checkHeader(std::string_view line) {
    const RecordError notARecord{1, "not a Quillmere game record (its first line should be '" +
                                        std::string(kRecordHeaderPrefix) +
                                        std::to_string(kRecordVersion) + "')"};
    if (line.substr(0, kRecordHeaderPrefix.size()) != kRecordHeaderPrefix) {
        return notARecord;
    }
    const std::string_view version = line.substr(kRecordHeaderPrefix.size());
    // Compared as text, not as a number, so with version 1 a header ending in "01" is refused.
    if (version != std::to_string(kRecordVersion)) {
        return RecordError{1, "record version '" + std::string(version) +
                                  "' is not one this game reads (it reads version " +
                                  std::to_string(kRecordVersion) + ")"};
    }
    return std::nullopt;
}

}  // namespace

GameRecord readRecord(std::string_view text) {
    GameRecord record;
    if (text.size() > kMaxRecordBytes) {
        record.error = RecordError{0, "the file is larger than any game record"};
        return record;
    }
    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        // A last line without a line break makes find return npos, which min turns into the text's
        // size. In "ab\ncd" the lines are 0 to 2 and 3 to 5; start then becomes 6 and the loop
        // ends.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
        // Counted before anything is skipped, so the numbers in moves and errors match the lines
        // of the file.
        ++number;
        if (number == 1) {
            record.error = checkHeader(line);
            if (record.error) {
                return record;
            }
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::string why;
        const std::optional<NamedDrag> move = parseMove(line, &why);
        if (!move) {
            record.error = RecordError{number, "not a move: " + why};
            return record;
        }
        record.moves.push_back({number, *move});
    }
    if (number == 0) {
        record.error = RecordError{0, "the file is empty"};
    }
    return record;
}

GameRecord readRecordFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {{}, RecordError{0, std::strerror(errno)}};
    }
    std::string text;
    // One byte over the limit, so that a larger file fills the buffer and readRecord refuses it by
    // size, without the rest being read.
    text.resize(kMaxRecordBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reaching the end early sets eof and fail but not bad, so a file shorter than the buffer goes
    // on, cut to its real length by gcount.
    if (in.bad()) {
        return {{}, RecordError{0, "the file cannot be read"}};
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    return readRecord(text);
}

RecordWriter::~RecordWriter() {
    if (file_ >= 0) {
        ::close(file_);
    }
}

bool RecordWriter::open(const std::string& path, std::string* why) {
    file_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file_ < 0) {
        *why = std::strerror(errno);
        return false;
    }
    length_ = 0;
    stopped_ = false;
    const std::string header = std::string(kRecordHeaderPrefix) + std::to_string(kRecordVersion);
    if (!append(header + "\n", why)) {
        ::close(file_);
        file_ = -1;
        return false;
    }
    return true;
}

bool RecordWriter::write(const NamedDrag& move, GamePhase after, std::string* why) {
    // The move and its result go out in a single append, so a cut after a failure covers both.
    std::string lines = moveName(move.anchor, move.hover) + "\n";
    if (after == WhiteWon || after == BlackWon) {
        lines += std::string("# ") + consoleLineFor(after) + "\n";
    } else if (after == Drawn) {
        lines += std::string("# ") + kDrawnLine + "\n";
    }
    // append writes its reason without a null check, while `why` may be null here; hence the local
    // string.
    std::string reason;
    if (file_ < 0 || stopped_) {
        reason = "the record was stopped before";
    } else if (append(lines, &reason)) {
        return true;
    }
    if (why != nullptr) {
        *why = reason;
    }
    return false;
}

bool RecordWriter::comment(const std::string& note, std::string* why) {
    std::string line = "# " + note;
    // A line break inside the note would start a line without '#', which readRecord would try to
    // parse as a move. "a\nb" is written as "# a b".
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::string reason;
    if (file_ < 0 || stopped_) {
        reason = "the record was stopped before";
    } else if (append(line + "\n", &reason)) {
        return true;
    }
    if (why != nullptr) {
        *why = reason;
    }
    return false;
}

bool RecordWriter::append(const std::string& text, std::string* why) {
    int error = 0;
    // A write may take only part of the text: if 4 of 10 bytes go, the next call sends the other
    // 6. An interrupted call (EINTR) leaves error at 0 and is tried again.
    for (std::size_t done = 0; done < text.size() && error == 0;) {
        const ssize_t written = ::write(file_, text.data() + done, text.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written == 0) {
            // A write of nothing sets no errno; giving it an error of its own keeps the loop from
            // spinning.
            error = ENOSPC;
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    if (error == 0 && ::fsync(file_) != 0) {
        error = errno;
    }
    if (error == 0) {
        // Grows only after the sync, so a failed fsync also cuts the new text off again.
        length_ += static_cast<long long>(text.size());
        return true;
    }
    *why = std::strerror(error);
    // Whatever part of the lines reached the file goes again, so the record
    // ends with a whole line; nothing is written after this.
    if (::ftruncate(file_, static_cast<off_t>(length_)) != 0) {
        ::close(file_);
        file_ = -1;
    }
    stopped_ = true;
    return false;
}

}  // namespace quill
