// Small steps on file descriptors and the temporary folder that several of the
// tool's parts take.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>

namespace tarvers::host {

// Writes all `n` bytes to `fd`, again after a signal; false when the system
// refuses (a closed pipe, a full disk), with errno saying why.
inline bool WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

inline bool WriteAll(int fd, const std::string& text) {
    return WriteAll(fd, text.data(), text.size());
}

// The folder for temporary files: $TMPDIR, else /tmp.
inline std::string TemporaryParent() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace tarvers::host
