// SPDX-License-Identifier: MIT
#include "online/seat_file.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quill::online {
namespace {

std::string errorText() {
    return std::strerror(errno);
}

// Twelve bytes of the SHA-256 of the server and the way, in hex: a file name
// that no address can bend into a path.
std::string fileNameFor(const std::string& server, const std::string& way) {
    const std::string key = server + "\n" + way;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = "seat-";
    for (int i = 0; i < 12; ++i) {
        name += kHex[digest[i] >> 4];
        name += kHex[digest[i] & 15];
    }
    return name + ".json";
}

bool makeFolder(const std::string& folder, std::string* why) {
    // Each missing folder on the way, the last one private.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), slash == std::string::npos ? 0700 : 0755) != 0 &&
            errno != EEXIST) {
            if (why)
                *why = "cannot make the folder " + part + ": " + errorText();
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

// The seat folder, opened for the files in it once it is found to be a folder
// of this user's that nobody else may write in: anyone who could would plant
// a seat of their choosing, or a FIFO or a link, under the name this game
// reads and writes. -1 with errno ENOENT and no reason when it is not there.
int openFolder(const std::string& folder, std::string* why) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && why)
            *why = "cannot open the seat folder " + folder + ": " + errorText();
        return -1;
    }
    struct stat info {};
    std::string trouble;
    if (::fstat(fd, &info) != 0) {
        trouble = "cannot examine the seat folder " + folder + ": " + errorText();
    } else if (info.st_uid != ::geteuid()) {
        trouble = "the seat folder " + folder + " belongs to another user";
    } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        trouble = "the seat folder " + folder + " may be written by others";
    }
    if (trouble.empty())
        return fd;
    ::close(fd);
    if (why)
        *why = trouble;
    errno = EPERM;
    return -1;
}

// Closes the folder however the caller leaves.
struct FolderCloser {
    int fd;
    ~FolderCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

std::string seatFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/quillmere";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/state/quillmere";
    return "";
}

SeatFile::SeatFile(std::string folder, const std::string& server, const std::string& way)
    : folder_(std::move(folder)),
      name_(fileNameFor(server, way)),
      path_(folder_.empty() ? "" : folder_ + "/" + name_),
      server_(server),
      way_(way) {}

std::string SeatFile::trouble() const {
    if (path_.empty())
        return "neither XDG_STATE_HOME nor HOME names a folder to keep the seat in";
    std::string why;
    const FolderCloser folder{openFolder(folder_, &why)};
    return why;
}

std::optional<StoredSeat> SeatFile::load(std::string* why) const {
    if (why)
        why->clear();
    if (path_.empty())
        return std::nullopt;
    const FolderCloser folder{openFolder(folder_, why)};
    if (folder.fd < 0)
        return std::nullopt;
    // Not waiting for a writer, should a FIFO be there: what is there is checked before it is read.
    const int fd =
        ::openat(folder.fd, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) {
            if (why)
                *why = path_ + " is a symbolic link, not a file";
        } else if (errno != ENOENT && why) {
            *why = "cannot read " + path_ + ": " + errorText();
        }
        return std::nullopt;
    }
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (why)
            *why = path_ + " is not a file";
        return std::nullopt;
    }
    char chunk[512];
    ssize_t got = 0;
    while (text.size() <= kLongestSeatFile && (got = ::read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    std::string reason;
    auto seat = parseSeat(text, &reason);
    if (!seat) {
        if (why)
            *why = path_ + " is not a seat file: " + reason;
        return std::nullopt;
    }
    if (seat->server != server_ || seat->way != way_) {
        if (why)
            *why = path_ + " holds a seat of another server or game";
        return std::nullopt;
    }
    return seat;
}

bool SeatFile::store(const StoredSeat& seat, std::string* why) const {
    if (path_.empty()) {
        if (why)
            *why = "neither XDG_STATE_HOME nor HOME names a folder to keep the seat in";
        return false;
    }
    if (!makeFolder(folder_, why))
        return false;
    const FolderCloser folder{openFolder(folder_, why)};
    if (folder.fd < 0) {
        if (errno == ENOENT && why)
            *why = "the seat folder " + folder_ + " went away";
        return false;
    }
    const std::string temporary = name_ + ".new";
    ::unlinkat(folder.fd, temporary.c_str(), 0);
    const int fd = ::openat(folder.fd, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (why)
            *why = "cannot write " + path_ + ".new: " + errorText();
        return false;
    }
    const std::string text = seatText(seat);
    const bool written =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::renameat(folder.fd, temporary.c_str(), folder.fd, name_.c_str()) != 0) {
        if (why)
            *why = "cannot write " + path_ + ": " + errorText();
        ::unlinkat(folder.fd, temporary.c_str(), 0);
        return false;
    }
    return true;
}

void SeatFile::remove() const {
    if (path_.empty())
        return;
    const FolderCloser folder{openFolder(folder_, nullptr)};
    if (folder.fd >= 0)
        ::unlinkat(folder.fd, name_.c_str(), 0);
}

}  // namespace quill::online
