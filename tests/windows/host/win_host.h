// The Windows test host: loads Tarvers.dll and the doubles as real DLLs, serves
// the host messages from a real message-only window, and owns the circuit
// document, the component array, the module array and every block it hands out,
// laid out exactly as the plug-in and the modules expect them.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake_bank.h"
#include "fake_compo.h"
#include "tarvers/host.h"

namespace wintest {

using Bytes = std::vector<uint8_t>;

// Fill patterns: bytes that the host owns, slots that the host has just made
// room for, blocks from HM_ALLOC, and the array that the host has moved away from.
constexpr uint8_t kHostByte = 0x5A;
constexpr uint8_t kNewSlotByte = 0x5C;
constexpr uint8_t kBlockByte = 0xCD;
constexpr uint8_t kGuardByte = 0xFD;
constexpr uint8_t kPoisonByte = 0xDD;

// ---- files and DLLs --------------------------------------------------------

// The directory of the test program: the plug-in and the doubles are beside it.
const std::wstring& SuiteDir();
// A directory of this run for copies of DLLs and circuit files; removed at exit.
const std::wstring& ScratchRoot();
void RemoveScratchRoot();

// The extended-length form of a path (\\?\C:\..., \\?\UNC\server\share\...),
// made absolute first: the host's own file work reaches paths of any length.
std::wstring LongForm(const std::wstring& path);

void WriteBytes(const std::wstring& path, const Bytes& bytes);
std::optional<Bytes> ReadBytes(const std::wstring& path);
// The names of the files in a directory.
std::vector<std::wstring> FilesIn(const std::wstring& dir);
// Removes a directory with everything in it, read-only files and paths of any
// length included.
void RemoveTree(const std::wstring& dir);
std::string Narrow(const std::wstring& text);

// ---- a module's Windows exception -------------------------------------------

// The code of the Windows exception that a fake module raises when configured to.
constexpr DWORD kModuleException = 0xE0A7F00D;

// Runs `call` as a host does that catches the errors of its modules outside the
// plug-in: true when a kModuleException ended the call, which then unwinds the
// plug-in's frames as the host's own handler would; false when the call returned,
// with its answer in *answer.  Works on any thread.
bool EndedByModuleException(const std::function<uint8_t()>& call, uint8_t* answer);
// The same for a floating-point trap (a STATUS_FLOAT_* exception) raised
// anywhere in the call: true, with where it was raised and the control words at
// that moment in *trap, when one ended the call.
struct FloatingPointTrap {
    DWORD code;
    void* address;
    unsigned mxcsr;  // the SSE unit's control and status
    uint16_t x87;    // the x87 unit's control word
};
bool EndedByFloatingPointTrap(const std::function<uint8_t()>& call, uint8_t* answer, FloatingPointTrap* trap);

// A private instance of one of the suite's DLLs: a copy under a name of its own,
// so that its process-wide state starts afresh and is shared with no one.
class LoadedCopy {
public:
    explicit LoadedCopy(const std::wstring& dllName);
    ~LoadedCopy();
    LoadedCopy(const LoadedCopy&) = delete;
    LoadedCopy& operator=(const LoadedCopy&) = delete;

