// The real Windows services: window messages, GetProcAddress, files and what
// interrupted calls left of them, the registry of the current user, the ANSI code
// page (a table of it when it is one of single bytes), the user's locale, and the
// critical section created when the library is loaded.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <string>
#include <vector>

#include "base/save_temporary.h"
#include "base/utf.h"
#include "platform/platform.h"

namespace tarvers::platform {

intptr_t SendHostMessage(TWindowHandle window, uint32_t msg, uintptr_t wparam) {
    return static_cast<intptr_t>(SendMessageW(static_cast<HWND>(window), msg, static_cast<WPARAM>(wparam), 0));
}

void* FindEntry(TModuleHandle module, const char* name) {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

namespace {

const wchar_t* WidePath(const char16_t* path) {
    return reinterpret_cast<const wchar_t*>(path);
}

bool StartsWith(const std::wstring& s, const wchar_t* prefix) {
    return s.compare(0, std::char_traits<wchar_t>::length(prefix), prefix) == 0;
}

// The path as the system is given it: made absolute, then in its extended-length
// form (\\?\C:\..., \\?\UNC\server\share\...), so that neither the circuit nor the
// longer name of the temporary file beside it is held to the 260 units of a plain
// path.  A path that is extended already is taken as it is.  Empty when the path
// cannot be resolved.
std::wstring SystemPath(const char16_t* path) {
    const wchar_t* given = WidePath(path);
    if (std::wcsncmp(given, L"\\\\?\\", 4) == 0) return given;
    // The current directory may change between the two calls; the second then asks for more room.
    for (unsigned attempt = 0; attempt < 4; ++attempt) {
        DWORD units = GetFullPathNameW(given, 0, nullptr, nullptr);
        if (units == 0) return {};
        std::wstring full(units, L'\0');
        DWORD got = GetFullPathNameW(given, units, full.data(), nullptr);
        if (got == 0) return {};
        if (got >= units) continue;
        full.resize(got);
        if (StartsWith(full, L"\\\\.\\")) return full;  // a device, not a path of a file system
        if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
        return L"\\\\?\\" + full;
    }
    return {};
}

// ---- the files that calls hold ------------------------------------------------
//
// A component module that raises a structured exception ends the call without the
// destructors of the plug-in's frames: the circuit being read stays open, which
// makes every later save of it fail, and a save leaves its temporary file.  So
// every file of this library is listed while it is open, and the next call closes
// what an ended call left behind.  Those objects themselves are never deleted.
//
// Only files of the calling thread, or of threads that have ended, are left over:
// a call running on another thread may be using its handle at this very moment.

class HeldFile {
public:
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Closes the handle and removes what is temporary.  The object stays, closed:
    // its reads and writes fail and its destructor has nothing left to do.
    virtual void Abandon() = 0;

    static void ReleaseLeftBy(DWORD thread);
    static void ReleaseAll();

protected:
    HeldFile() = default;
    virtual ~HeldFile() { LetGo(); }
    // From the constructor once the object is complete, and from the destructor.
    void Hold();
    void LetGo();

private:
    bool LeftBy(DWORD thread) const {
        return thread_ == thread || (ownerEnded_ != nullptr && WaitForSingleObject(ownerEnded_, 0) == WAIT_OBJECT_0);
    }
    void Unlink();  // with the list locked

    HeldFile* prev_ = nullptr;
    HeldFile* next_ = nullptr;
    bool listed_ = false;
    DWORD thread_ = 0;
    HANDLE ownerEnded_ = nullptr;  // the owning thread, signalled when it has ended
};

SRWLOCK gHeldLock = SRWLOCK_INIT;
HeldFile* gHeld = nullptr;

void HeldFile::Hold() {
    thread_ = GetCurrentThreadId();
    HANDLE self = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE, FALSE, 0))
        ownerEnded_ = self;
    AcquireSRWLockExclusive(&gHeldLock);
    next_ = gHeld;
    if (gHeld != nullptr) gHeld->prev_ = this;
    gHeld = this;
    listed_ = true;
    ReleaseSRWLockExclusive(&gHeldLock);
}

void HeldFile::Unlink() {
    if (!listed_) return;
    if (prev_ != nullptr)
        prev_->next_ = next_;
    else
        gHeld = next_;
    if (next_ != nullptr) next_->prev_ = prev_;
    prev_ = next_ = nullptr;
    listed_ = false;
    if (ownerEnded_ != nullptr) CloseHandle(ownerEnded_);
    ownerEnded_ = nullptr;
}

void HeldFile::LetGo() {
    AcquireSRWLockExclusive(&gHeldLock);
    Unlink();
    ReleaseSRWLockExclusive(&gHeldLock);
}

void HeldFile::ReleaseLeftBy(DWORD thread) {
    AcquireSRWLockExclusive(&gHeldLock);
    for (HeldFile* f = gHeld; f != nullptr;) {
        HeldFile* next = f->next_;
        if (f->LeftBy(thread)) {
            f->Unlink();
            f->Abandon();
        }
        f = next;
    }
    ReleaseSRWLockExclusive(&gHeldLock);
}

void HeldFile::ReleaseAll() {
    // On unload every call is over; at process exit the other threads were ended
    // wherever they were, one of them perhaps holding the lock.
    if (!TryAcquireSRWLockExclusive(&gHeldLock)) return;
    while (gHeld != nullptr) {
        HeldFile* f = gHeld;
        f->Unlink();
        f->Abandon();
    }
    ReleaseSRWLockExclusive(&gHeldLock);
}

// Whether the file lies on a disk of this machine, fixed or in memory: only such
// a file is mapped.  A page of a mapped file that cannot be read raises an
// exception instead of failing a read, and the files of a network share or of
// removable media can go away while they are read.
bool OnLocalDisk(HANDLE h) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD units = GetFinalPathNameByHandleW(h, full.data(), static_cast<DWORD>(full.size()),
                                                      VOLUME_NAME_DOS | FILE_NAME_NORMALIZED);
        if (units == 0) return false;
        const bool whole = units < full.size();
        full.resize(whole ? units : units + 1);
        if (whole) break;
    }
    // \\?\C:\... for a file of a drive; a share's (\\?\UNC\...) has no drive root.
    if (!StartsWith(full, L"\\\\?\\") || full.size() < 7 || full[5] != L':' || full[6] != L'\\') return false;
    const UINT type = GetDriveTypeW(full.substr(0, 7).c_str());
    return type == DRIVE_FIXED || type == DRIVE_RAMDISK;
}

