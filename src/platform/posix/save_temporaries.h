// How a save on Linux keeps its temporary file apart from those that a killed
// save left: the save holds an exclusive advisory lock (flock) on its open
// temporary from the moment it exists until the file has taken its target's
// place, and removes only temporaries that nobody holds.  The lock goes with the
// last descriptor of the file, so a save that is killed leaves a temporary that
// the next save of the same target (or the reference host, after stopping a
// worker) removes.  The names come from base/save_temporary.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvers::platform {

// Takes the lock of a temporary that the caller has just made in the folder
// `folderFd` under `name`, waiting for a remover that holds it for a moment.
// False when the name no longer leads to that file (a remover took it for a
// killed save's): the caller closes it and makes another.  On a file system
// without locks the file is taken as it is.
bool HoldNewSaveTemporary(int fd, int folderFd, const std::string& name);

// Removes the temporaries of a target named `targetName` in the folder
// `folderFd` that no save holds.  Returns how many it removed.
size_t RemoveAbandonedSaveTemporaries(int folderFd, std::string_view targetName);

// The same in the folder at the path `folder` ("" for the current folder).
size_t RemoveAbandonedSaveTemporaries(const std::string& folder, std::string_view targetName);

}  // namespace tarvers::platform
