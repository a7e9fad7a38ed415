/*
 * Does the disk work around one conversion. PrepareOutput and MakeBackup belong before the save
 * and report a failure as false with a reason in `why`; DropUnneededBackup and
 * RemovePictureTemporaries clear up afterwards and stay silent. The note writers put a file
 * identity and the folders made into plain text, which TargetNoteFrom reads back, with paths in
 * hex so that spaces and line ends in them cannot break the format. No state is kept between
 * calls.
 */
#include "upgrade_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "output_target.h"
#include "upgrade.h"

namespace tarvers::host {

namespace {

bool CopyFile(const std::string& from, const std::string& to, std::string& why) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    // O_EXCL makes the open fail where the name is taken, even by a dangling link, so an existing
    // file is never overwritten. The source's permission bits are asked for, less what the umask
    // removes.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    const bool ok = CopyFileTo(from, fd) && ::fsync(fd) == 0;
    // Read before close and unlink, either of which may change errno.
    if (!ok) why = std::strerror(errno);
    if (::close(fd) != 0 && ok) why = std::strerror(errno);
    // A partial copy must not stay: a later run would find a FILE.bak that differs from the file
    // and refuse to convert.
    if (!ok) ::unlink(to.c_str());
    return ok;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// A `folder` of "/" or "out/" already ends in a slash and gets no second one.
std::string PathIn(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The result can be opened as it is: "a.dig" gives ".", "/a.dig" gives "/", "x/a.dig" gives "x".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// lstat, so a symbolic link has its own identity and not that of the file it points to.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

std::string IdentityText(const std::optional<FileIdentity>& identity) {
    if (!identity) return "-";
    return std::to_string(identity->device) + " " + std::to_string(identity->inode);
}

std::optional<FileIdentity> IdentityFromText(const std::string& text) {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    char end = 0;
    // The trailing %c catches leftovers: "5 7" converts two fields and is taken, "5 7x" converts
    // three and is refused. A line end would count as a leftover too, so the caller cuts it off
    // first.
    if (std::sscanf(text.c_str(), "%llu %llu%c", &device, &inode, &end) != 2) return std::nullopt;
    return FileIdentity{static_cast<dev_t>(device), static_cast<ino_t>(inode)};
}

std::string TargetNoteText(const std::optional<FileIdentity>& target) {
    return IdentityText(target) + "\n";
}

std::string MadeFoldersNoteText(const std::vector<std::string>& folders) {
    std::string line = "made";
    for (const std::string& folder : folders) line += " " + HexText(folder);
    return line + "\n";
}

// For "5 7\nmade 61 62\n" the first line end is at 3, "made " starts at 4 and the hex words at 9,
// so the target is device 5, inode 7 and the folders are "a" and "b". A note with only its first
// line, or with no folder after "made", gives an empty list.
TargetNote TargetNoteFrom(const std::string& text) {
    TargetNote note;
    const size_t end = text.find('\n');
    note.target = IdentityFromText(text.substr(0, end));
    if (end == std::string::npos || text.compare(end + 1, 5, "made ") != 0) return note;
    std::istringstream folders(text.substr(end + 6, text.find('\n', end + 1) - end - 6));
    for (std::string hex; folders >> hex;)
        if (const std::string folder = FromHexText(hex); !folder.empty()) note.made.push_back(folder);
    return note;
}

std::string HexText(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// Upper-case digits, an odd length or any other character give "" for the whole text, not a
// partial result. "2f" is 2 * 16 + 15 = 47, the slash.
std::string FromHexText(const std::string& hex) {
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    if (hex.size() % 2 != 0) return {};
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return {};
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

bool PrepareOutput(const std::string& dest, const std::string& output, std::vector<std::string>& made,
                   std::string& why) {
    // `dest` must not be empty and `output` must lie below it. With "out" and "out/a/b.dig" four
    // characters are cut, leaving "a/b.dig"; with "out/" the slash is already counted.
    const std::string rel = output.substr(dest.size() + (dest.back() == '/' ? 0 : 1));
    std::string folder = dest;
    // Stops at each slash, so the folders are made from the outside in and the last part, the
    // file's own name, is never made as a folder. Whoever removes the folders in `made` has to go
    // backwards, inner ones first.
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
        folder = PathIn(dest, rel.substr(0, slash));
        struct stat st {};
        // stat would follow a link and show the folder behind it, so the refusal below would never
        // happen.
        if (::lstat(folder.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                why = "DEST holds " + ShownPath(folder) + " as a symbolic link: no output is written through it";
                return false;
            }
            if (!S_ISDIR(st.st_mode)) {
                why = "DEST holds " + ShownPath(folder) + ", which is not a folder";
                return false;
            }
            continue;
        }
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            why = "cannot create the folder " + ShownPath(folder) + ": " + std::strerror(errno);
            return false;
        }
        made.push_back(folder);
    }
    struct stat st {};
    if (::lstat(output.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        why = "DEST holds " + ShownPath(output) + " as a symbolic link: no output is written through it";
        return false;
    }
    return true;
}

bool MakeBackup(const std::string& file, std::string& backup, std::string& why) {
    const std::string bak = file + ".bak";
    struct stat st {};
    if (::lstat(bak.c_str(), &st) == 0) {
        // The same inode means the backup is still a second name of the file, which saves reading
        // both. Otherwise the bytes decide.
        if (S_ISREG(st.st_mode) && (IdentityOf(bak) == IdentityOf(file) || SameContent(bak, file))) {
            backup = bak;
            return true;
        }
        why = ShownPath(NameOf(bak)) +
              " exists already and differs from the file: it is kept, and the file "
              "is not converted";
        return false;
    }
    // Has to happen before the save: the link keeps the old inode reachable once a new file takes
    // FILE's name.
    if (::link(file.c_str(), bak.c_str()) != 0) {
        std::string copyWhy;
        // A name taken since the lstat above is not tried as a copy; `copyWhy` then stays empty
        // and the message falls back to the text for EEXIST. Other link errors lead to a copy.
        if (errno == EEXIST || !CopyFile(file, bak, copyWhy)) {
            why = "cannot keep a backup " + ShownPath(NameOf(bak)) + ": " +
                  (copyWhy.empty() ? std::strerror(EEXIST) : copyWhy);
            return false;
        }
    }
    backup = bak;
    return true;
}

void DropUnneededBackup(const std::string& file, std::string& backup) {
    if (backup.empty()) return;
    const auto a = IdentityOf(file);
    // Once a save has changed the content, both tests fail and the backup stays. Without an
    // identity, the file itself is gone, and the backup may be the last copy, so it stays too.
    if (a && (a == IdentityOf(backup) || SameContent(file, backup))) {
        ::unlink(backup.c_str());
        backup.clear();
    }
}

void RemovePictureTemporaries(const std::string& picture, std::time_t since) {
    const std::string folder = FolderOf(picture);
    const std::string prefix = NameOf(picture) + ".~";
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return;
    std::vector<std::string> doomed;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Exactly six characters must follow the prefix: for "a.svg" that is "a.svg.~" and six
        // more, 13 in all.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        struct stat st {};
        const std::string path = PathIn(folder, name);
        // One second of slack, since st_mtime holds whole seconds: with `since` 100 a file of 99
        // is removed and one of 98 is left.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime + 1 >= since) doomed.push_back(path);
    }
    ::closedir(d);
    // Removed only after the listing is closed, so that the folder does not change while readdir
    // walks it.
    for (const std::string& path : doomed) ::unlink(path.c_str());
}

bool SameContent(const std::string& a, const std::string& b) {
    struct stat x {};
    struct stat y {};
    // Different sizes settle it without reading; equal ones cost loading both files whole into
    // memory.
    if (::stat(a.c_str(), &x) != 0 || ::stat(b.c_str(), &y) != 0 || x.st_size != y.st_size) return false;
    return Slurp(a) == Slurp(b);
}

}  // namespace tarvers::host