// A circuit being read.  A file of a local disk is mapped into memory whole for
// as long as it is open: reads then copy from the mapped bytes, and the system
// refuses to shorten a file while a view of it is mapped, so that it cannot be
// cut short under the reader.  Other files are read with ReadFile.
class Win32Input final : public InputFile, private HeldFile {
public:
    explicit Win32Input(HANDLE h) : h_(h) {
        Hold();
        LARGE_INTEGER size;
        if (GetFileSizeEx(h_, &size) && size.QuadPart > 0 && OnLocalDisk(h_)) Map(static_cast<uint64_t>(size.QuadPart));
    }
    ~Win32Input() override {
        LetGo();
        Abandon();
    }
    void Abandon() override {
        if (view_ != nullptr) UnmapViewOfFile(view_);
        view_ = nullptr;
        if (mapping_ != nullptr) CloseHandle(mapping_);
        mapping_ = nullptr;
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }
    size_t Read(void* dst, size_t n) override {
        if (h_ == INVALID_HANDLE_VALUE) {
            failed_ = n > 0;
            return 0;
        }
        size_t got = 0;
        auto* out = static_cast<char*>(dst);
        while (got < n) {
            DWORD chunk = static_cast<DWORD>(n - got > 0x40000000 ? 0x40000000 : n - got);
            DWORD r = 0;
            if (!ReadFile(h_, out + got, chunk, &r, nullptr)) {
                failed_ = true;
                break;
            }
            if (r == 0) break;
            got += r;
        }
        return got;
    }
    bool Failed() const override { return failed_; }
    bool Seek(uint64_t pos) override {
        if (h_ == INVALID_HANDLE_VALUE) return false;
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(pos);
        return SetFilePointerEx(h_, to, nullptr, FILE_BEGIN) != 0;
    }
    uint64_t Size() override {
        // The view's size: the file may grow behind it, never shrink.
        if (view_ != nullptr) return mappedSize_;
        LARGE_INTEGER size;
        if (h_ == INVALID_HANDLE_VALUE) return 0;
        return GetFileSizeEx(h_, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
    }
    const uint8_t* Mapped() const override { return static_cast<const uint8_t*>(view_); }

private:
    // Maps the first `size` bytes; without a view the file is read as any other.
    void Map(uint64_t size) {
        if (size > SIZE_MAX) return;
        mapping_ = CreateFileMappingW(h_, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping_ == nullptr) return;
        view_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
        if (view_ == nullptr) {
            CloseHandle(mapping_);
            mapping_ = nullptr;
            return;
        }
        mappedSize_ = size;
    }

    HANDLE h_;
    HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
    uint64_t mappedSize_ = 0;
    bool failed_ = false;
};

// The attributes of a replaced circuit that its new file keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                      FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;

// A path as a user knows it: without the extended-length prefix.
std::string Shown(const std::wstring& path) {
    std::wstring p = path;
    if (StartsWith(p, L"\\\\?\\UNC\\"))
        p = L"\\\\" + p.substr(8);
    else if (StartsWith(p, L"\\\\?\\"))
        p = p.substr(4);
    return Utf8FromUtf16(std::u16string(p.begin(), p.end()));
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Words for a failure of the system that tell a user what to change: the common
// ones in the project's words, the others in the system's own.
std::string SystemReason(DWORD err) {
    switch (err) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "no space is left on the device";
        case ERROR_WRITE_PROTECT:
            return "the medium is write-protected";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return "another program holds the target open and does not let it be replaced";
        default:
            break;
    }
    wchar_t* text = nullptr;
    DWORD units =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = units > 0 && text != nullptr ? std::wstring(text, units) : std::wstring();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() &&
           (message.back() == L'\r' || message.back() == L'\n' || message.back() == L'.' || message.back() == L' '))
        message.pop_back();
    std::string reason = Utf8FromUtf16(std::u16string(message.begin(), message.end()));
    return (reason.empty() ? std::string("the system refused it") : reason) + " (error " + std::to_string(err) + ")";
}

