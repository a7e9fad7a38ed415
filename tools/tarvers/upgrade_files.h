// The file-system steps of `tarvers upgrade` around a conversion: the folders of
// an output below DEST (made without following a symbolic link), the backup of a
// file replaced in place, and what is left to remove after a worker that was
// stopped (a picture's temporary file, a backup that is not needed; the save's
// own are upgrade_staging's).
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace tarvers::host {

// What tells one file from another that takes its name: a save puts a new file
// in the target's place, so the identity changes exactly when a save completed.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
    bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};
// The identity of what `path` names (not followed), nullopt when nothing does.
std::optional<FileIdentity> IdentityOf(const std::string& path);
// An identity as a line of text, "DEVICE INODE" or "-" for none, and back
// (nullopt for "-" and for any other text).
std::string IdentityText(const std::optional<FileIdentity>& identity);
std::optional<FileIdentity> IdentityFromText(const std::string& text);

// Makes the folders between `dest` and `output` that are missing; fails, saying
// why, where one of them is a symbolic link or no folder, or where `output`
// itself is a symbolic link: an output is never written through a link.  The
// folders made are added to `made`.
bool PrepareOutput(const std::string& dest, const std::string& output, std::vector<std::string>& made,
                   std::string& why);

// FILE.bak holds the original: a second name of the same file, which the save
// does not touch since it puts a new file in FILE's place; a copy where the
// file system has no second names.  A FILE.bak that holds what FILE holds (one
// that an interrupted run made) is taken as it is; another one fails the file.
bool MakeBackup(const std::string& file, std::string& backup, std::string& why);

// A backup of a file that was not replaced is a second copy of what is still
// there: it goes, so that a file left as it was has nothing beside it.
void DropUnneededBackup(const std::string& file, std::string& backup);

// A worker stopped while it wrote a picture leaves the temporary file beside
// it ("NAME.~XXXXXX", WriteWholeFile's): removed when made since `since`.
void RemovePictureTemporaries(const std::string& picture, std::time_t since);

// A worker's note on the file it is on: what the target's name held before it
// touched it, then the folders of DEST that it made for the file, so that the
// parent knows, should the worker die, whether its save had taken the target's
// place and which folders may be left empty.  Every line ends with '\n'.
std::string TargetNoteText(const std::optional<FileIdentity>& target);
std::string MadeFoldersNoteText(const std::vector<std::string>& folders);
struct TargetNote {
    std::optional<FileIdentity> target;
    std::vector<std::string> made;
};
TargetNote TargetNoteFrom(const std::string& text);

// Each byte as two lower-case hex digits, and back ("" for text that is not).
std::string HexText(const std::string& bytes);
std::string FromHexText(const std::string& hex);

// True when both paths hold the same bytes.
bool SameContent(const std::string& a, const std::string& b);

// "folder/name" with one slash between them; `name` alone for an empty folder.
std::string PathIn(const std::string& folder, const std::string& name);
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

}  // namespace tarvers::host
