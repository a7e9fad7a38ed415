#include "platform/posix/save_temporaries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/save_temporary.h"

namespace tarvers::platform {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in the folder still leads to the open file `fd`.
bool NameLeadsTo(int folderFd, const std::string& name, int fd) {
    struct stat byName {};
    struct stat byFd {};
    return ::fstatat(folderFd, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &byFd) == 0 &&
           SameFile(byName, byFd);
}

int OpenForLock(int folderFd, const std::string& name) {
    // A temporary has its target's mode, which may grant reading or writing only.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(folderFd, name.c_str(), O_RDONLY | flags);
    if (fd < 0 && errno == EACCES) fd = ::openat(folderFd, name.c_str(), O_WRONLY | flags);
    return fd;
}

// Removes the temporary `name` when it is a plain file that no save holds.  The
// lock is held while the name is checked and removed, so that a save which made
// a new file under the name meanwhile keeps it.
bool RemoveIfAbandoned(int folderFd, const std::string& name) {
    struct stat st {};
    // Most slots are free: a look at the name is all they cost.
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = OpenForLock(folderFd, name);
    if (fd < 0) return false;
    bool removed = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        removed = NameLeadsTo(folderFd, name, fd) && ::unlinkat(folderFd, name.c_str(), 0) == 0;
    ::close(fd);
    return removed;
}

}  // namespace

bool HoldNewSaveTemporary(int fd, int folderFd, const std::string& name) {
    while (::flock(fd, LOCK_EX) != 0) {
        // A file system without locks: nothing is removed there either.
        if (errno != EINTR) return true;
    }
    return NameLeadsTo(folderFd, name, fd);
}

size_t RemoveAbandonedSaveTemporaries(int folderFd, std::string_view targetName) {
    size_t removed = 0;
    for (size_t slot = 0; slot < kSaveTemporarySlots; ++slot)
        if (RemoveIfAbandoned(folderFd, SaveTemporaryName(targetName, slot))) ++removed;
    return removed;
}

size_t RemoveAbandonedSaveTemporaries(const std::string& folder, std::string_view targetName) {
    const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return 0;
    const size_t removed = RemoveAbandonedSaveTemporaries(folderFd, targetName);
    ::close(folderFd);
    return removed;
}

}  // namespace tarvers::platform