// Whether another program holds the target open in a way that keeps it from being
// replaced: the replace opens it for reading and deleting and lets others read,
// write and delete.
bool HeldElsewhere(const std::wstring& target) {
    HANDLE h = CreateFileW(target.c_str(), GENERIC_READ | DELETE | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    const DWORD err = GetLastError();
    return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
}

// Refuses what a save must not replace, before anything is written: a folder, a
// read-only file, a file that another program holds, a device.  A target that
// does not exist needs its folder.
FileStatus CheckTarget(const std::wstring& target) {
    if (StartsWith(target, L"\\\\.\\")) return FileStatus::Failed("the target is not a regular file but a device");
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD err = GetLastError();
        if (err == ERROR_PATH_NOT_FOUND)
            return FileStatus::Failed("the folder " + Shown(FolderOf(target)) + " does not exist");
        return {};  // a new file; what else is wrong shows when its temporary file is made
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileStatus::Failed("the target is a folder");
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return FileStatus::Failed("the target is read-only");
    if (HeldElsewhere(target)) return FileStatus::Failed(SystemReason(ERROR_SHARING_VIOLATION));
    return {};
}

bool RenameOver(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// The empty files that the system's replace leaves beside a target it could not
// replace because another program held it (wine does: rf*.tmp).
std::vector<std::wstring> ReplaceLeftovers(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\rf*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && found.nFileSizeHigh == 0 &&
            found.nFileSizeLow == 0)
            names.push_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// Puts the written temporary file in the target's place.  An existing target is
// replaced in place, which keeps its security descriptor and attributes; a
// folder, a read-only target, or one that another program holds, stays as it was.
FileStatus PutInPlace(const std::wstring& temp, const std::wstring& target) {
    const DWORD previous = GetFileAttributesW(target.c_str());
    if (previous == INVALID_FILE_ATTRIBUTES) {
        if (RenameOver(temp, target)) return {};
        return FileStatus::Failed("the new file cannot take the target's place: " + SystemReason(GetLastError()));
    }
    // The target may have changed since the save began.
    if (FileStatus checked = CheckTarget(target); !checked.ok()) return checked;
    const std::wstring folder = FolderOf(target);
    const std::vector<std::wstring> before = ReplaceLeftovers(folder);
    if (!ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
        const DWORD err = GetLastError();
        switch (err) {
            // The target went away meanwhile, or the replace removed it and could not
            // move the new file: that is still under its temporary name.
            case ERROR_FILE_NOT_FOUND:
            case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
            // A file system or server that cannot replace.
            case ERROR_INVALID_FUNCTION:
            case ERROR_INVALID_PARAMETER:
            case ERROR_NOT_SUPPORTED:
            case ERROR_CALL_NOT_IMPLEMENTED:
                if (!RenameOver(temp, target))
                    return FileStatus::Failed("the new file cannot take the target's place: " +
                                              SystemReason(GetLastError()));
                break;
            default:
                // Most likely another program took the target between the check and
                // the replace; whatever the cause, the empty file that the replace
                // left beside the target goes with the save's own temporary file.
                for (const std::wstring& name : ReplaceLeftovers(folder))
                    if (!std::binary_search(before.begin(), before.end(), name))
                        DeleteFileW((folder + L"\\" + name).c_str());
                return FileStatus::Failed("the target cannot be replaced: " + SystemReason(err));
        }
    }
    // Where the replace did not carry the attributes over (or a rename took its
    // place), the ones that the user sees are put back.
    const DWORD now = GetFileAttributesW(target.c_str());
    if (now != INVALID_FILE_ATTRIBUTES && (now & kKeptAttributes) != (previous & kKeptAttributes)) {
        DWORD wanted = (now & kSettableAttributes & ~kKeptAttributes) | (previous & kKeptAttributes);
        SetFileAttributesW(target.c_str(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL);
    }
    return {};
}

// Writes all n bytes, or says why not.
FileStatus WriteAll(HANDLE h, const void* src, size_t n) {
    const auto* in = static_cast<const char*>(src);
    while (n > 0) {
        DWORD chunk = static_cast<DWORD>(n > 0x40000000 ? 0x40000000 : n);
        DWORD w = 0;
        if (!WriteFile(h, in, chunk, &w, nullptr)) return FileStatus::Failed(SystemReason(GetLastError()));
        if (w == 0) return FileStatus::Failed("the device took no more bytes");
        in += w;
        n -= w;
    }
    return {};
}

// A save's temporary file.  Its handle shares reading alone, so that no other
// save takes it for one that a killed save left (RemoveAbandonedTemporaries)
// until it has taken the target's place.
class Win32Output final : public OutputFile, private HeldFile {
public:
    Win32Output(HANDLE h, std::wstring temp, std::wstring target)
        : h_(h), temp_(std::move(temp)), target_(std::move(target)) {
        Hold();
    }
    ~Win32Output() override {
        LetGo();
        Abandon();
    }
    void Abandon() override {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        if (!committed_ && !tempGone_) DeleteFileW(temp_.c_str());
        tempGone_ = true;
    }
    FileStatus Write(const WritePiece* pieces, size_t count) override {
        if (h_ == INVALID_HANDLE_VALUE) return FileStatus::Failed(kReleased);
        for (size_t i = 0; i < count; ++i)
            if (FileStatus written = WriteAll(h_, pieces[i].data, pieces[i].size); !written.ok()) return written;
        return {};
    }
    FileStatus Commit() override {
        if (h_ == INVALID_HANDLE_VALUE) return FileStatus::Failed(kReleased);
        if (!FlushFileBuffers(h_)) return FileStatus::Failed(SystemReason(GetLastError()));
        // The handle goes first: the system's replace opens the new file without
        // sharing and fails beside any handle that would keep other saves from it.
        // Should another save of the same target remove it in the moment between,
        // this save fails before the target is touched (of two saves of one file
        // at once, only one result could be kept anyway).
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        if (!CloseHandle(h)) return FileStatus::Failed(SystemReason(GetLastError()));
        FileStatus placed = PutInPlace(temp_, target_);
        if (!placed.ok()) return placed;
        committed_ = true;
        return {};
    }

private:
    static constexpr const char* kReleased = "the file was closed by a later call of this thread";

    HANDLE h_;
    std::wstring temp_;
    std::wstring target_;
    bool committed_ = false;
    bool tempGone_ = false;
};

std::wstring Wide(const std::string& utf8) {
    const std::u16string units = Utf16FromUtf8(utf8);
    return std::wstring(units.begin(), units.end());
}

std::string Narrow(const std::wstring& wide) {
    return Utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
}

// Removes the temporaries of the target `name` in `folder` (which ends in a
// backslash) that no save holds: a save holds its own through a handle that
// shares no deletion, so this open, which shares nothing, succeeds only on a
// file that nobody has open.  Folders, links and read-only files stay.
void RemoveAbandonedTemporaries(const std::wstring& folder, const std::string& name) {
    for (size_t slot = 0; slot < kSaveTemporarySlots; ++slot) {
        const std::wstring temp = folder + Wide(SaveTemporaryName(name, slot));
        HANDLE h = CreateFileW(temp.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        BY_HANDLE_FILE_INFORMATION info;
        constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
        if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & kNotPlain) == 0) {
            FILE_DISPOSITION_INFO dispose{TRUE};
            SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose);
        }
        CloseHandle(h);
    }
}

}  // namespace

