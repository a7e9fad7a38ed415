// The Linux host binding: host windows and modules are the structs of
// tarvers/posix_binding.h, settings come from an INI-style file, the ANSI code
// page is a setting decoded with iconv.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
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

#include "base/utf.h"
#include "platform/platform.h"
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
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        return got;
    }
    bool Seek(uint64_t pos) override {
        return ::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(pos);
    }
    uint64_t Size() override {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }

private:
    int fd_;
};

class PosixOutput final : public OutputFile {
public:
    PosixOutput(int fd, std::string temp, std::string target)
        : fd_(fd), temp_(std::move(temp)), target_(std::move(target)) {}
    ~PosixOutput() override {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(temp_.c_str());
    }
    bool Write(const void* src, size_t n) override {
        const auto* in = static_cast<const char*>(src);
        while (n > 0) {
            ssize_t w = ::write(fd_, in, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            in += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    bool Commit() override {
        if (::fsync(fd_) != 0) return false;
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return false;
        if (::rename(temp_.c_str(), target_.c_str()) != 0) return false;
        committed_ = true;
        return true;
    }

private:
    int fd_;
    std::string temp_;
    std::string target_;
    bool committed_ = false;
};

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

std::unique_ptr<OutputFile> CreateReplacing(const char16_t* path) {
    std::string target = NativePath(path);
    if (target.empty()) return nullptr;
    std::string temp = target + ".~XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return nullptr;
    // The saved file keeps the mode of the file it replaces; a new one gets the
    // mode a plain create would give it.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    return std::make_unique<PosixOutput>(fd, std::move(temp), std::move(target));
}

namespace {

// The part files of one version-2 open: a folder made by mkdtemp (mode 0700) in
// the user's temporary folder, reached through its descriptor so that no name
// can lead out of it.
class PosixFolderFile final : public PrivateFolder::File {
public:
    explicit PosixFolderFile(int fd) : fd_(fd) {}
    ~PosixFolderFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Write(const void* src, size_t n) override {
        const auto* in = static_cast<const char*>(src);
        while (n > 0) {
            ssize_t w = ::write(fd_, in, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            in += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    bool Close() override {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

class PosixPrivateFolder final : public PrivateFolder {
public:
    PosixPrivateFolder(std::string path, int dirFd) : path_(std::move(path)), dirFd_(dirFd) {}
    ~PosixPrivateFolder() override {
        // Everything in it is ours: the folder was made empty and only we know it.
        if (DIR* d = ::fdopendir(::dup(dirFd_))) {
            while (dirent* e = ::readdir(d)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
                ::unlinkat(dirFd_, e->d_name, 0);
            }
            ::closedir(d);
        }
        ::close(dirFd_);
        ::rmdir(path_.c_str());
    }
    std::unique_ptr<File> Create(const std::string& name) override {
        int fd = ::openat(dirFd_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return nullptr;
        return std::make_unique<PosixFolderFile>(fd);
    }
    std::unique_ptr<InputFile> Open(const std::string& name) override {
        int fd = ::openat(dirFd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return nullptr;
        return std::make_unique<PosixInput>(fd);
    }
    bool Remove(const std::string& name) override { return ::unlinkat(dirFd_, name.c_str(), 0) == 0; }

private:
    std::string path_;
    int dirFd_;
};

}  // namespace

std::unique_ptr<PrivateFolder> MakePrivateFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarvers-parts-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return nullptr;
    int dirFd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        ::rmdir(pattern.c_str());
        return nullptr;
    }
    return std::make_unique<PosixPrivateFolder>(std::move(pattern), dirFd);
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

std::string CodePageSetting() {
    const char* v = std::getenv(TARVERS_CODEPAGE_ENV);
    if (v == nullptr || *v == '\0') return "1252";
    std::string s(v);
    for (char c : s)
        if (c < '0' || c > '9') return "1252";
    return s;
}

// Decodes one code page, chosen again only when the setting changes.  A code page
// of single bytes decodes through a table of its 256 characters; one with lead
// bytes goes through iconv.  A byte that the code page does not define becomes
// the unit of the same value, as Windows decodes it.
class AnsiDecoder {
public:
    ~AnsiDecoder() { Close(); }

    bool Ready() const { return ready_; }

    void Use(const std::string& cp) {
        ready_ = true;
        if (cp == codePage_) return;
        Close();
        codePage_ = cp;
        cd_ = iconv_open("UTF-16LE", ("CP" + cp).c_str());
        singleByte_ = true;
        for (unsigned b = 0; b < 256; ++b) {
            char16_t unit = static_cast<char16_t>(b);
            if (cd_ != kNone && DecodeOne(static_cast<uint8_t>(b), unit) == Result::LeadByte) singleByte_ = false;
            table_[b] = unit;
        }
    }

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
            // An undefined byte, or a lead byte without its trail byte.
            char16_t unit = static_cast<unsigned char>(*in);
            std::memcpy(dst, &unit, sizeof unit);
            dst += sizeof unit;
            dstLeft -= sizeof unit;
            ++in;
            --inLeft;
        }
        return capacity - dstLeft / sizeof(char16_t);
    }

private:
    enum class Result { Unit, Undefined, LeadByte };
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
        if (sizeof out - outLeft != 2) return Result::Undefined;
        unit = static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
        return Result::Unit;
    }

    void Close() {
        if (cd_ != kNone) iconv_close(cd_);
        cd_ = kNone;
    }

    bool ready_ = false;
    std::string codePage_;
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

}  // namespace

void ReadCodePageSetting() {
    Decoder().Use(CodePageSetting());
}

size_t DecodeAnsi(const uint8_t* bytes, size_t n, char16_t* out, size_t capacity) {
    if (n == 0 || capacity == 0) return 0;
    AnsiDecoder& decoder = Decoder();
    if (!decoder.Ready()) decoder.Use(CodePageSetting());
    return decoder.Decode(bytes, n, out, capacity);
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
