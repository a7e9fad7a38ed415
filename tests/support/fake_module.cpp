/*
 * Lets native tests use FakeModule objects as component modules: a lookup by name yields plain
 * function pointers, and calls through them reach the object. Such pointers carry no context, so a
 * module takes one of a fixed number of slots, and the trampolines compiled for that slot find it
 * through gSlots. A call is recorded first, then answered by the FakeCompoCore set up from the
 * module's fields, then shown to the test's hook where there is one; AfterCall may finally move
 * the host's arrays. The slots are global and unlocked, so threads must not use them at the same
 * time.
 */
#include "fake_module.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "fake_replies.h"
#include "test_host.h"

namespace tarvers::test {

namespace {

// Null marks a free slot. The pointers do not own their modules, and the trampolines follow them
// unchecked, so a function pointer may be called only while its module is alive.
FakeModule* gSlots[kMaxFakeModules] = {};

// One set of entry points per slot, each forwarding to the slot's module.
template <size_t S>
struct Trampoline {
    // The slot number is part of the function itself, which replaces the missing context argument:
    // Trampoline<2>::InitFlag goes to gSlots[2].
    static void PointCompo(TCompoRec* rec) { gSlots[S]->DoPointCompo(rec); }
    static void InitFlag(TCompoRec* rec) { gSlots[S]->DoInitFlag(rec); }
    static int32_t MemDonDll() { return gSlots[S]->DoMemDonDll(); }
    static int32_t AreaCompo(TWindowHandle app, TCompoRec* rec, TModuleEntry** modules, void* ctx) {
        return gSlots[S]->DoAreaCompo(app, rec, modules, ctx);
    }
    static uint8_t OpenCompo(TWindowHandle app, uint16_t index, TCompoRec** compos, TModuleEntry** modules, void* ctx,
                             uint16_t viewCode) {
        return gSlots[S]->DoOpenCompo(app, index, compos, modules, ctx, viewCode);
    }
    static uint8_t ChangeCompo(TWindowHandle app, uint16_t index, uint16_t same, TCompoRec** compos,
                               TModuleEntry** modules, void* ctx, uint16_t viewCode) {
        return gSlots[S]->DoChangeCompo(app, index, same, compos, modules, ctx, viewCode);
    }
    static void GetValCompo(TWideChar* buffer, int32_t capacity, uint16_t subType, uint16_t viewCode) {
        gSlots[S]->DoGetValCompo(buffer, capacity, subType, viewCode);
    }
    static void CtlValCompo(TWideChar* buffer, int32_t capacity, uint16_t subType, uint16_t viewCode,
                            TCompoRec** compos, uint16_t index, uint16_t same) {
        gSlots[S]->DoCtlValCompo(buffer, capacity, subType, viewCode, compos, index, same);
    }
    static uint8_t MakeCompo(TWindowHandle app, uint16_t index, TCompoRec** compos, TModuleEntry** modules, void* ctx,
                             void* area, uint16_t viewCode) {
        return gSlots[S]->DoMakeCompo(app, index, compos, modules, ctx, area, viewCode);
    }
    static std::array<void*, kEntryCount> Table() {
        // The order has to match the values of EntryPoint, since FindEntry uses one index for the
        // names, the has flags and this table. The static_cast makes a wrong signature a compile
        // error before reinterpret_cast drops the type.
        return {reinterpret_cast<void*>(static_cast<TPointCompoFn>(&PointCompo)),
                reinterpret_cast<void*>(static_cast<TInitFlagFn>(&InitFlag)),
                reinterpret_cast<void*>(static_cast<TMemDonDllFn>(&MemDonDll)),
                reinterpret_cast<void*>(static_cast<TAreaCompoFn>(&AreaCompo)),
                reinterpret_cast<void*>(static_cast<TOpenCompoFn>(&OpenCompo)),
                reinterpret_cast<void*>(static_cast<TChangeCompoFn>(&ChangeCompo)),
                reinterpret_cast<void*>(static_cast<TGetValCompoFn>(&GetValCompo)),
                reinterpret_cast<void*>(static_cast<TCtlValCompoFn>(&CtlValCompo)),
                reinterpret_cast<void*>(static_cast<TMakeCompoFn>(&MakeCompo))};
    }
};

// Expands to one table per slot, in slot order: the sequence 0, 1, 2 yields the tables of
// Trampoline<0>, Trampoline<1> and Trampoline<2>.
template <size_t... S>
std::array<std::array<void*, kEntryCount>, sizeof...(S)> MakeTables(std::index_sequence<S...>) {
    return {Trampoline<S>::Table()...};
}

const std::array<std::array<void*, kEntryCount>, kMaxFakeModules>& Tables() {
    static const auto tables = MakeTables(std::make_index_sequence<kMaxFakeModules>{});
    return tables;
}

bool AllZero(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

}  // namespace

// FindEntry compares requested names with these strings, so they are more than labels: a changed
// spelling would make that entry point impossible to find.
const char* EntryName(EntryPoint e) {
    switch (e) {
        case EntryPoint::PointCompo:
            return "PointCompo";
        case EntryPoint::InitFlag:
            return "InitFlag";
        case EntryPoint::MemDonDll:
            return "MemDonDll";
        case EntryPoint::AreaCompo:
            return "AreaCompo";
        case EntryPoint::OpenCompo:
            return "OpenCompo";
        case EntryPoint::ChangeCompo:
            return "ChangeCompo";
        case EntryPoint::GetValCompo:
            return "GetValCompo";
        case EntryPoint::CtlValCompo:
            return "CtlValCompo";
        case EntryPoint::MakeCompo:
            return "MakeCompo";
    }
    return "?";
}

FakeModule::FakeModule(uint32_t typeIdValue, TestHost* host) : typeId(typeIdValue), host_(host) {
    // kMaxFakeModules means that no free slot was found. The throw comes before the module is
    // registered, so a failed construction leaves gSlots as it was.
    slotIndex_ = kMaxFakeModules;
    for (size_t s = 0; s < kMaxFakeModules; ++s) {
        if (gSlots[s] == nullptr) {
            slotIndex_ = s;
            break;
        }
    }
    if (slotIndex_ == kMaxFakeModules) throw std::runtime_error("more fake modules alive than trampoline slots");
    // The slot and the handle both keep this object's address, so it must not change place while
    // in use.
    gSlots[slotIndex_] = this;
    handle_.base.find_entry = &FakeModule::FindEntry;
    handle_.owner = this;
}

FakeModule::~FakeModule() {
    // The next module may take this slot, and function pointers obtained earlier would then reach
    // that one.
    gSlots[slotIndex_] = nullptr;
}

FakeModule& FakeModule::Without(EntryPoint e) {
    // Takes effect at the next lookup; a pointer already handed out keeps working.
    has[static_cast<size_t>(e)] = false;
    return *this;
}

FakeModule& FakeModule::Only(std::initializer_list<EntryPoint> entries) {
    has.fill(false);
    for (EntryPoint e : entries) has[static_cast<size_t>(e)] = true;
    return *this;
}

TModuleEntry FakeModule::Entry() const {
    return MakeModuleEntry(name, const_cast<FakeModule*>(this)->Handle(), typeId, flags, slot);
}

void* FakeModule::FindEntry(TarversModule* self, const char* name) {
    // The caller holds just the TarversModule part, so the cast back relies on base being at the
    // start of Handle_. The name is logged before it is matched, so unknown names and switched-off
    // entry points show up in the lookups too.
    FakeModule& m = *reinterpret_cast<Handle_*>(self)->owner;
    if (m.journal) m.lookups_.emplace_back(name);
    for (size_t e = 0; e < kEntryCount; ++e)
        if (std::strcmp(name, EntryName(static_cast<EntryPoint>(e))) == 0)
            return m.has[e] ? Tables()[m.slotIndex_][e] : nullptr;
    return nullptr;
}

std::vector<FakeCall> FakeModule::CallsOf(EntryPoint e) const {
    std::vector<FakeCall> out;
    for (const FakeCall& c : calls_)
        if (c.entry == e) out.push_back(c);
    return out;
}

size_t FakeModule::CallCount(EntryPoint e) const {
    // Counts calls made with the journal off as well, so it can exceed the size of CallsOf(e).
    return counts_[static_cast<size_t>(e)];
}

std::vector<std::string> FakeModule::CallNames() const {
    std::vector<std::string> out;
    for (const FakeCall& c : calls_) out.emplace_back(EntryName(c.entry));
    return out;
}

void FakeModule::ClearJournal() {
    calls_.clear();
    lookups_.clear();
    counts_.fill(0);
}

// Runs before the fake acts, so the copied record shows its state on entry. The returned reference
// points into calls_ and is lost when another call is appended; callers therefore fill in their
// fields before running the core or a hook, which might cause one.
FakeCall& FakeModule::Record(EntryPoint e, const TCompoRec* rec) {
    ++counts_[static_cast<size_t>(e)];
    if (!journal) {
        unjournaled_.entry = e;
        return unjournaled_;
    }
    FakeCall c;
    c.entry = e;
    if (rec != nullptr) {
        c.rec = *rec;
        c.pointsAllZero = AllZero(rec->Points, sizeof rec->Points);
        // The index is worked out from the address if that lies inside the host's array: a record
        // at Compos + 3 gives 3. Otherwise the index keeps its initial value.
        if (host_ != nullptr && host_->doc.Compos != nullptr && rec >= host_->doc.Compos &&
            rec < host_->doc.Compos + host_->ComposCapacity())
            c.index = static_cast<int>(rec - host_->doc.Compos);
    }
    calls_.push_back(c);
    return calls_.back();
}

void FakeModule::AfterCall() {
    // Has to be the last step of a call, because a move makes record pointers stale. The general
    // hook runs even without a host.
    if (onEveryCall) onEveryCall();
    if (host_ == nullptr) return;
    if (moveComposInCalls) host_->MoveCompos();
    if (moveModulesInCalls) host_->MoveModules();
}

FakeCompoCore& FakeModule::Core() {
    // Copied again for each call, so a test can change a field between two calls.
    FakeCompoConfig& c = core_.config;
    c.MemDonDll = memDonDll;
    c.AreaSize = areaCompo;
    c.OpenReply = openCompoResult;
    c.ChangeReply = changeCompoResult;
    c.Fill = openFill;
    // Reduces the result to a failure flag: a makeCompoResult of 5 gives MakeFails 0 and comes
    // back as 1.
    c.MakeFails = makeCompoResult == 0 ? 1 : 0;
    c.MakeFill = makeFill;
    // Protects the fixed array: 8192 units still fit, 8193 throw. The call has already been
    // recorded by then.
    if (valueList.size() > FAKE_VALUE_LIST_UNITS)
        throw std::logic_error("a value list longer than a fake module holds");
    std::copy(valueList.begin(), valueList.end(), c.ValueList);
    c.ValueListUnits = static_cast<uint32_t>(valueList.size());
    return core_;
}

void FakeModule::DoPointCompo(TCompoRec* rec) {
    Record(EntryPoint::PointCompo, rec);
    // The null note switches off the core's own recording, as Record has already noted the call.
    // The hook comes after the core, so it sees the configured points and size and can overwrite
    // them.
    Core().PointCompo(nullptr, rec);
    if (onPointCompo) onPointCompo(*rec);
    AfterCall();
}

void FakeModule::DoInitFlag(TCompoRec* rec) {
    Record(EntryPoint::InitFlag, rec);
    Core().InitFlag(nullptr, rec);
    if (onInitFlag) onInitFlag(*rec);
    AfterCall();
}

int32_t FakeModule::DoMemDonDll() {
    Record(EntryPoint::MemDonDll, nullptr);
    const int32_t reply = Core().MemDonDll(nullptr);
    AfterCall();
    return reply;
}

void FakeModule::NoteRefs(FakeCall& c, TCompoRec** compos, TModuleEntry** moduleArray, void* hostCtx) const {
    if (host_ == nullptr) return;
    // A null compos counts as a match, because DoAreaCompo has no such reference to pass on.
    c.composRefIsHosts = compos == nullptr || compos == &host_->doc.Compos;
    c.moduleRefIsHosts = moduleArray == &host_->table.Modules;
    c.hostCtxIsHosts = hostCtx == static_cast<void*>(host_->info.HostCtx);
}

int32_t FakeModule::DoAreaCompo(TWindowHandle app, TCompoRec* rec, TModuleEntry** moduleArray, void* hostCtx) {
    FakeCall& c = Record(EntryPoint::AreaCompo, rec);
    c.app = app;
    NoteRefs(c, nullptr, moduleArray, hostCtx);
    const int32_t reply = Core().AreaCompo(nullptr, app, rec, moduleArray, hostCtx);
    AfterCall();
    return reply;
}

uint8_t FakeModule::DoOpenCompo(TWindowHandle app, uint16_t index, TCompoRec** compos, TModuleEntry** moduleArray,
                                void* hostCtx, uint16_t viewCode) {
    FakeCall& c = Record(EntryPoint::OpenCompo, &(*compos)[index]);
    c.index = index;
    c.app = app;
    c.viewCode = viewCode;
    NoteRefs(c, compos, moduleArray, hostCtx);
    const uint8_t reply = Core().OpenCompo(nullptr, app, index, compos, moduleArray, hostCtx, viewCode);
    AfterCall();
    return reply;
}

uint8_t FakeModule::DoChangeCompo(TWindowHandle app, uint16_t index, uint16_t sameIndex, TCompoRec** compos,
                                  TModuleEntry** moduleArray, void* hostCtx, uint16_t viewCode) {
    FakeCall& c = Record(EntryPoint::ChangeCompo, &(*compos)[index]);
    c.index = index;
    c.sameIndex = sameIndex;
    c.app = app;
    c.viewCode = viewCode;
    NoteRefs(c, compos, moduleArray, hostCtx);
    const uint8_t reply = Core().ChangeCompo(nullptr, app, index, sameIndex, compos, moduleArray, hostCtx, viewCode);
    AfterCall();
    return reply;
}

namespace {

// The string owns its units, so it still holds the text on entry after the core or a hook has
// rewritten the buffer.
std::u16string BufferText(const TWideChar* buffer, int32_t capacity) {
    return std::u16string(buffer, FakeTextLength(buffer, capacity));
}

}  // namespace

void FakeModule::DoGetValCompo(TWideChar* buffer, int32_t capacity, uint16_t subType, uint16_t viewCode) {
    FakeCall& c = Record(EntryPoint::GetValCompo, nullptr);
    c.text = BufferText(buffer, capacity);
    c.capacity = capacity;
    c.subType = subType;
    c.viewCode = viewCode;
    Core().GetValCompo(nullptr, buffer, capacity, subType, viewCode);
    // The core has written valueList by now, so the hook can inspect or replace what the caller
    // will read.
    if (onGetValCompo) onGetValCompo(buffer, capacity);
    AfterCall();
}

void FakeModule::DoCtlValCompo(TWideChar* buffer, int32_t capacity, uint16_t subType, uint16_t viewCode,
                               TCompoRec** compos, uint16_t index, uint16_t sameIndex) {
    FakeCall& c = Record(EntryPoint::CtlValCompo, &(*compos)[index]);
    c.text = BufferText(buffer, capacity);
    c.capacity = capacity;
    c.subType = subType;
    c.viewCode = viewCode;
    c.index = index;
    c.sameIndex = sameIndex;
    // Compared here and not through NoteRefs, which would also set the flags for the module array
    // and host context, though this entry point receives neither.
    if (host_ != nullptr) c.composRefIsHosts = compos == &host_->doc.Compos;
    Core().CtlValCompo(nullptr, buffer, capacity, subType, viewCode, compos, index, sameIndex);
    if (onCtlValCompo) onCtlValCompo(buffer, capacity);
    AfterCall();
}

uint8_t FakeModule::DoMakeCompo(TWindowHandle app, uint16_t index, TCompoRec** compos, TModuleEntry** moduleArray,
                                void* hostCtx, void* newArea, uint16_t viewCode) {
    FakeCall& c = Record(EntryPoint::MakeCompo, &(*compos)[index]);
    c.index = index;
    c.app = app;
    c.viewCode = viewCode;
    c.areaBlock = newArea;
    NoteRefs(c, compos, moduleArray, hostCtx);
    const uint8_t reply = Core().MakeCompo(nullptr, app, index, compos, moduleArray, hostCtx, newArea, viewCode);
    // Looked up again because the core may have moved the array, and done before AfterCall can
    // move it. The reply is already fixed, so the hook can change the record but not the answer.
    if (onMakeCompo) onMakeCompo((*compos)[index]);
    AfterCall();
    return reply;
}

}  // namespace tarvers::test
