#include "formats/v2/handover.h"

#include <array>
#include <string>
#include <string_view>

#include "host/blocks.h"
#include "host/text.h"

namespace tarvers::v2 {

namespace {

// Both exchanges with a module go through a buffer of the plug-in's own.
constexpr int32_t kBufferUnits = 5000;
using TextBuffer = std::array<char16_t, kBufferUnits>;

// The text that a module left in the buffer: up to its first NUL, never beyond
// the buffer's end.
std::u16string_view TextIn(const TextBuffer& buffer) {
    return std::u16string_view(buffer.data(), WideLength(buffer.data(), buffer.size()));
}

// The next field of `text` (up to the first ";", or the rest when there is none);
// removes it and its ";".
std::u16string_view TakeField(std::u16string_view& text) {
    size_t p = text.find(u';');
    std::u16string_view field = text.substr(0, p);
    text.remove_prefix(p == std::u16string_view::npos ? text.size() : p + 1);
    return field;
}

// The module entry of the record's type among the entries in use.
size_t ModuleOfRecord(const V2Open& v, size_t i) {
    const HostRefs& h = v.session.host;
    return ServingModule(h.modules(), h.record(v.recordOf(i)).TypeId);
}

// The module entry at `index`, found again after every call that may move the array.
TModuleEntry& EntryAt(const HostRefs& h, size_t index) {
    ModuleArray modules = h.modules();
    if (index >= modules.count) Fail("the module table lost the record's module");
    return modules[index];
}

template <typename Fn>
Fn FindIn(const HostRefs& h, size_t module, const char* name) {
    return platform::FindEntryAs<Fn>(EntryAt(h, module).Handle, name);
}

void Number(const V2Open& v, size_t i, size_t module) {
    const HostRefs& h = v.session.host;
    TModuleEntry& entry = EntryAt(h, module);
    unsigned s = NumberingSlot(entry);
    ++entry.UseCount;
    TCircuitDoc& doc = h.doc();
    doc.SlotMax[s] = static_cast<uint16_t>(doc.SlotMax[s] + 1);
    h.record(v.recordOf(i)).Number = doc.SlotMax[s];
}

void AttachModuleData(const V2Open& v, size_t i, size_t module) {
    const HostRefs& h = v.session.host;
    auto memDonDll = FindIn<TMemDonDllFn>(h, module, "MemDonDll");
    int32_t n = memDonDll != nullptr ? memDonDll() : 0;
    if (n <= 0) return;  // ModData stays null, ModDataSize 0
    void* block = AllocFromHost(h, static_cast<uint32_t>(n), "the module data");
    TCompoRec& r = h.record(v.recordOf(i));
    r.ModData = block;
    r.ModDataSize = static_cast<uint16_t>(n);
}

// The texts list ("t0;t1;...;t19;") to CtlValCompo, and its fields back into the texts.
void CheckTexts(const V2Open& v, size_t i, size_t module) {
    const HostRefs& h = v.session.host;
    auto ctlValCompo = FindIn<TCtlValCompoFn>(h, module, "CtlValCompo");
    if (ctlValCompo == nullptr) return;
    const uint16_t x = v.recordOf(i);
    TextBuffer buffer{};
    {
        std::u16string list;
        const TCompoRec& r = h.record(x);
        for (const auto& text : r.Texts) {
            list.append(text, WideLength(text, TARVERS_TEXT_UNITS));
            list += u';';
        }
        list.copy(buffer.data(), buffer.size() - 1);
    }
    ctlValCompo(buffer.data(), kBufferUnits, h.record(x).SubType, h.viewCode(), h.composRef(), x, x);

    std::u16string_view rest = TextIn(buffer);
    TCompoRec& r = h.record(x);
    for (auto& text : r.Texts) StoreWide(text, TARVERS_TEXT_UNITS, TakeField(rest));
}

bool IsCurveSourceType(uint32_t typeId) {
    return typeId == layout::kCurveTypeOfKind6 || typeId == layout::kCurveTypeOfKind7;
}

}  // namespace

void HandOver(V2Open& v, size_t i) {
    const HostRefs& h = v.session.host;
    const uint16_t x = v.recordOf(i);
    const uint32_t typeId = h.record(x).TypeId;
    const size_t module = ModuleOfRecord(v, i);
    if (module == kNoModule) Fail("no module serves its component type " + Hex(typeId));

    Number(v, i, module);
    AttachModuleData(v, i, module);
    CheckTexts(v, i, module);
    if (IsCurveSourceType(typeId)) return;

    auto makeCompo = FindIn<TMakeCompoFn>(h, module, "MakeCompo");
    if (makeCompo == nullptr) Fail("the module of type " + Hex(typeId) + " has no MakeCompo");
    auto areaCompo = FindIn<TAreaCompoFn>(h, module, "AreaCompo");
    int32_t n = areaCompo != nullptr ? areaCompo(v.session.app, &h.record(x), h.moduleArrayRef(), h.hostCtx()) : 0;
    void* block = n > 0 ? AllocFromHost(h, static_cast<uint32_t>(n), "the area data") : nullptr;

    uint8_t ok = makeCompo(v.session.app, x, h.composRef(), h.moduleArrayRef(), h.hostCtx(), block, h.viewCode());
    TCompoRec& r = h.record(x);
    if (ok == 0) {
        // The block given back belongs to no record: the record keeps none.
        if (block != nullptr) FreeToHost(h, block);
        Fail("the module's MakeCompo failed");
    }
    r.AreaSize = block != nullptr ? static_cast<uint16_t>(n) : 0;
    r.AreaData = block;
}

void ImportValueList(V2Open& v, size_t i) {
    const HostRefs& h = v.session.host;
    const size_t module = ModuleOfRecord(v, i);
    if (module == kNoModule) return;
    auto getValCompo = FindIn<TGetValCompoFn>(h, module, "GetValCompo");
    if (getValCompo == nullptr) return;
    const uint16_t x = v.recordOf(i);
    TextBuffer buffer{};
    getValCompo(buffer.data(), kBufferUnits, h.record(x).SubType, h.viewCode());

    std::u16string_view rest = TextIn(buffer);
    TakeField(rest);  // the leading field
    TCompoRec& r = h.record(x);
    for (size_t k = 0; k < TARVERS_TEXT_COUNT && !rest.empty(); ++k) {
        std::u16string_view field = TakeField(rest);
        StoreWide(r.Texts[k], TARVERS_TEXT_UNITS, field.size() > 2 ? field.substr(2) : std::u16string_view());
        TakeField(rest);
        TakeField(rest);
    }
}

}  // namespace tarvers::v2