    HMODULE handle() const { return module_; }
    // An entry point by name, as the type of its signature; null when missing.
    template <typename Fn>
    Fn entry(const char* name) const {
        // void (*)() converts to and from every function type without a warning.
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_ = nullptr;
    std::wstring copyPath_;
};

// Tarvers.dll with its five exports, looked up by name.
class Plugin {
public:
    Plugin();
    TIdentityFn Identity = nullptr;
    TTarvelFn Tarvel = nullptr;
    TAncVersionsFn AncVersions = nullptr;
    TSaveFn EnregistrerAct = nullptr;
    TSaveFn EnregistrerSelAct = nullptr;

private:
    LoadedCopy dll_;
};

// A fake component module ("fakecompo", "fakecompo_nopoint", "fakecompo_noarea",
// "fakecompo_noopen"): an instance of its own, configured by the test.
class FakeModule {
public:
    explicit FakeModule(const std::wstring& variant, const FakeCompoConfig& config = {});
    HMODULE handle() const { return dll_.handle(); }
    void Configure(const FakeCompoConfig& config);
    std::vector<FakeCall> Journal() const;
    // The calls of one entry point, in order.
    std::vector<FakeCall> Calls(uint32_t entry) const;
    // The entry points called, in order, by name.
    std::vector<std::string> CallNames() const;

private:
    LoadedCopy dll_;
    FakeConfigureFn configure_ = nullptr;
    FakeJournalFn journal_ = nullptr;
};

// A database of the part-database library: records of equally many values.
struct PartDatabase {
    std::u16string name;
    std::vector<std::vector<double>> records;
};

// The part-database library ("partbank", or one of its variants without an entry
// point): an instance of its own with the databases that the test gives it.
class FakePartBank {
public:
    explicit FakePartBank(const std::wstring& variant = L"partbank");
    HMODULE handle() const { return dll_.handle(); }
    void SetDatabases(const std::vector<PartDatabase>& databases);
    std::vector<FakeDbCall> Journal() const;

private:
    LoadedCopy dll_;
    FakeBankConfigureFn configure_ = nullptr;
    FakeBankJournalFn journal_ = nullptr;
};

// ---- the host ----------------------------------------------------------------

struct HostMessage {
    UINT msg;
    WPARAM wparam;
    LRESULT result;
};

struct ModuleSetup {
    std::u16string name;
    HMODULE handle = nullptr;
    uint32_t typeId = 0;
    uint16_t flags = 0;
    uint16_t slot = 0;
    uint16_t useCount = 0;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // What the plug-in receives: windows and the records by reference.
    HWND window() const { return window_; }
    HWND appWindow() const { return app_; }
    TCircuitDoc** docRef() { return &docVar_; }
    THostView** viewRef() { return &viewVar_; }
    TGridInfo** gridRef() { return &gridVar_; }
    TModuleTable** tableRef() { return &tableVar_; }
    THostInfo** infoRef() { return &infoVar_; }
    TModuleEntry** moduleArrayRef() { return &table_.Modules; }

    TCircuitDoc& doc() { return doc_; }
    TGridInfo& grid() { return grid_; }
    THostView& view() { return view_; }
    THostInfo& info() { return info_; }
    TModuleTable& table() { return table_; }

    // The component array.  SetRecords gives the document exactly these records
    // in a new array; record(i) reads through the document's Compos.
    void SetRecords(const std::vector<TCompoRec>& records);
    TCompoRec& record(size_t i) { return doc_.Compos[i]; }
    size_t capacity() const { return current_.capacity; }
    // Moves the array: a new one with the same capacity, all of it copied, the
    // old one poisoned and made inaccessible, so that a stale pointer faults.
    void MoveCompos();
    size_t moves() const { return moves_; }

    // The module array, with its entry count in the 8 bytes in front of entry 0.
    void SetModules(const std::vector<ModuleSetup>& modules);
    void SetNoModuleArray();
    TModuleEntry& module(size_t i) { return table_.Modules[i]; }
    // The module array's bytes, its entry count included.
    const std::vector<uint8_t>& moduleBytes() const { return moduleStorage_; }

    void SetFileName(const std::wstring& path);

    // Blocks as HM_ALLOC hands them out, with guard bytes on both sides.
    void* NewBlock(size_t bytes);
    void* NewBlock(const Bytes& content);
    // The size of a block that is handed out and not freed; nullopt otherwise.
    std::optional<size_t> BlockSize(const void* block) const;
    size_t liveBlocks() const { return blocks_.size(); }

    // The host services that HostCtx holds, for a module that is handed no HostCtx.
    const FakeHostServices* services() const { return reinterpret_cast<const FakeHostServices*>(info_.HostCtx); }

    // Behaviour on demand.
    // What every slot of a new array holds before records are copied in;
    // kNewSlotByte in every byte when not set.
    std::optional<TCompoRec> newSlot;
    unsigned failAllocAt = 0;  // the n-th HM_ALLOC (from 1) is answered with 0
    bool failReserve = false;
    bool moveOnReserve = true;
    bool moveOnAlloc = false;  // also before answering every HM_ALLOC
    // Runs each time a module calls the host's service, after the move it asks for.
    std::function<void()> onModuleCall;