std::unique_ptr<InputFile> OpenForReading(const char16_t* path) {
    if (path == nullptr || *path == u'\0') return nullptr;
    const std::wstring full = SystemPath(path);
    if (full.empty()) return nullptr;
    // Other programs may go on reading and writing it, as on Linux: a circuit that
    // is held open for writing elsewhere can still be opened.
    HANDLE h = CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32Input>(h);
}

FileStatus CreateReplacing(const char16_t* path, std::unique_ptr<OutputFile>& file) {
    if (path == nullptr || *path == u'\0') return FileStatus::Failed("the document has no file name");
    std::wstring target = SystemPath(path);
    if (target.empty()) return FileStatus::Failed("the target's path cannot be resolved");
    if (FileStatus checked = CheckTarget(target); !checked.ok()) return checked;
    // A name of our own beside the target, so that the rename stays on one volume.
    const size_t slash = target.find_last_of(L'\\');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
    const std::string name = Narrow(target.substr(folder.size()));
    RemoveAbandonedTemporaries(folder, name);
    const std::string shownFolder = Shown(FolderOf(target));
    for (size_t slot = 0; slot < kSaveTemporarySlots; ++slot) {
        std::wstring temp = folder + Wide(SaveTemporaryName(name, slot));
        HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            file = std::make_unique<Win32Output>(h, std::move(temp), std::move(target));
            return {};
        }
        const DWORD err = GetLastError();
        // Held by another save; a file that is being deleted refuses access.
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS ||
            (err == ERROR_ACCESS_DENIED && GetFileAttributesW(temp.c_str()) != INVALID_FILE_ATTRIBUTES))
            continue;
        if (err == ERROR_PATH_NOT_FOUND) return FileStatus::Failed("the folder " + shownFolder + " does not exist");
        if (err == ERROR_ACCESS_DENIED)
            return FileStatus::Failed("the temporary file beside it cannot be made: the folder " + shownFolder +
                                      " is not writable");
        return FileStatus::Failed("the temporary file beside it cannot be made: " + SystemReason(err));
    }
    return FileStatus::Failed("the temporary file beside it cannot be made: its " +
                              std::to_string(kSaveTemporarySlots) + " names are all held by other saves of the file");
}

