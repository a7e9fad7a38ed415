/*
 * Decides whether a file is a circuit from its length and at most its first eight bytes, and
 * whether a file name is well-formed UTF-8. JudgeFile does the opening and reading and passes what
 * it got to JudgeHead, which works on the bytes alone. A file that cannot be read gives nullopt
 * and errno; one that can be read but is no circuit gives a verdict with the reason.
 */
#include "circuit_head.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf.h"

namespace tarvers::host {

size_t HeadBytes(int32_t version) {
    return version >= 5 ? 8 : 6;
}

HeadVerdict JudgeHead(const unsigned char* head, size_t headBytes, uint64_t size) {
    HeadVerdict v;
    // Both counts are checked, since the file can shrink between fstat and the reads: size may say
    // 10 when only 2 bytes arrived.
    if (headBytes < 4 || size < 4) {
        v.why = size == 0 ? "an empty file" : "too short to hold a format version (" + std::to_string(size) + " bytes)";
        return v;
    }
    const int32_t version =
        static_cast<int32_t>(static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8 |
                             static_cast<uint32_t>(head[2]) << 16 | static_cast<uint32_t>(head[3]) << 24);
    v.version = version;
    if (version < kOldestFormat || version > kCurrentFormat) {
        v.why = "its head holds no format version from 2 to 7";
        return v;
    }
    if (size < HeadBytes(version)) {
        v.why = "format version " + std::to_string(version) + " in " + std::to_string(size) +
                " bytes, too short for the head of that format (" + std::to_string(HeadBytes(version)) + " bytes)";
        return v;
    }
    v.circuit = true;
    return v;
}

std::optional<HeadVerdict> JudgeFile(const std::string& path, uint64_t& size) {
    // O_NONBLOCK: should the file have turned into a FIFO since it was listed,
    // the open does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // A successful fstat leaves no error behind, so a directory or FIFO needs one set here,
        // after the close, which could change it.
        errno = EINVAL;
        return std::nullopt;
    }
    size = static_cast<uint64_t>(st.st_size);
    unsigned char head[8] = {};
    size_t got = 0;
    while (got < sizeof head) {
        const ssize_t r = ::read(fd, head + got, sizeof head - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return std::nullopt;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    return JudgeHead(head, got, size);
}

bool NameReachesPlugin(const std::string& name) {
    // A byte that starts no sequence of strict UTF-8 is the only thing that the
    // round trip through UTF-16 changes (into U+FFFD).
    for (size_t i = 0; i < name.size();) {
        const size_t at = i;
        // A genuine U+FFFD takes three bytes (EF BF BD) and passes; a replacement that used up one
        // byte marks a broken sequence.
        if (NextCodePoint(name, i) == U'\uFFFD' && i - at == 1) return false;
    }
    return true;
}

}  // namespace tarvers::host