    // What happened.
    std::vector<HostMessage> messages;
    std::vector<std::u16string> shownTexts;
    unsigned allocCount = 0;
    std::vector<HostMessage> MessagesOf(UINT msg) const;
    // Broken guards, unknown or twice-freed blocks, messages sent to the wrong
    // window; checked for every block still handed out.
    std::vector<std::string> Faults();

private:
    struct Region {
        uint8_t* base = nullptr;
        size_t committed = 0;
        TCompoRec* records = nullptr;
        size_t capacity = 0;
    };
    struct Block {
        uint8_t* raw;
        size_t size;
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);
    static void MoveComposService(void* host);
    LRESULT Serve(UINT msg, WPARAM wparam);
    Region NewRegion(size_t capacity);
    void Retire(Region& region);
    void Replace(size_t capacity, size_t keep);
    bool GuardsIntact(const Block& block) const;

    HWND window_ = nullptr;
    HWND app_ = nullptr;
    TCircuitDoc doc_;
    THostView view_;
    TGridInfo grid_;
    TModuleTable table_;
    THostInfo info_;
    TCircuitDoc* docVar_ = &doc_;
    THostView* viewVar_ = &view_;
    TGridInfo* gridVar_ = &grid_;
    TModuleTable* tableVar_ = &table_;
    THostInfo* infoVar_ = &info_;
    std::u16string fileName_;
    std::vector<uint8_t> moduleStorage_;
    Region current_;
    std::vector<Region> retired_;
    size_t moves_ = 0;
    std::map<uintptr_t, Block> blocks_;
    std::set<uintptr_t> freed_;
    std::vector<std::string> faults_;
};

// ---- records -----------------------------------------------------------------

// A record with a distinct value in every field that a file carries, derived
// from `seed`; no links, no side blocks, no blocks.
TCompoRec SampleRecord(uint32_t typeId, uint16_t number, int seed);
void SetText(char16_t* field, size_t units, const std::u16string& text);
std::u16string TextOf(const char16_t* field, size_t units);

// The names of the record fields in which two records differ ("Links[3]",
// "Texts[0]", "bytes +26"), leaving out the fields named in `ignore`.
std::vector<std::string> RecordDiff(const TCompoRec& expected, const TCompoRec& actual,
                                    const std::set<std::string>& ignore = {});
// The same for the document: the named fields and the host's own bytes.
std::vector<std::string> DocDiff(const TCircuitDoc& before, const TCircuitDoc& after);
std::string Join(const std::vector<std::string>& names);

// The stored pointer and size fields that every open replaces.
extern const std::set<std::string> kBlockFields;

// The bytes of a record as it sits in memory.
Bytes ImageOf(const TCompoRec& rec);

// Today as an OLE Automation date with a time of day of 0, computed by the system.
double TodayOleDate();

// The circuit settings key HKEY_CURRENT_USER\SoftWare\Tarvel\Circuit for one
// test: whatever it held is put back afterwards.
class CircuitSettings {
public:
    CircuitSettings();
    ~CircuitSettings();
    CircuitSettings(const CircuitSettings&) = delete;
    CircuitSettings& operator=(const CircuitSettings&) = delete;

    void SetDword(const wchar_t* name, int32_t value);
    void SetString(const wchar_t* name, const wchar_t* value);
    void Remove(const wchar_t* name);
    // Takes the key away, so that it cannot be opened.
    void RemoveKey();

private:
    struct Value {
        std::wstring name;
        DWORD type;
        Bytes data;
    };
    bool existed_ = false;
    std::vector<Value> saved_;
};

// What the plug-in says on its reason channel while this lives: the text of every
// OutputDebugStringA call of the process, caught as the exception that the call
// raises for a debugger.
class DebugOutput {
public:
    DebugOutput();
    ~DebugOutput();
    DebugOutput(const DebugOutput&) = delete;
    DebugOutput& operator=(const DebugOutput&) = delete;
    std::string Text() const;
    void Clear();

private:
    PVOID handler_ = nullptr;
};

// ---- the fixture ---------------------------------------------------------------

// A fresh plug-in instance and a fresh host for every test; the host's faults
// fail the test.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A path in a directory of this test's own.
    std::wstring PathFor(const std::wstring& name);
    const std::wstring& dir() const { return dir_; }

    std::unique_ptr<Host> host;
    std::unique_ptr<Plugin> plugin;

private:
    std::wstring dir_;
};

}  // namespace wintest
