// The Linux host binding: host windows and modules are the structs of
// tarvers/posix_binding.h, settings come from an INI-style file, the ANSI code
// page is a setting decoded with iconv.
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

#include "base/failure.h"
#include "base/save_temporary.h"
#include "base/utf.h"
#include "platform/platform.h"
#include "platform/posix/save_temporaries.h"
#include "tarvers/posix_binding.h"

namespace tarvers::platform {

intptr_t SendHostMessage(TWindowHandle window, uint32_t msg, uintptr_t wparam) {
    auto* w = static_cast<TarversWindow*>(window);
    if (w == nullptr || w->send == nullptr) return 0;
    return w->send(w, msg, wparam, 0);
}

void* FindEntry(TModuleHandle module, const char* name) {
    auto* m = static_cast<TarversModule*>(module);
    if (m == nullptr || m->find_entry == nullptr) return nullptr;
    return m->find_entry(m, name);
}

namespace {

std::string NativePath(const char16_t* path) {
    return path == nullptr ? std::string() : Utf8FromUtf16(path);
}

class PosixInput final : public InputFile {
public:
    explicit PosixInput(int fd) : fd_(fd) {}
    ~PosixInput() override { ::close(fd_); }
    size_t Read(void* dst, size_t n) override {
        size_t got = 0;
        auto* out = static_cast<char*>(dst);
        while (got < n) {
            ssize_t r = ::read(fd_, out + got, n - got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) failed_ = true;
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        return got;
    }
    bool Failed() const override { return failed_; }
    bool Seek(uint64_t pos) override {
        return ::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(pos);
    }
    uint64_t Size() override {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }

private:
    int fd_;
    bool failed_ = false;
};

// Words for a failure of the file system that tell a user what to change.
std::string SystemReason(int err) {
    switch (err) {
        case ENOSPC:
            return "no space is left on the device";
        case EDQUOT:
            return "the disk quota is used up";
        case EROFS:
            return "the file system is read-only";
        case EFBIG:
            return "the file is too large for the file system";
        case EIO:
            return "the device reported an input/output error";
        default:
            return std::strerror(err);
    }
}

// The folder part of a path: "" when it has none, "/" for the root.
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string InFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The folder for messages and for the calls that take one.
std::string FolderForUse(const std::string& path) {
    std::string folder = FolderOf(path);
    return folder.empty() ? std::string(".") : folder;
}

std::string KindName(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

// As many links as the system follows in one path.
constexpr int kMaxLinks = 40;

// Follows the symbolic links that `path` names to the file that a save replaces,
// as an open for writing would: the link stays a link, and the file it leads to
// is written anew beside itself.  A link that leads nowhere gives the place where
// the new file will be.
FileStatus FollowLinks(std::string& path) {
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
        std::string to(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256, '\0');
        for (;;) {
            ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
            if (n < 0)
                return FileStatus::Failed("the symbolic link " + path + " cannot be read: " + SystemReason(errno));
            if (static_cast<size_t>(n) < to.size()) {
                to.resize(static_cast<size_t>(n));
                break;
            }
            to.resize(to.size() * 2);
        }
        if (to.empty()) return FileStatus::Failed("the symbolic link " + path + " leads nowhere");
        path = to[0] == '/' ? to : InFolder(FolderOf(path), to);
    }
    return FileStatus::Failed("the target's symbolic links go round in a loop or through more than " +
                              std::to_string(kMaxLinks) + " links");
}

// Refuses what a save must not replace: a folder, anything but a regular file, a
// read-only file.  A file counts as read-only when its mode grants no write
// permission to anyone, as a superuser may write it all the same, or when this
// process may not write it.  `existing` tells whether there is a file to replace;
// when there is none, its folder must be there.
FileStatus CheckTarget(const std::string& path, struct stat& st, bool& existing) {
    existing = false;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return FileStatus::Failed("the target is a folder");
        if (!S_ISREG(st.st_mode))
            return FileStatus::Failed("the target is not a regular file but " + KindName(st.st_mode));
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return FileStatus::Failed("the target is read-only (its mode grants no write permission)");
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
            if (errno == EROFS) return FileStatus::Failed("the target is on a read-only file system");
            return FileStatus::Failed("the target is read-only for this user");
        }
        existing = true;
        return {};
    }
    const int err = errno;
    if (!path.empty() && path.back() == '/')
        return FileStatus::Failed("the file name ends in a slash, as a folder's does");
    if (err == ENOENT) {
        const std::string folder = FolderForUse(path);
        struct stat fst {};
        if (::stat(folder.c_str(), &fst) != 0) {
            if (errno == ENOENT) return FileStatus::Failed("the folder " + folder + " does not exist");
            if (errno == ENOTDIR) return FileStatus::Failed("a part of the folder " + folder + " is not a folder");
            return FileStatus::Failed("the folder " + folder + " cannot be reached: " + SystemReason(errno));
        }
        if (!S_ISDIR(fst.st_mode)) return FileStatus::Failed(folder + " is not a folder");
        return {};
    }
    if (err == ENOTDIR) return FileStatus::Failed("a part of the target's folder is not a folder");
    if (err == EACCES) return FileStatus::Failed("the target's folder cannot be reached (no search permission)");
    if (err == ENAMETOOLONG) return FileStatus::Failed("the target's name is too long");
    return FileStatus::Failed("the target cannot be examined: " + SystemReason(err));
}

// The pieces of one call of writev: far below the system's IOV_MAX.
constexpr size_t kMaxPieces = 256;

// Writes every byte of the pieces in order, as few calls as the system allows.
FileStatus WriteAllPieces(int fd, const WritePiece* pieces, size_t count) {
    iovec vec[kMaxPieces];
    while (count > 0) {
        const size_t batch = std::min(count, kMaxPieces);
        size_t bytes = 0;
        for (size_t i = 0; i < batch; ++i) {
            vec[i] = {const_cast<void*>(pieces[i].data), pieces[i].size};
            bytes += pieces[i].size;
        }
        iovec* next = vec;
        size_t left = batch;
        while (bytes > 0) {
            ssize_t w = ::writev(fd, next, static_cast<int>(left));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return FileStatus::Failed(SystemReason(errno));
            if (w == 0) return FileStatus::Failed("the device took no more bytes");
            bytes -= static_cast<size_t>(w);
            // Past what went out: whole pieces, then part of the next one.
            auto done = static_cast<size_t>(w);
            while (left > 0 && done >= next->iov_len) {
                done -= next->iov_len;
                ++next;
                --left;
            }
            if (left > 0) {
                next->iov_base = static_cast<char*>(next->iov_base) + done;
                next->iov_len -= done;
            }
        }
        pieces += batch;
        count -= batch;
    }
    return {};
}

// A save's temporary file, held locked from its making until it has taken its
// target's place (save_temporaries.h), and reached through its folder's
// descriptor so that the folder that was checked is the one written.
class PosixOutput final : public OutputFile {
public:
    PosixOutput(int fd, int folderFd, std::string temp, std::string target)
        : fd_(fd), folderFd_(folderFd), temp_(std::move(temp)), target_(std::move(target)) {}
    ~PosixOutput() override {
        // Removed while still locked, so that nobody takes it for a killed save's.
        if (!committed_) ::unlinkat(folderFd_, temp_.c_str(), 0);
        ::close(fd_);
        ::close(folderFd_);
    }
    FileStatus Write(const WritePiece* pieces, size_t count) override {
        FileStatus written = WriteAllPieces(fd_, pieces, count);
        if (!written.ok()) return written;
        off_t bytes = 0;
        for (size_t i = 0; i < count; ++i) bytes += static_cast<off_t>(pieces[i].size);
        // The disk starts on what is written while the save prepares the rest, so
        // that the flush of Commit waits only for the last of it.  A file system
        // without the call writes everything at the flush, as before.
        ::sync_file_range(fd_, size_, bytes, SYNC_FILE_RANGE_WRITE);
        size_ += bytes;
        return written;
    }
    FileStatus Commit() override {
        // Space that the file system promised may run out only when the data goes out.
        if (::fsync(fd_) != 0) return FileStatus::Failed(SystemReason(errno));
        if (::renameat(folderFd_, temp_.c_str(), folderFd_, NameOf(target_).c_str()) != 0) {
            if (errno == EISDIR) return FileStatus::Failed("the target is a folder");
            return FileStatus::Failed("the new file cannot take the target's place: " + SystemReason(errno));
        }
        committed_ = true;
        SyncFolder();
        return {};
    }

private:
    // The new name is recorded in the folder; flushing the folder makes it survive
    // a power cut.  The file is in place already, so a folder that cannot be
    // flushed (a file system without the call) does not fail the save.
    void SyncFolder() const {
        int dir = ::open(FolderForUse(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return;
        ::fsync(dir);
        ::close(dir);
    }

    int fd_;
    int folderFd_;
    std::string temp_;
    std::string target_;
    off_t size_ = 0;  // of what Write wrote
    bool committed_ = false;
};

// Why the temporary file cannot be made in `folder`.
FileStatus TemporaryRefused(int err, const std::string& folder) {
    const std::string why = "the temporary file beside it cannot be made: ";
    if (err == EACCES || err == EPERM) return FileStatus::Failed(why + "the folder " + folder + " is not writable");
    if (err == ENOENT) return FileStatus::Failed("the folder " + folder + " does not exist");
    return FileStatus::Failed(why + SystemReason(err));
}

// Why the temporary file cannot be made in the folder open as `folderFd`.  A
// folder that is still there and yet finds no new name is one whose file system
// takes no files, such as /proc.
FileStatus TemporaryRefusedIn(int err, int folderFd, const std::string& folder) {
    struct stat st {};
    if (err == ENOENT && ::fstat(folderFd, &st) == 0 && st.st_nlink > 0)
        return FileStatus::Failed("the temporary file beside it cannot be made: the folder " + folder +
                                  " takes no new files");
    return TemporaryRefused(err, folder);
}

// Makes and locks a temporary file of the target `name` in the folder: the first
// free slot, after the slots that killed saves left have been freed.  A slot
// whose new file a remover took for a killed save's is tried again.
FileStatus MakeTemporary(int folderFd, const std::string& folder, const std::string& name, int& fd, std::string& temp) {
    RemoveAbandonedSaveTemporaries(folderFd, name);
    size_t tries = 0;
    for (size_t slot = 0; slot < kSaveTemporarySlots && tries < 4 * kSaveTemporarySlots; ++tries) {
        temp = SaveTemporaryName(name, slot);
        fd = ::openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != EEXIST) return TemporaryRefusedIn(errno, folderFd, folder);
            ++slot;
            continue;
        }
        if (HoldNewSaveTemporary(fd, folderFd, temp)) return {};
        ::close(fd);
    }
    fd = -1;
    return FileStatus::Failed("the temporary file beside it cannot be made: its " +
                              std::to_string(kSaveTemporarySlots) + " names are all held by other saves of the file");
}

// The new file gets the owner and group of the file it replaces where the process
// may give them (a superuser always; an owner the group when it belongs to it),
// then its mode: a change of owner clears the set-user and set-group bits.
void KeepOwnerAndMode(int fd, const struct stat& old) {
    // Where the process may give neither, the new file is its own, as any new file is.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno == EPERM) {
        int groupOnly = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        static_cast<void>(groupOnly);
    }
    ::fchmod(fd, old.st_mode & 07777);
}

}  // namespace

