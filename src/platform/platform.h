// The services of the operating system that the plug-in uses, behind one small
// interface: win32/ holds the real Windows services, posix/ the Linux host binding.
// No other folder includes an OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tarvers/layout.h"

namespace tarvers::platform {

// Sends a message to a host window and returns its answer.
intptr_t SendHostMessage(TWindowHandle window, uint32_t msg, uintptr_t wparam);

// Finds an entry point of a loaded library by name; null when it has none.
void* FindEntry(TModuleHandle module, const char* name);

template <typename Fn>
Fn FindEntryAs(TModuleHandle module, const char* name) {
    return reinterpret_cast<Fn>(FindEntry(module, name));
}

// A file opened for reading.  Reads return the number of bytes delivered: fewer
// than asked only at the end of the file, or when the system failed to read,
// which Failed() then says until the file is closed.
class InputFile {
public:
    virtual ~InputFile() = default;
    virtual size_t Read(void* dst, size_t n) = 0;
    virtual bool Failed() const = 0;
    // Moves to an absolute position; false when the position cannot be reached.
    virtual bool Seek(uint64_t pos) = 0;
    virtual uint64_t Size() = 0;
    // The Size() bytes of the whole file, mapped into memory, where the system
    // maps it and keeps it from shrinking while it is mapped: on Windows a file
    // of a local disk.  Null elsewhere (on Linux, where a file cut short under a
    // mapping would end the process) and once the file is closed; so it is asked
    // for afresh after every call that leaves the plug-in.
    virtual const uint8_t* Mapped() const { return nullptr; }
};

// Opens a file for reading; null when it cannot be opened.
std::unique_ptr<InputFile> OpenForReading(const char16_t* path);

// What a file service of a save did: succeeded, or failed for a reason given in
// words that tell a user what to change ("the target is a folder", "no space is
// left on the device").  The save hands the reason on as its Failure.
class [[nodiscard]] FileStatus {
public:
    FileStatus() = default;  // succeeded
    static FileStatus Failed(std::string reason) {
        FileStatus s;
        s.reason_ = reason.empty() ? "the file system refused it" : std::move(reason);
        return s;
    }
    bool ok() const { return reason_.empty(); }
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// Bytes that a write takes from memory; a write of several pieces puts them one
// after the other in the file, in one call of the system where it has one.
struct WritePiece {
    const void* data;
    size_t size;
};

// A new file written beside its target and put in the target's place only by
// Commit, so that a failed save never destroys the previous file.  Destroying it
// without Commit removes the temporary file.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    virtual FileStatus Write(const WritePiece* pieces, size_t count) = 0;
    // Flushes everything to disk and replaces the target.
    virtual FileStatus Commit() = 0;
};

// Creates the temporary file for a save of `path` into `file`, under a name of
// base/save_temporary.h, after removing the temporaries of the same target that
// a killed save left (a save holds its own, on Linux by a lock, on Windows by
// the share mode of its handle, until it has taken the target's place).  The
// target's kind is checked first: a folder, a read-only file or anything but a
// regular file is refused before anything is written.  On Linux a symbolic link
// is followed, so that the file it leads to is the one replaced.
FileStatus CreateReplacing(const char16_t* path, std::unique_ptr<OutputFile>& file);

// Runs body(context) holding the lock that keeps version-2 opens one at a time
// within the process: that reader keeps process-wide state.  The lock is given
// back however the body ends: it returns, a C++ exception leaves it, or, on
// Windows, the handler of a host unwinds past it after a module's structured
// exception (the thread may live on and never call again).  A thread that holds
// the lock may take it again: an open started from a module's call goes on.
void RunUnderReaderLock(void (*body)(void*), void* context);

// Closes the files that earlier calls on this thread, or on threads that have
// ended, left open, and removes the temporary files of their saves; the objects
// stay, closed, so that their reads and writes fail.  Every export that opens or
// saves calls it first: on Windows a component module that raises a structured
// exception ends a call without the destructors of the plug-in's frames.  On
// Linux the unwinding closes everything, and this does nothing.
void ReleaseLeftoverFiles();

// Reads an integer value of the circuit settings key (the registry key
// "SoftWare\Tarvel\Circuit" of the current user, opened read-only).
enum class SettingStatus { Found, Missing, WrongType, NoKey };
SettingStatus ReadCircuitSetting(const char* name, int32_t& value);

// Where the circuit setting `name` lives, for a message that tells a user what to
// mend: on Windows the registry value and its key, on Linux the settings file.
std::string CircuitSettingPlace(const char* name);

// Takes the system ANSI code page as it is set now; every open calls it once,
// so that decoding its texts asks for the setting no more.  A code page of
// single bytes then decodes through a table of its 256 characters.  On Windows
// the system keeps the code page, fixed for the process; on Linux it is the
// TARVERS_ANSI_CODEPAGE setting, and one that Windows or iconv does not know
// fails the call.
void ReadCodePageSetting();

// Decodes text of the system ANSI code page into UTF-16: writes at most
// `capacity` units and returns how many.  No code page makes more units than
// bytes, so a capacity of n always suffices.
size_t DecodeAnsi(const uint8_t* bytes, size_t n, char16_t* out, size_t capacity);

// The 256 characters of the system ANSI code page, byte by byte, when it is a
// code page of single bytes; null when it has lead bytes or shift states, whose
// texts only DecodeAnsi decodes.
const char16_t* SingleByteAnsiTable();

// The user's decimal separator: on Windows that of the user's locale; on Linux
// the setting sDecimal of the section [Control Panel\International] of the
// settings file, else that of the numeric locale.
char16_t DecimalSeparator();

// Today's date in local time.
struct CivilDate {
    int year;
    unsigned month;
    unsigned day;
};
CivilDate Today();

// The process-wide lock of the binding.
void CreateBindLock();
void DestroyBindLock();
void EnterBindLock();
void LeaveBindLock();

}  // namespace tarvers::platform

namespace tarvers::platform {

// Tells why a call failed: on Windows to the debugger, on Linux to the host's
// TarversDiagnostics when its program has one, else to standard error when
// TARVERS_DIAGNOSTICS is set.  The host's exports see only the result.
void Diagnose(const char* text);

}  // namespace tarvers::platform
