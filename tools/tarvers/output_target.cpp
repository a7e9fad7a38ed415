#include "output_target.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "base/save_temporary.h"
#include "system_io.h"

namespace tarvers::host {

namespace {

std::string TemporaryFolder() {
    const std::string parent = TemporaryParent();
    std::string pattern = parent + "/tarvers-out-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("standard output: no temporary folder can be made in " + parent + ": " +
                                 std::strerror(errno));
    return pattern;
}

// What a signal that ends the tool (Ctrl-C, kill, a closed terminal) in the
// middle of a save to standard output removes: the file, the temporaries that
// the plug-in's save makes beside it, and their folder.  Kept as plain arrays,
// so that the handler does nothing but unlink and rmdir.
struct Leftovers {
    char files[kSaveTemporarySlots + 1][PATH_MAX];
    char folder[PATH_MAX];
};
Leftovers gLeftovers;
volatile sig_atomic_t gArmed = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gBefore[std::size(kEndingSignals)];

void RemoveLeftoversAndEnd(int signal) {
    if (gArmed != 0) {
        for (const char* file : gLeftovers.files) ::unlink(file);
        ::rmdir(gLeftovers.folder);
    }
    // The handler was reset to the default on entry: the signal, raised again,
    // ends the tool as it would have.
    ::raise(signal);
}

bool Copied(char* to, const std::string& from) {
    if (from.size() >= PATH_MAX) return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

// Arms the handler for the file `name` in `folder`, for each ending signal that
// the tool does not ignore.
void RemoveOnEndingSignals(const std::string& folder, const std::string& name) {
    bool fits = Copied(gLeftovers.folder, folder) && Copied(gLeftovers.files[0], folder + "/" + name);
    for (size_t slot = 0; slot < kSaveTemporarySlots; ++slot)
        fits = fits && Copied(gLeftovers.files[slot + 1], folder + "/" + SaveTemporaryName(name, slot));
    if (!fits) return;
    gArmed = 1;
    struct sigaction on {};
    on.sa_handler = RemoveLeftoversAndEnd;
    on.sa_flags = SA_RESETHAND;
    sigemptyset(&on.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
        ::sigaction(kEndingSignals[i], nullptr, &gBefore[i]);
        if (gBefore[i].sa_handler == SIG_DFL) ::sigaction(kEndingSignals[i], &on, nullptr);
    }
}

void KeepOnEndingSignals() {
    if (gArmed == 0) return;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &gBefore[i], nullptr);
    gArmed = 0;
}

}  // namespace

OutputTarget::OutputTarget(const std::string& given, const std::string& name) {
    if (given != "-") {
        path_ = given;
        return;
    }
    folder_ = TemporaryFolder();
    path_ = folder_ + "/" + name;
    RemoveOnEndingSignals(folder_, name);
}

OutputTarget::~OutputTarget() {
    if (folder_.empty()) return;
    KeepOnEndingSignals();
    // The plug-in's own temporary file is gone by now unless a save was cut
    // short; the folder holds nothing else.
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
}

std::string StandardOutputFailure(int error) {
    if (error == EPIPE) return "standard output was closed before all of it was written";
    return "cannot write to standard output: " + std::string(std::strerror(error));
}

void OutputTarget::Deliver() const {
    if (!toStandardOutput()) return;
    std::fflush(stdout);
    // The file and its folder go before the copy, which waits as long as the
    // reader does: a Ctrl-C then leaves nothing in the temporary folder.
    const int in = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error("standard output: " + path_ + " cannot be read: " + std::strerror(errno));
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
    const bool ok = CopyAll(in, STDOUT_FILENO);
    const int saved = errno;
    ::close(in);
    if (!ok) throw std::runtime_error(StandardOutputFailure(saved));
}

bool CopyFileTo(const std::string& path, int fd) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const bool ok = CopyAll(in, fd);
    const int saved = errno;
    ::close(in);
    errno = saved;
    return ok;
}

bool CopyAll(int in, int fd) {
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t r = ::read(in, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) ok = false;
        if (r <= 0) break;
        if (!WriteAll(fd, buffer, static_cast<size_t>(r))) {
            ok = false;
            break;
        }
    }
    return ok;
}

namespace {

// A device, a pipe or a socket takes what is written into it: a file put in
// its place would take it away (as root, a /dev/stdout named as the output).
void WriteInto(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    bool ok = fd >= 0 && WriteAll(fd, content.data(), content.size());
    int saved = errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) throw std::runtime_error(path + ": cannot be written: " + std::strerror(saved));
}

}  // namespace

void WriteWholeFile(const std::string& path, const std::string& content) {
    if (path == "-") {
        std::fflush(stdout);
        if (!WriteAll(STDOUT_FILENO, content.data(), content.size()))
            throw std::runtime_error(StandardOutputFailure(errno));
        return;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        WriteInto(path, content);
        return;
    }
    std::string temp = path + ".~XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throw std::runtime_error(path + ": cannot be written: " + std::strerror(errno));
    // The mode a plain create would give, not mkstemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    bool ok = WriteAll(fd, content.data(), content.size());
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        throw std::runtime_error(path + ": cannot be written: " + std::strerror(saved));
    }
}

}  // namespace tarvers::host