std::unique_ptr<InputFile> OpenForReading(const char16_t* path) {
    std::string p = NativePath(path);
    if (p.empty()) return nullptr;
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixInput>(fd);
}

FileStatus CreateReplacing(const char16_t* path, std::unique_ptr<OutputFile>& file) {
    std::string target = NativePath(path);
    if (target.empty()) return FileStatus::Failed("the document has no file name");
    if (FileStatus followed = FollowLinks(target); !followed.ok()) return followed;
    struct stat st {};
    bool existing = false;
    if (FileStatus checked = CheckTarget(target, st, existing); !checked.ok()) return checked;

    const std::string folder = FolderForUse(target);
    const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return TemporaryRefused(errno, folder);
    int fd = -1;
    std::string temp;
    if (FileStatus made = MakeTemporary(folderFd, folder, NameOf(target), fd, temp); !made.ok()) {
        ::close(folderFd);
        return made;
    }
    if (existing) {
        KeepOwnerAndMode(fd, st);
    } else {
        // A new file gets the mode a plain create would give it.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    file = std::make_unique<PosixOutput>(fd, folderFd, std::move(temp), std::move(target));
    return {};
}

namespace {
// The unwinding of a C++ exception always releases it: no call leaves it taken.
std::recursive_mutex gReaderLock;
}  // namespace

void RunUnderReaderLock(void (*body)(void*), void* context) {
    std::lock_guard<std::recursive_mutex> lock(gReaderLock);
    body(context);
}

namespace {

std::string SettingsPath() {
    if (const char* p = std::getenv(TARVERS_SETTINGS_ENV); p != nullptr && *p != '\0') return p;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x != '\0')
        return std::string(x) + "/tarvers/settings.ini";
    if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0')
        return std::string(h) + "/.config/tarvers/settings.ini";
    return {};
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Registry names compare without regard to letter case.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool ParseInt32(const std::string& text, int32_t& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0') return false;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

namespace {

enum class Lookup { NoKey, Missing, Found };

// The text of setting `name` in section `section` of the settings file.  A
// section that the file does not have is a key that does not open.
Lookup FindSetting(const std::string& section, const char* name, std::string& value) {
    std::string path = SettingsPath();
    if (path.empty()) return Lookup::NoKey;
    std::ifstream in(path);
    if (!in) return Lookup::NoKey;
    const std::string header = "[" + section + "]";
    bool inSection = false;
    bool sectionSeen = false;
    std::string line;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t[0] == '[') {
            inSection = SameName(t, header);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        if (!SameName(Trim(t.substr(0, eq)), name)) continue;
        value = Trim(t.substr(eq + 1));
        return Lookup::Found;
    }
    return sectionSeen ? Lookup::Missing : Lookup::NoKey;
}

}  // namespace

std::string CircuitSettingPlace(const char* name) {
    std::string path = SettingsPath();
    return std::string(name) + " (section [SoftWare\\Tarvel\\Circuit] of the settings file " +
           (path.empty() ? std::string("that has no place: neither TARVERS_SETTINGS nor HOME is set") : path) + ")";
}

SettingStatus ReadCircuitSetting(const char* name, int32_t& value) {
    std::string text;
    switch (FindSetting("SoftWare\\Tarvel\\Circuit", name, text)) {
        case Lookup::NoKey:
            return SettingStatus::NoKey;
        case Lookup::Missing:
            return SettingStatus::Missing;
        case Lookup::Found:
            break;
    }
    return ParseInt32(text, value) ? SettingStatus::Found : SettingStatus::WrongType;
}

namespace {

// The Windows code pages of single- and multi-byte text, with the name iconv
// knows each by where that is not "CP" and the number.  UTF-16 and UTF-32
// (1200, 1201, 12000, 12001) are no such code page: Windows does not decode
// them as bytes either.
struct WindowsCodePage {
    uint16_t number;
    const char* iconvName;  // null: "CP" and the number
};
constexpr WindowsCodePage kWindowsCodePages[] = {
    {37, "IBM037"},        {437, nullptr},          {500, nullptr},         {708, "ASMO-708"},
    {737, nullptr},        {775, nullptr},          {850, nullptr},         {852, nullptr},
    {855, nullptr},        {857, nullptr},          {858, nullptr},         {860, nullptr},
    {861, nullptr},        {862, nullptr},          {863, nullptr},         {864, nullptr},
    {865, nullptr},        {866, nullptr},          {869, nullptr},         {870, nullptr},
    {874, nullptr},        {875, nullptr},          {932, nullptr},         {936, nullptr},
    {949, nullptr},        {950, nullptr},          {1026, nullptr},        {1047, nullptr},
    {1140, nullptr},       {1141, nullptr},         {1142, nullptr},        {1143, nullptr},
    {1144, nullptr},       {1145, nullptr},         {1146, nullptr},        {1147, nullptr},
    {1148, nullptr},       {1149, nullptr},         {1250, nullptr},        {1251, nullptr},
    {1252, nullptr},       {1253, nullptr},         {1254, nullptr},        {1255, nullptr},
    {1256, nullptr},       {1257, nullptr},         {1258, nullptr},        {1361, nullptr},
    {10000, "MACINTOSH"},  {10007, "MAC-CYRILLIC"}, {10017, "MAC-UK"},      {10029, "MAC-CENTRALEUROPE"},
    {10079, "MAC-IS"},     {20127, "US-ASCII"},     {20273, "IBM273"},      {20277, "IBM277"},
    {20278, "IBM278"},     {20280, "IBM280"},       {20284, "IBM284"},      {20285, "IBM285"},
    {20290, "IBM290"},     {20297, "IBM297"},       {20420, "IBM420"},      {20423, "IBM423"},
    {20424, "IBM424"},     {20866, "KOI8-R"},       {20871, "IBM871"},      {20880, "IBM880"},
    {20905, "IBM905"},     {20932, "EUC-JP"},       {20936, "GB2312"},      {21025, "IBM1025"},
    {21866, "KOI8-U"},     {28591, "ISO-8859-1"},   {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"}, {28595, "ISO-8859-5"},   {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"}, {28599, "ISO-8859-9"},   {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"},
    {38598, "ISO-8859-8"}, {50220, "ISO-2022-JP"},  {50225, "ISO-2022-KR"}, {50227, "ISO-2022-CN"},
    {50930, "IBM930"},     {50933, "IBM933"},       {50935, "IBM935"},      {50937, "IBM937"},
    {50939, "IBM939"},     {51932, "EUC-JP"},       {51936, "EUC-CN"},      {51949, "EUC-KR"},
    {54936, "GB18030"},    {65000, "UTF-7"},        {65001, "UTF-8"},
};

constexpr unsigned kUtf8 = 65001;

// The iconv name of a Windows code page; empty when Windows has no such code page.
std::string IconvName(unsigned number) {
    for (const WindowsCodePage& cp : kWindowsCodePages)
        if (cp.number == number) return cp.iconvName != nullptr ? cp.iconvName : "CP" + std::to_string(number);
    return {};
}

// The length of the invalid UTF-8 sequence at `p` that becomes one U+FFFD: the
// lead byte with the continuation bytes that fit it (its longest valid start),
// as Windows replaces what it cannot decode.
size_t InvalidUtf8Length(const uint8_t* p, size_t n) {
    const uint8_t b = p[0];
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    size_t k = 1;
    while (k <= need && k < n && p[k] >= lo && p[k] <= hi) {
        ++k;
        lo = 0x80;
        hi = 0xBF;
    }
    return k;
}

// Decodes one code page, chosen again only when the setting changes.  A code page
// of single bytes decodes through a table of its 256 characters; one with lead
// bytes or shift states goes through iconv.  A byte that a code page does not
// define becomes the unit of the same value, as Windows decodes it; in UTF-8 a
// sequence that is not UTF-8 becomes U+FFFD.
class AnsiDecoder {
public:
    ~AnsiDecoder() { Close(); }

    bool Ready() const { return ready_; }
    void Forget() { ready_ = false; }

    // Takes a Windows code page; false when Windows or iconv does not know it.
    bool Use(unsigned number) {
        if (number == codePage_ && cd_ != kNone) {
            ready_ = true;
            return true;
        }
        Close();
        ready_ = false;
        const std::string name = IconvName(number);
        if (name.empty()) return false;
        cd_ = iconv_open("UTF-16LE", name.c_str());
        if (cd_ == kNone) return false;
        codePage_ = number;
        singleByte_ = number != kUtf8;
        for (unsigned b = 0; b < 256 && singleByte_; ++b) {
            char16_t unit = static_cast<char16_t>(b);
            switch (DecodeOne(static_cast<uint8_t>(b), unit)) {
                case Result::Unit:
                case Result::Undefined:
                    break;
                case Result::LeadByte:
                case Result::Shift:
                    singleByte_ = false;
                    break;
            }
            table_[b] = unit;
        }
        ready_ = true;
        return true;
    }

    const char16_t* SingleByteTable() const { return singleByte_ ? table_.data() : nullptr; }

    size_t Decode(const uint8_t* bytes, size_t n, char16_t* out, size_t capacity) {
        if (singleByte_) {
            size_t units = std::min(n, capacity);
            for (size_t i = 0; i < units; ++i) out[i] = table_[bytes[i]];
            return units;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
        size_t inLeft = n;
        // UTF-16LE straight into the units: every supported target is little-endian.
        char* dst = reinterpret_cast<char*>(out);
        size_t dstLeft = capacity * sizeof(char16_t);
        while (inLeft > 0) {
            if (iconv(cd_, &in, &inLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
            if (errno == E2BIG || dstLeft < sizeof(char16_t)) break;
            // An undefined byte, or a lead byte without its trail bytes.
            const auto* at = reinterpret_cast<const uint8_t*>(in);
            size_t skip = codePage_ == kUtf8 ? InvalidUtf8Length(at, inLeft) : 1;
            char16_t unit = codePage_ == kUtf8 ? u'\uFFFD' : static_cast<char16_t>(*at);
            std::memcpy(dst, &unit, sizeof unit);
            dst += sizeof unit;
            dstLeft -= sizeof unit;
            in += skip;
            inLeft -= skip;
        }
        // What a code page with shift states still holds.
        iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
        return capacity - dstLeft / sizeof(char16_t);
    }

private:
    // What one byte alone decodes to: a unit, nothing the code page defines, the
    // start of a longer character, or a change of shift state (no unit at all).
    enum class Result { Unit, Undefined, LeadByte, Shift };
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

    Result DecodeOne(uint8_t b, char16_t& unit) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char in[1] = {static_cast<char>(b)};
        char out[8];
        char* ip = in;
        char* op = out;
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        if (iconv(cd_, &ip, &inLeft, &op, &outLeft) == static_cast<size_t>(-1))
            return errno == EINVAL ? Result::LeadByte : Result::Undefined;
        // Some converters hold a character back until they know what follows it.
        if (iconv(cd_, nullptr, nullptr, &op, &outLeft) == static_cast<size_t>(-1)) return Result::Undefined;
        const size_t made = sizeof out - outLeft;
        if (made == 0) return Result::Shift;
        if (made != 2) return Result::Undefined;
        unit = static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
        return Result::Unit;
    }

    void Close() {
        if (cd_ != kNone) iconv_close(cd_);
        cd_ = kNone;
        codePage_ = 0;
    }

    bool ready_ = false;
    unsigned codePage_ = 0;
    iconv_t cd_ = kNone;
    bool singleByte_ = true;
    std::array<char16_t, 256> table_{};
};

// One call at a time uses the decoder; a plain static keeps it out of the
// dynamic thread-local storage of a library loaded with dlopen.
AnsiDecoder& Decoder() {
    static AnsiDecoder decoder;
    return decoder;
}

constexpr unsigned kDefaultCodePage = 1252;

// The code page number of the setting's text: digits only; false otherwise.
bool ParseCodePage(const std::string& text, unsigned& number) {
    if (text.empty()) return false;
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = std::min(number * 10 + static_cast<unsigned>(c - '0'), 100000u);  // beyond every code page
    }
    return true;
}

}  // namespace

void ReadCodePageSetting() {
    AnsiDecoder& decoder = Decoder();
    decoder.Forget();
    const char* v = std::getenv(TARVERS_CODEPAGE_ENV);
    const std::string text = v != nullptr && *v != '\0' ? v : std::to_string(kDefaultCodePage);
    unsigned number = 0;
    if (!ParseCodePage(text, number))
        Fail(std::string(TARVERS_CODEPAGE_ENV) + " is \"" + text +
             "\", which is not a code page number (such as 1252 or 65001)");
    if (!decoder.Use(number))
        Fail(std::string(TARVERS_CODEPAGE_ENV) + " is " + text +
             ", a code page that Windows or this system's iconv does not know");
}

size_t DecodeAnsi(const uint8_t* bytes, size_t n, char16_t* out, size_t capacity) {
    if (n == 0 || capacity == 0) return 0;
    AnsiDecoder& decoder = Decoder();
    if (!decoder.Ready()) ReadCodePageSetting();
    return decoder.Decode(bytes, n, out, capacity);
}

const char16_t* SingleByteAnsiTable() {
    AnsiDecoder& decoder = Decoder();
    if (!decoder.Ready()) ReadCodePageSetting();
    return decoder.SingleByteTable();
}

char16_t DecimalSeparator() {
    std::string setting;
    if (FindSetting("Control Panel\\International", "sDecimal", setting) == Lookup::Found && !setting.empty())
        return Utf16FromUtf8(setting)[0];
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return u'.';
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    char16_t sep = (radix != nullptr && radix[0] != '\0') ? Utf16FromUtf8(radix)[0] : u'.';
    freelocale(loc);
    return sep;
}

CivilDate Today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)};
}

namespace {
// Recursive, as a Windows critical section is for the thread that holds it.
std::recursive_mutex* gBindLock = nullptr;
}  // namespace

void CreateBindLock() {
    if (gBindLock == nullptr) gBindLock = new std::recursive_mutex;
}
void DestroyBindLock() {
    delete gBindLock;
    gBindLock = nullptr;
}
void EnterBindLock() {
    if (gBindLock != nullptr) gBindLock->lock();
}
void LeaveBindLock() {
    if (gBindLock != nullptr) gBindLock->unlock();
}

}  // namespace tarvers::platform

namespace tarvers::platform {

void Diagnose(const char* text) {
    // The host's own function, when its program exports one, looked up once.
    static const auto hostFunction =
        reinterpret_cast<TarversDiagnosticsFn>(::dlsym(RTLD_DEFAULT, TARVERS_DIAGNOSTICS_SYMBOL));
    if (hostFunction != nullptr) {
        hostFunction(text);
        return;
    }
    const char* on = std::getenv("TARVERS_DIAGNOSTICS");
    if (on != nullptr && *on != '\0' && *on != '0') std::fprintf(stderr, "Tarvers: %s\n", text);
}

// The library's load and unload create and delete the binding lock.
__attribute__((constructor)) static void OnLoad() {
    CreateBindLock();
}
__attribute__((destructor)) static void OnUnload() {
    DestroyBindLock();
}

}  // namespace tarvers::platform

namespace tarvers::platform {

// A module's error reaches the plug-in as a C++ exception, whose unwinding runs
// the destructors that close every file: nothing is left over.
void ReleaseLeftoverFiles() {}

}  // namespace tarvers::platform
