// Access to the host's memory.  The host hands its records as the address of a
// variable that holds a pointer; the host (on a message) and the modules (in
// their calls) may move the arrays behind them.  Everything here dereferences
// afresh on each call: never keep a reference or pointer from it across a host
// message or a module call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "tarvers/layout.h"

namespace tarvers {

struct ModuleArray {
    TModuleEntry* entries = nullptr;
    size_t count = 0;
    TModuleEntry& operator[](size_t i) const { return entries[i]; }
};

// The module array behind a module array variable: null for an empty array, else
// entry 0 with the number of entries in the 8 bytes in front of it.
inline ModuleArray ModulesAt(TModuleEntry* const* arrayRef) {
    if (arrayRef == nullptr || *arrayRef == nullptr) return {};
    int64_t n;
    std::memcpy(&n, reinterpret_cast<const char*>(*arrayRef) - 8, sizeof n);
    return {*arrayRef, n > 0 ? static_cast<size_t>(n) : 0};
}

// The link entries in use of a record: LinkCount of them, never more than 61.
inline size_t UsedLinks(const TCompoRec& rec) {
    return rec.LinkCount < TARVERS_LINK_COUNT ? rec.LinkCount : size_t{TARVERS_LINK_COUNT};
}

constexpr size_t kNoModule = static_cast<size_t>(-1);

// The first entry with `typeId` among the entries in use: the search ends at the
// first entry whose Handle is null.
inline size_t FindModuleInUse(const ModuleArray& modules, uint32_t typeId) {
    for (size_t i = 0; i < modules.count; ++i) {
        if (modules[i].Handle == nullptr) return kNoModule;
        if (modules[i].TypeId == typeId) return i;
    }
    return kNoModule;
}

// The module entry that serves a record or a side block of `typeId`: the first
// entry of that type among the entries in use.  Type 0 is no component type, so
// no module serves it, whatever entry of type 0 the table holds (the part
// database's entry has that type); a record of type 0 could not be saved again.
inline size_t ServingModule(const ModuleArray& modules, uint32_t typeId) {
    return typeId == 0 ? kNoModule : FindModuleInUse(modules, typeId);
}

// The first entry with `typeId` over the whole array, whatever its Handle.
inline size_t FindModuleAnywhere(const ModuleArray& modules, uint32_t typeId) {
    for (size_t i = 0; i < modules.count; ++i)
        if (modules[i].TypeId == typeId) return i;
    return kNoModule;
}

// The numbering slot of a module entry, checked to name one of the 81 slots.
inline unsigned NumberingSlot(const TModuleEntry& entry) {
    unsigned s = TarversNumberingSlot(entry.Flags, entry.Slot);
    if (s < 1 || s > TARVERS_SLOT_COUNT)
        Fail("module entry names numbering slot " + std::to_string(s) + ", beyond the 81 slots");
    return s;
}

class HostRefs {
public:
    HostRefs(TCircuitDoc** doc, THostView** view, TModuleTable** table, THostInfo** info)
        : doc_(doc), view_(view), table_(table), info_(info) {}

    TCircuitDoc& doc() const { return Deref(doc_, "circuit document"); }
    THostView& view() const { return Deref(view_, "view record"); }
    TModuleTable& table() const { return Deref(table_, "module table"); }
    THostInfo& info() const { return Deref(info_, "host record"); }

    TCompoRec& record(size_t i) const {
        TCompoRec* compos = doc().Compos;
        if (compos == nullptr) Fail("the host's component array is missing");
        return compos[i];
    }
    ModuleArray modules() const { return ModulesAt(&table().Modules); }

    // The addresses handed on to the modules.
    TCompoRec** composRef() const { return &doc().Compos; }
    TModuleEntry** moduleArrayRef() const { return &table().Modules; }
    void* hostCtx() const { return info().HostCtx; }
    TWindowHandle hostWindow() const { return info().HostWindow; }
    uint16_t viewCode() const { return view().ViewCode; }

private:
    template <typename T>
    static T& Deref(T** ref, const char* what) {
        if (ref == nullptr || *ref == nullptr) Fail(std::string("the host gave no ") + what);
        return **ref;
    }

    TCircuitDoc** doc_;
    THostView** view_;
    TModuleTable** table_;
    THostInfo** info_;
};

}  // namespace tarvers
