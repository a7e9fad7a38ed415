/*
 * Plays the host to the plug-in: it owns the document records, answers window messages and wraps
 * the exported calls. Messages sent to either of its two windows reach Answer, which hands out
 * arena blocks or enlarges the component array. Arena use, record capacity and the document's
 * count are shared state, so a caller sets the file name, makes room with Prepare and calls Reset
 * before each open.
 */
#include "bench_host.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "exports.h"

namespace tarvers::bench {

namespace {

// Host memory that the heap meter never sees.
uint8_t* MapBytes(size_t bytes, bool reserveOnly) {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | (reserveOnly ? MAP_NORESERVE : 0);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<uint8_t*>(p);
}

// The entry points of module kind K.
template <size_t K>
struct Entries {
    static void PointCompo(TCompoRec*) {}
    static void InitFlag(TCompoRec*) {}
    static int32_t MemDonDll() { return kTraits[K].modData; }
    static int32_t AreaCompo(TWindowHandle, TCompoRec*, TModuleEntry**, void*) { return kTraits[K].area; }
    static uint8_t OpenCompo(TWindowHandle, uint16_t, TCompoRec**, TModuleEntry**, void*, uint16_t) { return 0; }
    static uint8_t ChangeCompo(TWindowHandle, uint16_t, uint16_t, TCompoRec**, TModuleEntry**, void*, uint16_t) {
        return 0;
    }
    // Only OpenCompo depends on the kind: for K = 1 and 2 openCompo is false, so that name yields
    // a null pointer. The static_casts make the compiler check each signature before the type is
    // lost in void*.
    static void* Find(TarversModule*, const char* name) {
        auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
        if (is("PointCompo")) return reinterpret_cast<void*>(static_cast<TPointCompoFn>(&PointCompo));
        if (is("InitFlag")) return reinterpret_cast<void*>(static_cast<TInitFlagFn>(&InitFlag));
        if (is("MemDonDll")) return reinterpret_cast<void*>(static_cast<TMemDonDllFn>(&MemDonDll));
        if (is("AreaCompo")) return reinterpret_cast<void*>(static_cast<TAreaCompoFn>(&AreaCompo));
        if (is("OpenCompo") && kTraits[K].openCompo)
            return reinterpret_cast<void*>(static_cast<TOpenCompoFn>(&OpenCompo));
        if (is("ChangeCompo")) return reinterpret_cast<void*>(static_cast<TChangeCompoFn>(&ChangeCompo));
        return nullptr;
    }
};

// Indexed like kTraits, so a kind added there needs an initializer here too; without one its
// lookup pointer would be null.
TarversModule gModules[kKinds] = {{&Entries<0>::Find}, {&Entries<1>::Find}, {&Entries<2>::Find}};

constexpr size_t kArenaBytes = size_t{1} << 32;  // address space only; pages come on first use

}  // namespace

namespace {

std::vector<TModuleEntry> BenchKinds() {
    std::vector<TModuleEntry> entries;
    for (size_t k = 0; k < kKinds; ++k) {
        TModuleEntry e{};
        const char16_t name[] = u"bench.dll";
        std::copy(std::begin(name), std::end(name), e.Name);
        e.Handle = &gModules[k];
        e.TypeId = kTraits[k].typeId;
        e.Flags = kTraits[k].flags;
        e.Slot = kTraits[k].slot;
        entries.push_back(e);
    }
    return entries;
}

}  // namespace

BenchHost::BenchHost() : BenchHost(BenchKinds()) {}

BenchHost::BenchHost(const std::vector<TModuleEntry>& modules) {
    window_.base.send = &BenchHost::Send;
    window_.host = this;
    app_.base.send = &BenchHost::Send;
    app_.host = this;
    info.HostWindow = &window_.base;
    view.Zoom = 100;
    doc.LastIndex = -1;
    doc.SheetWidth = 3745;
    doc.SheetHeight = 3745;

    arena_ = MapBytes(kArenaBytes, true);
    arenaSize_ = kArenaBytes;

    moduleCount_ = modules.size();
    // The count fills the 8 bytes before entry 0 and table.Modules points past it; modules_ keeps
    // the start of the mapping for munmap.
    modules_ = MapBytes(8 + moduleCount_ * sizeof(TModuleEntry), false);
    auto n = static_cast<int64_t>(moduleCount_);
    std::memcpy(modules_, &n, sizeof n);
    auto* entries = reinterpret_cast<TModuleEntry*>(modules_ + 8);
    std::copy(modules.begin(), modules.end(), entries);
    table.Modules = entries;
}

BenchHost::~BenchHost() {
    if (doc.Compos != nullptr) ::munmap(doc.Compos, capacity_ * sizeof(TCompoRec));
    ::munmap(arena_, arenaSize_);
    ::munmap(modules_, 8 + moduleCount_ * sizeof(TModuleEntry));
}

void BenchHost::SetFileName(const std::string& path) {
    fileName_.assign(path.begin(), path.end());  // the benchmark folders are ASCII paths
    doc.FileName = fileName_.c_str();
}

// Records and block contents stay in memory: blocks handed out earlier are overwritten by later
// ones, and new blocks are not zeroed.
void BenchHost::Reset() {
    doc.Count = 0;
    doc.LastIndex = -1;
    std::fill(std::begin(doc.SlotMax), std::end(doc.SlotMax), uint16_t{0});
    arenaUsed_ = 0;
}

void BenchHost::Grow(size_t records) {
    auto* fresh = reinterpret_cast<TCompoRec*>(MapBytes(records * sizeof(TCompoRec), false));
    if (doc.Compos != nullptr) {
        // Copies by capacity, not by doc.Count, so records already written beyond the count
        // survive. Pointers into the old array end with the munmap.
        std::memcpy(static_cast<void*>(fresh), doc.Compos, capacity_ * sizeof(TCompoRec));
        ::munmap(doc.Compos, capacity_ * sizeof(TCompoRec));
    }
    doc.Compos = fresh;
    capacity_ = records;
}

void BenchHost::Prepare(size_t records) {
    if (records > capacity_) Grow(records);
    // Touch every page once, as a host that has used its array before.
    std::memset(static_cast<void*>(doc.Compos), 0, capacity_ * sizeof(TCompoRec));
}

void* BenchHost::Alloc(size_t bytes) {
    // Rounds up to a multiple of 16: with 20 bytes used, 35 & ~15 gives 32, and a 32-byte block
    // then leaves 64 used.
    size_t at = (arenaUsed_ + 15) & ~size_t{15};
    if (at + bytes > arenaSize_) return nullptr;
    arenaUsed_ = at + bytes;
    return arena_ + at;
}

intptr_t BenchHost::Send(TarversWindow* self, uint32_t msg, uintptr_t wparam, intptr_t) {
    // base is the first member of WindowBox, so the window's address is also the box's; another
    // member in front would break this cast.
    return reinterpret_cast<WindowBox*>(self)->host->Answer(msg, wparam);
}

// Replayed allocations use up the arena again, so Reset comes first. The list must not be
// `messages` itself while keepMessages is set, since Answer appends to that vector during the
// loop.
void BenchHost::Send(const std::vector<Message>& sent) {
    for (const Message& m : sent) window_.base.send(&window_.base, m.msg, m.wparam, 0);
}

intptr_t BenchHost::Answer(uint32_t msg, uintptr_t wparam) {
    if (keepMessages) messages.push_back({msg, wparam});
    switch (msg) {
        case HM_ALLOC:
            return reinterpret_cast<intptr_t>(Alloc(wparam));
        case HM_FREE:
            return 0;  // the arena is emptied by Reset
        case HM_RESERVE: {
            // wparam counts records beyond doc.Count: with 10 present and 5 asked for, a capacity
            // under 15 grows to exactly 15.
            size_t needed = static_cast<size_t>(doc.Count) + wparam;
            if (needed > capacity_) Grow(needed);
            return 1;
        }
        default:
            return 0;
    }
}

uint8_t BenchHost::Open(bool merge) {
    return ::AncVersions(&app_.base, &docRef, &viewRef, &gridRef, &tableRef, &infoRef, merge ? 1 : 0);
}

void BenchHost::Bind() {
    ::Tarvel(&app_.base, &window_.base, 0, &table.Modules);
}

// The callers set the target beforehand with SetFileName and take 0 as success.
uint8_t BenchHost::Save() {
    return ::EnregistrerAct(&app_.base, &docRef, &viewRef, &gridRef, &tableRef);
}

uint8_t BenchHost::SaveSelection() {
    return ::EnregistrerSelAct(&app_.base, &docRef, &viewRef, &gridRef, &tableRef);
}

}  // namespace tarvers::bench