namespace {
// A mutex, not a critical section: one whose owner thread has ended is given to
// the next waiter (WAIT_ABANDONED).  Its owner may take it again.
HANDLE gReaderMutex = nullptr;
}  // namespace

}  // namespace tarvers::platform

// A module's structured exception that a host catches outside the plug-in ends
// the call without the destructors of the plug-in's frames, but the system calls
// the unwind handler of every frame that the host's handler unwinds past (a C++
// exception's unwinding calls it too).  tarvers_CallHoldingReaderLock(body,
// context) calls body(context) in a frame whose unwind handler gives the reader
// lock back: what __try/__finally gives in other compilers.
extern "C" {
EXCEPTION_DISPOSITION tarvers_ReaderLockUnwind(EXCEPTION_RECORD* record, void* /*frame*/, CONTEXT* /*context*/,
                                               void* /*dispatcher*/) {
    if ((record->ExceptionFlags & EXCEPTION_UNWINDING) != 0 && tarvers::platform::gReaderMutex != nullptr)
        ReleaseMutex(tarvers::platform::gReaderMutex);
    return ExceptionContinueSearch;
}
void tarvers_CallHoldingReaderLock(void (*body)(void*), void* context);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The frame: rbp saved, 32 bytes of shadow space for the call, and the unwind
// handler; the unwind codes let the system's unwinder pass it.
asm("    .text\n"
    "    .p2align 4\n"
    "    .globl  tarvers_CallHoldingReaderLock\n"
    "    .def    tarvers_CallHoldingReaderLock; .scl 2; .type 32; .endef\n"
    "    .seh_proc tarvers_CallHoldingReaderLock\n"
    "tarvers_CallHoldingReaderLock:\n"
    "    pushq   %rbp\n"
    "    .seh_pushreg %rbp\n"
    "    movq    %rsp, %rbp\n"
    "    .seh_setframe %rbp, 0\n"
    "    subq    $32, %rsp\n"
    "    .seh_stackalloc 32\n"
    "    .seh_endprologue\n"
    "    .seh_handler tarvers_ReaderLockUnwind, @unwind\n"
    "    movq    %rcx, %rax\n"
    "    movq    %rdx, %rcx\n"
    "    callq   *%rax\n"
    "    nop\n"
    "    movq    %rbp, %rsp\n"
    "    popq    %rbp\n"
    "    retq\n"
    "    .seh_endproc\n");
#else
#error "the reader lock needs the unwind handler of tarvers_CallHoldingReaderLock for this target"
#endif

namespace tarvers::platform {

void RunUnderReaderLock(void (*body)(void*), void* context) {
    if (gReaderMutex != nullptr) WaitForSingleObject(gReaderMutex, INFINITE);
    tarvers_CallHoldingReaderLock(body, context);
    if (gReaderMutex != nullptr) ReleaseMutex(gReaderMutex);
}

void ReleaseLeftoverFiles() {
    HeldFile::ReleaseLeftBy(GetCurrentThreadId());
}

std::string CircuitSettingPlace(const char* name) {
    return std::string(name) + " (a value of the registry key HKEY_CURRENT_USER\\SoftWare\\Tarvel\\Circuit)";
}

SettingStatus ReadCircuitSetting(const char* name, int32_t& value) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SoftWare\\Tarvel\\Circuit", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return SettingStatus::NoKey;
    std::wstring wide(name, name + std::char_traits<char>::length(name));
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    LONG r = RegQueryValueExW(key, wide.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(key);
    if (r == ERROR_FILE_NOT_FOUND) return SettingStatus::Missing;
    if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) return SettingStatus::WrongType;
    if (type != REG_DWORD || size != sizeof data) return SettingStatus::WrongType;
    value = static_cast<int32_t>(data);
    return SettingStatus::Found;
}

namespace {

// The ANSI code page when it is one of single bytes: its 256 characters, each
// as the system decodes the byte alone, so that a counted string is decoded
// without a call to the system.  Windows fixes the ANSI code page for the life
// of the process, so the table is made once, by the first open; a code page
// with lead bytes stays with the system, string by string.
struct AnsiTable {
    bool singleByte = false;
    char16_t units[256] = {};
};
AnsiTable gAnsi;
INIT_ONCE gAnsiOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK MakeAnsiTable(PINIT_ONCE, PVOID, PVOID*) {
    CPINFO info;
    if (!GetCPInfo(CP_ACP, &info) || info.MaxCharSize != 1) return TRUE;
    for (unsigned b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        wchar_t unit = 0;
        if (MultiByteToWideChar(CP_ACP, 0, &byte, 1, &unit, 1) != 1) return TRUE;
        gAnsi.units[b] = static_cast<char16_t>(unit);
    }
    gAnsi.singleByte = true;
    return TRUE;
}

// Asked for every counted string of an open: once the table is made, a load
// tells so, without a call to the system.
std::atomic<bool> gAnsiMade{false};

const AnsiTable& Ansi() {
    if (!gAnsiMade.load(std::memory_order_acquire)) {
        InitOnceExecuteOnce(&gAnsiOnce, MakeAnsiTable, nullptr, nullptr);
        gAnsiMade.store(true, std::memory_order_release);
    }
    return gAnsi;
}

}  // namespace

void ReadCodePageSetting() {
    Ansi();
}

size_t DecodeAnsi(const uint8_t* bytes, size_t n, char16_t* out, size_t capacity) {
    if (n == 0 || capacity == 0) return 0;
    const AnsiTable& table = Ansi();
    if (table.singleByte) {
        const size_t units = n < capacity ? n : capacity;
        for (size_t i = 0; i < units; ++i) out[i] = table.units[bytes[i]];
        return units;
    }
    int units = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes), static_cast<int>(n),
                                    reinterpret_cast<wchar_t*>(out), static_cast<int>(capacity));
    return units > 0 ? static_cast<size_t>(units) : 0;
}

