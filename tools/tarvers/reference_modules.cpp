/*
 * Gives each manifest entry a set of plain static functions, stamped out by a template over the
 * slot number. At call time a function looks up gSlots[N] to find its module's config and catalog.
 * The constructor claims a slot and the destructor frees it, so an entry point obtained earlier
 * stays callable and then answers from an empty config. FindEntry decides from the config which
 * names a module exports, while CheckTexts, CompleteRecord and AnswerValueList do the work on
 * records and lists.
 */
#include "reference_modules.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "reference_v2_modules.h"
#include "tarvers/host.h"

namespace tarvers::host {

namespace {

// What the trampolines of pool slot N answer from: the module that holds the slot.
std::array<const ReferenceModule*, kMaxModules> gSlots{};

// A slot without a module (a call after the host unloaded it) answers as a
// module that exports nothing would.
const ModuleConfig& ConfigOf(size_t n) {
    // Static because the caller gets a reference, which must outlive this call.
    static const ModuleConfig kNone{};
    const ReferenceModule* module = gSlots[n];
    return module != nullptr ? module->config() : kNone;
}

// Null stands both for a slot without a module and for a module that was given no catalog.
const PartCatalog* CatalogOf(size_t n) {
    const ReferenceModule* module = gSlots[n];
    return module != nullptr ? module->catalog() : nullptr;
}

template <size_t N>
struct Trampolines {
    // The reference modules keep no drawing of their own: the stored geometry is
    // already the record's, and there are no flags to prepare, unless the
    // manifest asks InitFlag to lose texts.
    static void PointCompo(TCompoRec*) {}
    static void InitFlag(TCompoRec* rec) {
        if (rec == nullptr) return;
        // Zeroes the whole array of each listed text, not just its first unit, so nothing remains
        // behind the terminator.
        for (size_t t : ConfigOf(N).initFlagClears) std::memset(rec->Texts[t], 0, sizeof rec->Texts[t]);
    }
    static int32_t MemDonDll() { return ConfigOf(N).memDonDll; }
    static int32_t AreaCompo(TWindowHandle, TCompoRec*, TModuleEntry**, void*) { return ConfigOf(N).areaCompo; }
    // A module that builds its area itself starts from an empty one.
    static uint8_t OpenCompo(TWindowHandle, uint16_t index, TCompoRec** compos, TModuleEntry**, void*, uint16_t) {
        // The answer 1 means that no area was cleared and 0 that it was, the reverse of MakeCompo,
        // where 0 is the refusal.
        if (compos == nullptr || *compos == nullptr) return 1;
        TCompoRec& rec = (*compos)[index];
        if (rec.AreaData == nullptr) return 1;
        std::memset(rec.AreaData, 0, rec.AreaSize);
        return 0;
    }
    static void CtlValCompo(TWideChar* buffer, int32_t capacity, uint16_t, uint16_t, TCompoRec**, uint16_t, uint16_t) {
        CheckTexts(ConfigOf(N), buffer, capacity);
    }
    static uint8_t MakeCompo(TWindowHandle, uint16_t index, TCompoRec** compos, TModuleEntry**, void*, void* area,
                             uint16_t) {
        if (compos == nullptr || *compos == nullptr) return 0;
        return CompleteRecord(ConfigOf(N), (*compos)[index], area);
    }
    static void GetValCompo(TWideChar* buffer, int32_t capacity, uint16_t subType, uint16_t) {
        AnswerValueList(ConfigOf(N), CatalogOf(N), buffer, capacity, subType);
    }
};

struct EntrySet {
    void* pointCompo;
    void* initFlag;
    void* memDonDll;
    void* areaCompo;
    void* openCompo;
    void* ctlValCompo;
    void* makeCompo;
    void* getValCompo;
};

template <typename Fn>
void* AsEntry(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

template <size_t N>
constexpr EntrySet EntriesOf() {
    using T = Trampolines<N>;
    return {AsEntry(&T::PointCompo), AsEntry(&T::InitFlag),    AsEntry(&T::MemDonDll), AsEntry(&T::AreaCompo),
            AsEntry(&T::OpenCompo),  AsEntry(&T::CtlValCompo), AsEntry(&T::MakeCompo), AsEntry(&T::GetValCompo)};
}

template <size_t... N>
std::array<EntrySet, sizeof...(N)> MakePool(std::index_sequence<N...>) {
    // The pack expands in order, so element N holds Trampolines<N>, the set that reads gSlots[N].
    // FindEntry relies on this match.
    return {EntriesOf<N>()...};
}

const std::array<EntrySet, kMaxModules>& Pool() {
    static const auto pool = MakePool(std::make_index_sequence<kMaxModules>{});
    return pool;
}

}  // namespace

ReferenceModule::ReferenceModule(const ModuleConfig& config, size_t poolIndex, const PartCatalog* catalog)
    : base_{&ReferenceModule::FindEntry}, config_(config), poolIndex_(poolIndex), catalog_(catalog) {
    // Checked before the slot is claimed: a constructor that throws runs no destructor, so the
    // slot stays with the module that holds it.
    if (poolIndex >= kMaxModules || gSlots[poolIndex] != nullptr)
        throw std::logic_error("no free set of entry points for module " + config.name);
    gSlots[poolIndex] = this;
}

ReferenceModule::~ReferenceModule() {
    gSlots[poolIndex_] = nullptr;
}

void* ReferenceModule::FindEntry(TarversModule* self, const char* name) {
    // Valid only while base_ is the first member of a standard-layout class, since handle() gives
    // out its address.
    auto* module = reinterpret_cast<ReferenceModule*>(self);
    const ModuleConfig& config = module->config_;
    const EntrySet& e = Pool()[module->poolIndex_];
    if (name == nullptr) return nullptr;
    std::string n(name);
    if (n == "PointCompo") return config.pointCompo ? e.pointCompo : nullptr;
    // Exported whatever the config says: with an empty initFlagClears the call changes nothing.
    if (n == "InitFlag") return e.initFlag;
    // A value of zero or below means that the module does not export the function at all, rather
    // than that it answers zero.
    if (n == "MemDonDll") return config.memDonDll > 0 ? e.memDonDll : nullptr;
    if (n == "AreaCompo") return config.areaCompo > 0 ? e.areaCompo : nullptr;
    if (n == "OpenCompo") return config.openCompo ? e.openCompo : nullptr;
    if (n == "CtlValCompo") return config.textDefaults ? e.ctlValCompo : nullptr;
    if (n == "MakeCompo") return config.shape ? e.makeCompo : nullptr;
    if (n == "GetValCompo") return config.valueList ? e.getValCompo : nullptr;
    return nullptr;
}

std::vector<std::unique_ptr<ReferenceModule>> LoadReferenceModules(const Manifest& manifest,
                                                                   const PartCatalog* catalog) {
    if (manifest.modules.size() > kMaxModules) throw std::runtime_error(manifest.source + ": too many modules");
    std::vector<std::unique_ptr<ReferenceModule>> modules;
    // The manifest position doubles as the slot number. If a slot is still held, the constructor
    // throws, and the modules built so far free their slots as the vector is destroyed.
    for (size_t i = 0; i < manifest.modules.size(); ++i)
        modules.push_back(std::make_unique<ReferenceModule>(manifest.modules[i], i, catalog));
    return modules;
}

}  // namespace tarvers::host
