// A save of `upgrade` that takes its target's place only once the saved file has
// been checked.  The worker saves to a temporary file beside the target, named as
// the plug-in names its own (base/save_temporary.h) and locked as they are, so
// that a worker killed at any moment leaves only a temporary that no save holds,
// which the parent or the next save of the target removes; the target itself
// changes only by the rename of PutInPlace.  A file that fails its check leaves
// the target exactly as it was: the source in place, the earlier output in DEST.
#pragma once

#include <string>

namespace tarvers::host {

class StagedSave {
public:
    // Reserves the first free temporary of `target` beside it, with the owner,
    // group and mode of the file it is to replace (a new file's mode when there
    // is none), so that the plug-in's save onto it keeps them.  Throws ToolError
    // saying why it cannot.
    explicit StagedSave(const std::string& target);
    // Removes the temporary unless it was put in place.
    ~StagedSave();
    StagedSave(const StagedSave&) = delete;
    StagedSave& operator=(const StagedSave&) = delete;

    // Where the save goes.
    const std::string& path() const { return path_; }

    // Holds the file that the save left under the temporary's name, so that
    // no remover of abandoned temporaries takes it while it is checked.  Throws
    // ToolError when the name leads to it no more.
    void HoldSaved();

    // Renames the temporary over the target and flushes the folder.  Throws
    // ToolError when it cannot; the target is then as it was.
    void PutInPlace();

private:
    void Reserve();
    void TakeTargetsOwner();
    // Lets the temporary go and removes it, unless another save holds the name now.
    void Abandon();

    std::string target_;
    std::string folder_;
    std::string name_;  // the temporary's, in folder_
    std::string path_;  // folder_/name_
    int folderFd_ = -1;
    int fd_ = -1;  // the temporary, locked
    bool placed_ = false;
};

// Removes what a worker stopped in the middle of a staged save of `target` left
// in its folder: the temporaries of the target that no save holds, and those
// that the plug-in's save onto one of them left.
void RemoveStagedTemporaries(const std::string& target);

}  // namespace tarvers::host
