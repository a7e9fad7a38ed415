/*
 * Plays the host inside the test process. A message sent to the host window reaches SendToHost,
 * which lets Answer serve it from the block map and the component array and then journals it with
 * its result. Misuse becomes a text in problems_ instead of an exception, so a test runs on and
 * checks it at the end. The export wrappers hand over the addresses of the reference variables, so
 * an array that moves during a message is found again through doc.Compos or table.Modules.
 */
#include "test_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "exports.h"
#include "host/text.h"

#if defined(__SANITIZE_ADDRESS__)
#define TARVERS_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVERS_TEST_ASAN 1
#endif
#endif
#if defined(TARVERS_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#define GUARD_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define GUARD_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define GUARD_POISON(p, n) ((void)(p), (void)(n))
#define GUARD_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tarvers::test {

namespace {

void* Allocate(size_t bytes) {
    // malloc(0) may return null, which would look like exhausted memory, so one byte is asked for
    // instead.
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

std::string Hex(uintptr_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

TModuleEntry MakeModuleEntry(const std::u16string& name, TModuleHandle handle, uint32_t typeId, uint16_t flags,
                             uint16_t slot) {
    // Zeroing the entry first supplies the NUL units behind a short name; a name that has to be
    // cut gets no closing NUL.
    TModuleEntry e{};
    size_t n = std::min<size_t>(name.size(), TARVERS_MODULE_NAME_UNITS);
    std::copy_n(name.data(), n, e.Name);
    e.Handle = handle;
    e.TypeId = typeId;
    e.Flags = flags;
    e.Slot = slot;
    return e;
}

TestHost::TestHost() {
    window_.base.send = &TestHost::SendToHost;
    window_.host = this;
    appWindow_.base.send = &TestHost::SendToApp;
    appWindow_.host = this;
    view.Zoom = 100;
    info.HostWindow = Window();
    doc.LastIndex = -1;
}

TestHost::~TestHost() {
    for (auto& [user, b] : blocks_) {
        // The poison covers the guards only, but the whole allocation is cleared so that none is
        // left on memory returned to the heap.
        GUARD_UNPOISON(b.base, b.size + 2 * kGuardBytes);
        std::free(b.base);
    }
    std::free(doc.Compos);
    for (const Array& a : retired_) {
        GUARD_UNPOISON(a.base, a.bytes);
        std::free(a.base);
    }
    std::free(moduleBase_);
}

// ---------------------------------------------------------------------------
// Messages

intptr_t TestHost::SendToHost(TarversWindow* self, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    auto* w = reinterpret_cast<WindowBox*>(self);
    TestHost& h = *w->host;
    if (lparam != 0) h.Problem("message " + std::to_string(msg) + " sent with lParam " + std::to_string(lparam));
    // The entry is added after the answer because it records the result too.
    intptr_t result = h.Answer(msg, wparam);
    h.messages_.push_back({self, msg, wparam, lparam, result});
    return result;
}

intptr_t TestHost::SendToApp(TarversWindow* self, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    auto* w = reinterpret_cast<WindowBox*>(self);
    w->host->Problem("message " + std::to_string(msg) + " sent to the application window");
    w->host->messages_.push_back({self, msg, wparam, lparam, 0});
    return 0;
}

intptr_t TestHost::Answer(uint32_t msg, uintptr_t wparam) {
    // Both moves come before the switch, so even HM_FREE or an unknown message makes kept array
    // pointers stale.
    if (moveComposOnEveryMessage) MoveCompos();
    if (moveModulesOnEveryMessage) MoveModules();
    switch (msg) {
        case HM_ALLOC: {
            // Refused calls count too. With failAllocAt = 2 the first call gets a block, the
            // second gets 0 and the third is served again. The count is at least 1 here, so 0
            // never matches.
            ++allocCalls_;
            if (wparam == 0) Problem("HM_ALLOC asked for 0 bytes");
            if (failEveryAlloc || allocCalls_ == failAllocAt) return 0;
            return reinterpret_cast<intptr_t>(Alloc(wparam));
        }
        case HM_FREE:
            Free(reinterpret_cast<void*>(wparam));
            return 0;
        case HM_SHOWTEXT: {
            auto* text = reinterpret_cast<const char16_t*>(wparam);
            if (!IsLiveBlock(text)) {
                Problem("HM_SHOWTEXT with " + Hex(wparam) + ", not a live block");
                return 0;
            }
            // The block size bounds the search for the NUL: a block of 10 bytes is scanned for 5
            // units at most, and if none is NUL, the problem is noted and all 5 are kept as the
            // text.
            size_t units = BlockSize(text) / sizeof(char16_t);
            size_t n = 0;
            while (n < units && text[n] != u'\0') ++n;
            if (n == units) Problem("HM_SHOWTEXT with a text that is not closed within its block");
            shown_.emplace_back(text, n);
            return 0;
        }
        case HM_RESERVE: {
            if (wparam == 0) Problem("HM_RESERVE with 0");
            if (failReserve) return 0;
            // The message carries one more than the number of records to add: with Count 2 and
            // wparam 4 there is room for 2 + 3 = 5. The test for 0 keeps the subtraction from
            // wrapping.
            ReserveRecords(static_cast<size_t>(doc.Count) + (wparam > 0 ? wparam - 1 : 0));
            return 1;
        }
        default:
            Problem("unknown message " + std::to_string(msg));
            return 0;
    }
}

size_t TestHost::CountMessages(uint32_t msg) const {
    return static_cast<size_t>(
        std::count_if(messages_.begin(), messages_.end(), [&](const HostMessage& m) { return m.msg == msg; }));
}

// Problems and the HM_ALLOC count survive, so failAllocAt still counts from the host's start.
void TestHost::ClearJournal() {
    messages_.clear();
    shown_.clear();
}

// ---------------------------------------------------------------------------
// Blocks

void* TestHost::Alloc(size_t bytes) {
    // One allocation holds guard, block and guard: a request for 10 bytes takes 74, and the
    // caller's pointer lies 32 bytes in. blocks_ is keyed by that pointer and keeps the base for
    // free.
    auto* base = static_cast<uint8_t*>(Allocate(bytes + 2 * kGuardBytes));
    std::memset(base, kGuardFill, kGuardBytes);
    std::memset(base + kGuardBytes, kBlockFill, bytes);
    std::memset(base + kGuardBytes + bytes, kGuardFill, kGuardBytes);
    GUARD_POISON(base, kGuardBytes);
    GUARD_POISON(base + kGuardBytes + bytes, kGuardBytes);
    void* user = base + kGuardBytes;
    blocks_[user] = Block{base, bytes};
    return user;
}

void* TestHost::BlockWith(const std::vector<uint8_t>& bytes) {
    void* p = Alloc(bytes.size());
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

bool TestHost::GuardsIntact(const Block& b) const {
    // The guards are poisoned, so they must be opened before they can be read here, and closed
    // again afterwards because the block may live on.
    GUARD_UNPOISON(b.base, kGuardBytes);
    GUARD_UNPOISON(b.base + kGuardBytes + b.size, kGuardBytes);
    bool ok = true;
    for (size_t i = 0; i < kGuardBytes; ++i)
        if (b.base[i] != kGuardFill || b.base[kGuardBytes + b.size + i] != kGuardFill) ok = false;
    GUARD_POISON(b.base, kGuardBytes);
    GUARD_POISON(b.base + kGuardBytes + b.size, kGuardBytes);
    return ok;
}

void TestHost::Free(void* block) {
    auto it = blocks_.find(block);
    // An unknown pointer, null included, is reported and never reaches free. Freed blocks leave
    // the map, so a second free ends here as well.
    if (it == blocks_.end()) {
        Problem("HM_FREE of " + Hex(reinterpret_cast<uintptr_t>(block)) + ", not a live block");
        return;
    }
    if (!GuardsIntact(it->second))
        Problem("guard bytes of a block of " + std::to_string(it->second.size) + " bytes damaged");
    GUARD_UNPOISON(it->second.base, it->second.size + 2 * kGuardBytes);
    std::free(it->second.base);
    blocks_.erase(it);
}

size_t TestHost::BlockSize(const void* block) const {
    auto it = blocks_.find(block);
    // 0 also stands for a live block of no bytes; IsLiveBlock tells the two apart.
    return it == blocks_.end() ? 0 : it->second.size;
}

std::vector<const void*> TestHost::LiveBlockList() const {
    std::vector<const void*> list;
    list.reserve(blocks_.size());
    for (const auto& entry : blocks_) list.push_back(entry.first);
    return list;
}

bool TestHost::CheckGuards() {
    bool ok = true;
    for (const auto& [user, b] : blocks_) {
        if (GuardsIntact(b)) continue;
        ok = false;
        Problem("guard bytes of a block of " + std::to_string(b.size) + " bytes damaged");
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Arrays

void* TestHost::TakeArray(size_t bytes) {
    // An array is reused only when eight are waiting and the oldest has exactly the wanted size,
    // so a stale pointer meets poisoned memory for several moves before its array returns.
    if (retired_.size() >= kRetiredArrays && retired_.front().bytes == bytes) {
        void* base = retired_.front().base;
        retired_.erase(retired_.begin());
        GUARD_UNPOISON(base, bytes);
        return base;
    }
    return Allocate(bytes);
}

void TestHost::RetireArray(void* base, size_t bytes) {
    if (base == nullptr) return;
    if (!recycleMovedArrays) return std::free(base);
    GUARD_POISON(base, bytes);
    retired_.push_back(Array{base, bytes});
    // Arrays of another size are never handed out again.
    while (retired_.size() > kRetiredArrays) {
        GUARD_UNPOISON(retired_.front().base, retired_.front().bytes);
        std::free(retired_.front().base);
        retired_.erase(retired_.begin());
    }
}

void TestHost::ReserveRecords(size_t records) {
    auto* fresh = static_cast<TCompoRec*>(TakeArray(records * sizeof(TCompoRec)));
    // The whole old capacity is kept, not just Count records. Growing from 4 to 6 copies slots 0
    // to 3 and fills 4 and 5; a smaller request cuts the tail.
    size_t keep = std::min(records, composCapacity_);
    if (keep > 0) std::memcpy(static_cast<void*>(fresh), doc.Compos, keep * sizeof(TCompoRec));
    if (records > keep) std::memset(static_cast<void*>(fresh + keep), kSlotFill, (records - keep) * sizeof(TCompoRec));
    if (newSlot)
        for (size_t i = keep; i < records; ++i) fresh[i] = *newSlot;
    // The old array is given up only after the copy. It was still held when the new one was taken,
    // so the two addresses always differ.
    RetireArray(doc.Compos, composCapacity_ * sizeof(TCompoRec));
    doc.Compos = fresh;
    composCapacity_ = records;
}

void TestHost::MoveCompos() {
    if (doc.Compos == nullptr) return;
    ReserveRecords(composCapacity_);
}

void TestHost::SetModules(const std::vector<TModuleEntry>& entries) {
    std::free(moduleBase_);
    moduleBase_ = nullptr;
    moduleCount_ = entries.size();
    table.Modules = nullptr;
    if (entries.empty()) return;
    moduleBase_ = static_cast<uint8_t*>(Allocate(8 + entries.size() * sizeof(TModuleEntry)));
    auto n = static_cast<int64_t>(entries.size());
    std::memcpy(moduleBase_, &n, sizeof n);
    std::memcpy(moduleBase_ + 8, entries.data(), entries.size() * sizeof(TModuleEntry));
    table.Modules = reinterpret_cast<TModuleEntry*>(moduleBase_ + 8);
}

void TestHost::MoveModules() {
    if (moduleBase_ == nullptr) return;
    std::vector<TModuleEntry> entries(table.Modules, table.Modules + moduleCount_);
    uint8_t* old = moduleBase_;
    moduleBase_ = nullptr;  // SetModules must not free the old array before the copy is taken
    SetModules(entries);
    // Freed last, so the new array cannot have landed at the old address.
    std::free(old);
}

// ---------------------------------------------------------------------------
// Document

void TestHost::SetFileName(const std::string& path) {
    fileName_ = Utf16FromUtf8(path);
    // FileName points into fileName_, so the pointer has to be taken again after each assignment.
    doc.FileName = fileName_.c_str();
}

size_t TestHost::AddRecord(const TCompoRec& rec) {
    size_t i = doc.Count;
    // Room grows by just what is needed, so an append to a full array moves it and makes
    // references from Record() stale.
    if (i + 1 > composCapacity_) ReserveRecords(i + 1);
    doc.Compos[i] = rec;
    doc.Count = static_cast<uint16_t>(i + 1);
    doc.LastIndex = static_cast<int32_t>(i);
    return i;
}

// ---------------------------------------------------------------------------
// Exports

void TestHost::CallTarvel() {
    CallTarvel(Window());
}

void TestHost::CallTarvel(TWindowHandle hostWindow) {
    ::Tarvel(AppWindow(), hostWindow, 0, &table.Modules);
}

uint8_t TestHost::Open(bool merge) {
    return ::AncVersions(AppWindow(), &docRef, &viewRef, &gridRef, &tableRef, &infoRef, merge ? 1 : 0);
}

uint8_t TestHost::Save() {
    return ::EnregistrerAct(AppWindow(), &docRef, &viewRef, &gridRef, &tableRef);
}

uint8_t TestHost::SaveSelection() {
    return ::EnregistrerSelAct(AppWindow(), &docRef, &viewRef, &gridRef, &tableRef);
}

}  // namespace tarvers::test
