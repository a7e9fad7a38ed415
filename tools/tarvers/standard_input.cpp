/*
 * Makes standard input seekable by copying it whole to a memory file and handing out a path to it.
 */
#include "standard_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system_io.h"
#include "tool_services.h"

namespace tarvers::host {

namespace {

// Reads errno, so it must be called before another system call can change it.
std::string SystemReason(const std::string& what) {
    return "standard input cannot be read: " + what + ": " + std::strerror(errno);
}

// Copies standard input to a new memory file; returns its descriptor.
int ReadIntoMemory() {
    const int fd = ::memfd_create("standard input", MFD_CLOEXEC);
    if (fd < 0) throw ToolError(SystemReason("no memory file can be made"));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t r = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw ToolError(SystemReason("reading"));
        if (r == 0) break;
        if (!WriteAll(fd, buffer, static_cast<size_t>(r))) throw ToolError(SystemReason("keeping it in memory"));
    }
    return fd;
}

}  // namespace

std::string StandardInputPath() {
    // The static runs the copy once, since standard input cannot be read twice; if it throws, the
    // next call tries again. The descriptor stays open on purpose, as the path works only while it
    // does.
    static const int fd = ReadIntoMemory();
    return "/proc/self/fd/" + std::to_string(fd);
}

std::string ShownName(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

std::string OpenedPath(const std::string& path) {
    return path == "-" ? StandardInputPath() : path;
}

}  // namespace tarvers::host
