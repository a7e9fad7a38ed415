// A host for the tests, the fuzz targets and the benchmarks: it owns the records
// that the exports take by reference, answers the host messages and watches the
// plug-in's use of host memory.
//
// - Every HM_ALLOC block has guard bytes in front of and behind it (poisoned for
//   AddressSanitizer where it runs); HM_FREE and CheckGuards() check them, and the
//   destructor frees what is left.
// - HM_RESERVE moves the component array every time (new allocation, copy, old one
//   freed), so that a pointer kept across the message is caught; the new slots are
//   filled with kSlotFill so that fields a reader must leave alone can be seen.
// - Failures can be injected: the k-th HM_ALLOC, HM_RESERVE, or a move of the
//   component array on every message.
// Nothing here depends on a test framework: problems are collected as texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host_records.h"
#include "tarvers/host.h"
#include "tarvers/posix_binding.h"

namespace tarvers::test {

// The byte that fills every new slot of the component array.
inline constexpr uint8_t kSlotFill = 0xA5;
// The byte that fills every new HM_ALLOC block.
inline constexpr uint8_t kBlockFill = 0xCD;
// Guard bytes in front of and behind every block, and their value.
inline constexpr size_t kGuardBytes = 32;
inline constexpr uint8_t kGuardFill = 0xFD;

struct HostMessage {
    TWindowHandle window;  // the window that the message was sent to
    uint32_t msg;
    uintptr_t wparam;
    intptr_t lparam;
    intptr_t result;
};

// A module entry built from values (Name cut to 17 units, unused units NUL).
TModuleEntry MakeModuleEntry(const std::u16string& name, TModuleHandle handle, uint32_t typeId, uint16_t flags = 0,
                             uint16_t slot = 0);

class TestHost : public HostRecords {
public:
    TestHost();
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // The host window (THostInfo.HostWindow, and Tarvel's second argument) and the
    // application window: a distinct value that must never receive a message.
    TWindowHandle Window() { return &window_.base; }
    TWindowHandle AppWindow() { return &appWindow_.base; }

    // --- options -----------------------------------------------------------
    // Answer the k-th HM_ALLOC (counted from 1 over the host's life) with 0; 0 = never.
    int failAllocAt = 0;
    // Answer every HM_ALLOC with 0.
    bool failEveryAlloc = false;
    // Answer HM_RESERVE with 0.
    bool failReserve = false;
    // New slots of the component array are copies of this record instead of
    // kSlotFill bytes (a reader that must leave fields alone still shows it).
    std::optional<TCompoRec> newSlot;
    // Move the component array on every message, before answering it.
    bool moveComposOnEveryMessage = false;
    // Move the module array on every message, before answering it.
    bool moveModulesOnEveryMessage = false;
    // A moved-from component array is poisoned and kept for the next kRetiredArrays
    // moves, then handed out again, instead of being freed: under AddressSanitizer a
    // pointer kept across a move is caught as surely, without the page faults of a
    // fresh large allocation on every message (what the fuzz host needs).
    bool recycleMovedArrays = false;
    static constexpr size_t kRetiredArrays = 8;

    // --- what happened -----------------------------------------------------
    const std::vector<HostMessage>& Messages() const { return messages_; }
    size_t CountMessages(uint32_t msg) const;
    void ClearJournal();
    // Texts of HM_SHOWTEXT, in order.
    const std::vector<std::u16string>& ShownTexts() const { return shown_; }
    int AllocCalls() const { return allocCalls_; }
    // Misuse of the host seen so far (bad frees, damaged guards, messages to the
    // application window, unknown messages); empty when all was well.
    const std::vector<std::string>& Problems() const { return problems_; }
    // Checks the guards of every live block; a damaged guard is also added to Problems().
    bool CheckGuards();

    // --- host memory -------------------------------------------------------
    // Serves HM_ALLOC and HM_FREE (also usable by the tests to make blocks).
    void* Alloc(size_t bytes);
    void Free(void* block);
    bool IsLiveBlock(const void* block) const { return blocks_.count(block) != 0; }
    size_t BlockSize(const void* block) const;
    size_t LiveBlocks() const { return blocks_.size(); }
    // The addresses of the live blocks, in address order.
    std::vector<const void*> LiveBlockList() const;
    // A block filled with `bytes`, for records that a test puts into the document.
    void* BlockWith(const std::vector<uint8_t>& bytes);

    // Room for `records` records in Compos: always a new array; records up to the
    // old capacity are copied, the rest filled with kSlotFill.
    void ReserveRecords(size_t records);
    // Moves the component array to a new allocation of the same capacity.
    void MoveCompos();
    size_t ComposCapacity() const { return composCapacity_; }
    // Moves the module array to a new allocation.
    void MoveModules();

    // --- document helpers --------------------------------------------------
    void SetFileName(const std::string& path);
    // Appends a record to the document (Count + 1) and returns its index.
    size_t AddRecord(const TCompoRec& rec);
    TCompoRec& Record(size_t i) { return doc.Compos[i]; }
    // The module array, with its entry count as an int64 in the 8 bytes in front of
    // entry 0; an empty list gives a null reference.
    void SetModules(const std::vector<TModuleEntry>& entries);
    TModuleEntry& Module(size_t i) { return table.Modules[i]; }
    size_t ModuleCount() const { return moduleCount_; }

    // --- the exports, called with this host's references -------------------
    void CallTarvel();  // host window = Window()
    void CallTarvel(TWindowHandle hostWindow);
    uint8_t Open(bool merge = false);  // AncVersions
    uint8_t Save();                    // EnregistrerAct
    uint8_t SaveSelection();           // EnregistrerSelAct

private:
    struct WindowBox {
        TarversWindow base;  // first member: the handle is its address
        TestHost* host;
    };
    struct Block {
        uint8_t* base;
        size_t size;
    };

    static intptr_t SendToHost(TarversWindow* self, uint32_t msg, uintptr_t wparam, intptr_t lparam);
    static intptr_t SendToApp(TarversWindow* self, uint32_t msg, uintptr_t wparam, intptr_t lparam);
    intptr_t Answer(uint32_t msg, uintptr_t wparam);
    bool GuardsIntact(const Block& b) const;
    void Problem(std::string text) { problems_.push_back(std::move(text)); }

    struct Array {
        void* base;
        size_t bytes;
    };
    void* TakeArray(size_t bytes);
    void RetireArray(void* base, size_t bytes);

    WindowBox window_{};
    WindowBox appWindow_{};
    std::u16string fileName_;
    size_t composCapacity_ = 0;
    size_t moduleCount_ = 0;
    uint8_t* moduleBase_ = nullptr;
    std::map<const void*, Block> blocks_;
    std::vector<Array> retired_;  // oldest first
    std::vector<HostMessage> messages_;
    std::vector<std::u16string> shown_;
    std::vector<std::string> problems_;
    int allocCalls_ = 0;
};

}  // namespace tarvers::test
