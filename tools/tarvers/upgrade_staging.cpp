#include "upgrade_staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/save_temporary.h"
#include "platform/posix/save_temporaries.h"
#include "tool_services.h"
#include "upgrade_files.h"

namespace tarvers::host {

namespace {

[[noreturn]] void Refused(const std::string& what, int err) {
    throw ToolError(what + ": " + std::strerror(err));
}

// The temporary takes the owner, group and mode of the file it will replace,
// as far as the process may give them (a change of owner clears the set-user
// and set-group bits, so the mode comes last).  Returns false when the owner
// could not be given: the new file would be this process's own.
bool TakeOwnerAndMode(int fd, const struct stat& old) {
    bool owner = ::fchown(fd, old.st_uid, old.st_gid) == 0;
    if (!owner && errno == EPERM) {
        const int groupOnly = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        static_cast<void>(groupOnly);
    }
    ::fchmod(fd, old.st_mode & 07777);
    return owner;
}

void TakeNewFileMode(int fd) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
}

}  // namespace

StagedSave::StagedSave(const std::string& target) : target_(target), folder_(FolderOf(target)) {
    folderFd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) Refused("the folder " + folder_ + " cannot be reached", errno);
    try {
        Reserve();
        TakeTargetsOwner();
    } catch (...) {
        Abandon();
        throw;
    }
}

void StagedSave::TakeTargetsOwner() {
    struct stat old {};
    if (::lstat(target_.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
        TakeNewFileMode(fd_);
        return;
    }
    // A file whose owner the new one cannot have is replaced only by a process
    // that may write it, as a save in its place would be.
    if (!TakeOwnerAndMode(fd_, old) && old.st_uid != ::geteuid() &&
        ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
        Refused("it cannot be replaced", errno);
}

// The first free slot, after the slots that killed saves left have been freed;
// a slot whose new file a remover took for a killed save's is tried again.
void StagedSave::Reserve() {
    const std::string targetName = NameOf(target_);
    platform::RemoveAbandonedSaveTemporaries(folderFd_, targetName);
    size_t tries = 0;
    for (size_t slot = 0; slot < kSaveTemporarySlots && tries < 4 * kSaveTemporarySlots; ++tries) {
        name_ = SaveTemporaryName(targetName, slot);
        fd_ = ::openat(folderFd_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            if (errno != EEXIST) Refused("the temporary file beside it cannot be made", errno);
            ++slot;
            continue;
        }
        if (platform::HoldNewSaveTemporary(fd_, folderFd_, name_)) {
            path_ = folder_ + "/" + name_;
            return;
        }
        ::close(fd_);
        fd_ = -1;
    }
    fd_ = -1;
    throw ToolError("the temporary file beside it cannot be made: its " + std::to_string(kSaveTemporarySlots) +
                    " names are all held by other saves of the file");
}

StagedSave::~StagedSave() {
    if (!placed_) Abandon();
    if (fd_ >= 0) ::close(fd_);
    if (folderFd_ >= 0) ::close(folderFd_);
}

void StagedSave::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Without the lock the temporary is an abandoned one, removed as such: a
    // save of the same target that took the name meanwhile keeps its file.
    if (!name_.empty()) platform::RemoveAbandonedSaveTemporaries(folderFd_, NameOf(target_));
    ::close(folderFd_);
    folderFd_ = -1;
}

void StagedSave::HoldSaved() {
    // The save put a new file under the name: the lock went with the old one.
    const int fd = ::openat(folderFd_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) Refused("the saved file is gone before it was checked", errno);
    ::close(fd_);
    fd_ = fd;
    if (!platform::HoldNewSaveTemporary(fd_, folderFd_, name_))
        throw ToolError("the saved file was taken away before it was checked");
}

void StagedSave::PutInPlace() {
    if (::renameat(folderFd_, name_.c_str(), folderFd_, NameOf(target_).c_str()) != 0)
        Refused("the checked file cannot take the file's place", errno);
    placed_ = true;
    ::close(fd_);
    fd_ = -1;
    // The new name is recorded in the folder; flushing it makes it survive a
    // power cut.  The file is in place already, so a folder that cannot be
    // flushed does not fail the file.
    const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

void RemoveStagedTemporaries(const std::string& target) {
    const int folderFd = ::open(FolderOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return;
    const std::string name = NameOf(target);
    // The plug-in's own temporaries of a save onto a staged temporary first,
    // then the staged temporaries themselves.
    for (size_t slot = 0; slot < kSaveTemporarySlots; ++slot)
        platform::RemoveAbandonedSaveTemporaries(folderFd, SaveTemporaryName(name, slot));
    platform::RemoveAbandonedSaveTemporaries(folderFd, name);
    ::close(folderFd);
}

}  // namespace tarvers::host
