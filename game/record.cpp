// SPDX-License-Identifier: MIT
#include "game/record.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "game/console.h"

namespace quill {
namespace {

constexpr std::string_view kBlanks = " \t\r";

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
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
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
    text.resize(kMaxRecordBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        return {{}, RecordError{0, "the file cannot be read"}};
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    return readRecord(text);
}

RecordWriter::~RecordWriter() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool RecordWriter::open(const std::string& path, std::string* why) {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    const std::string header = std::string(kRecordHeaderPrefix) + std::to_string(kRecordVersion);
    if (std::fprintf(file_, "%s\n", header.c_str()) < 0 || std::fflush(file_) != 0) {
        *why = std::strerror(errno);
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

void RecordWriter::write(const NamedDrag& move, GamePhase after) {
    if (file_ == nullptr) {
        return;
    }
    std::fprintf(file_, "%s\n", moveName(move.anchor, move.hover).c_str());
    if (after == WhiteWon || after == BlackWon) {
        std::fprintf(file_, "# %s\n", consoleLineFor(after));
    } else if (after == Drawn) {
        std::fprintf(file_, "# %s\n", kDrawnLine);
    }
    std::fflush(file_);
}

}  // namespace quill