const char16_t* SingleByteAnsiTable() {
    const AnsiTable& table = Ansi();
    return table.singleByte ? table.units : nullptr;
}

char16_t DecimalSeparator() {
    wchar_t buf[8] = {};
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buf, 8) > 1) return static_cast<char16_t>(buf[0]);
    return u'.';
}

CivilDate Today() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay};
}

namespace {
CRITICAL_SECTION gBindLock;
bool gBindLockMade = false;
}  // namespace

void CreateBindLock() {
    if (!gBindLockMade) InitializeCriticalSection(&gBindLock);
    gBindLockMade = true;
}
void DestroyBindLock() {
    if (gBindLockMade) DeleteCriticalSection(&gBindLock);
    gBindLockMade = false;
}
void EnterBindLock() {
    if (gBindLockMade) EnterCriticalSection(&gBindLock);
}
void LeaveBindLock() {
    if (gBindLockMade) LeaveCriticalSection(&gBindLock);
}

void Diagnose(const char* text) {
    // One line in one call, so that a debugger shows it whole.
    OutputDebugStringA(("Tarvers: " + std::string(text) + "\n").c_str());
}

}  // namespace tarvers::platform

// The library's load and unload create and delete the binding lock; the unload
// also closes whatever interrupted calls left open, as nothing can use it after.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        tarvers::platform::CreateBindLock();
        tarvers::platform::gReaderMutex = CreateMutexW(nullptr, FALSE, nullptr);
    }
    if (reason == DLL_PROCESS_DETACH) {
        tarvers::platform::HeldFile::ReleaseAll();
        tarvers::platform::DestroyBindLock();
        if (tarvers::platform::gReaderMutex != nullptr) CloseHandle(tarvers::platform::gReaderMutex);
    }
    return TRUE;
}
