// The real Windows services: window messages, GetProcAddress, files, the
// registry of the current user, the ANSI code page, the user's locale, and the
// critical section created when the library is loaded.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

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

const wchar_t* WidePath(const char16_t* path) { return reinterpret_cast<const wchar_t*>(path); }

class Win32Input final : public InputFile {
public:
    explicit Win32Input(HANDLE h) : h_(h) {}
    ~Win32Input() override { CloseHandle(h_); }
    size_t Read(void* dst, size_t n) override {
        size_t got = 0;
        auto* out = static_cast<char*>(dst);
        while (got < n) {
            DWORD chunk = static_cast<DWORD>(n - got > 0x40000000 ? 0x40000000 : n - got);
            DWORD r = 0;
            if (!ReadFile(h_, out + got, chunk, &r, nullptr) || r == 0) break;
            got += r;
        }
        return got;
    }
    bool Seek(uint64_t pos) override {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(pos);
        return SetFilePointerEx(h_, to, nullptr, FILE_BEGIN) != 0;
    }
    uint64_t Size() override {
        LARGE_INTEGER size;
        return GetFileSizeEx(h_, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
    }

private:
    HANDLE h_;
};

class Win32Output final : public OutputFile {
public:
    Win32Output(HANDLE h, std::wstring temp, std::wstring target)
        : h_(h), temp_(std::move(temp)), target_(std::move(target)) {}
    ~Win32Output() override {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        if (!committed_) DeleteFileW(temp_.c_str());
    }
    bool Write(const void* src, size_t n) override {
        const auto* in = static_cast<const char*>(src);
        while (n > 0) {
            DWORD chunk = static_cast<DWORD>(n > 0x40000000 ? 0x40000000 : n);
            DWORD w = 0;
            if (!WriteFile(h_, in, chunk, &w, nullptr) || w == 0) return false;
            in += w;
            n -= w;
        }
        return true;
    }
    bool Commit() override {
        if (!FlushFileBuffers(h_)) return false;
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        if (!CloseHandle(h)) return false;
        if (!MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return false;
        committed_ = true;
        return true;
    }

private:
    HANDLE h_;
    std::wstring temp_;
    std::wstring target_;
    bool committed_ = false;
};

}  // namespace

std::unique_ptr<InputFile> OpenForReading(const char16_t* path) {
    if (path == nullptr || *path == u'\0') return nullptr;
    HANDLE h = CreateFileW(WidePath(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32Input>(h);
}

std::unique_ptr<OutputFile> CreateReplacing(const char16_t* path) {
    if (path == nullptr || *path == u'\0') return nullptr;
    std::wstring target(WidePath(path));
    // A name of our own beside the target, so that the rename stays on one volume.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::wstring temp = target + L".~" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount() + attempt) + L".tmp";
        HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return std::make_unique<Win32Output>(h, std::move(temp), std::move(target));
        if (GetLastError() != ERROR_FILE_EXISTS) return nullptr;
    }
    return nullptr;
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

std::u16string DecodeAnsi(const uint8_t* bytes, size_t n) {
    if (n == 0) return {};
    int units = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes), static_cast<int>(n), nullptr, 0);
    if (units <= 0) return {};
    std::u16string out(static_cast<size_t>(units), u'\0');
    MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes), static_cast<int>(n),
                        reinterpret_cast<wchar_t*>(out.data()), units);
    return out;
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
    OutputDebugStringA("Tarvers: ");
    OutputDebugStringA(text);
    OutputDebugStringA("\n");
}

}  // namespace tarvers::platform

// The library's load and unload create and delete the binding lock.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) tarvers::platform::CreateBindLock();
    if (reason == DLL_PROCESS_DETACH) tarvers::platform::DestroyBindLock();
    return TRUE;
}
