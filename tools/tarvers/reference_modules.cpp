#include "reference_modules.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "tarvers/host.h"

namespace tarvers::host {

namespace {

// What the trampolines of pool slot N answer: the manifest entry of the module
// that holds the slot.
std::array<const ModuleConfig*, kMaxModules> gSlots{};

// A slot without a module (a call after the host unloaded it) answers as a
// module that exports nothing would.
const ModuleConfig& ConfigOf(size_t n) {
    static const ModuleConfig kNone{};
    const ModuleConfig* config = gSlots[n];
    return config != nullptr ? *config : kNone;
}

template <size_t N>
struct Trampolines {
    // The reference modules keep no drawing of their own: the stored geometry is
    // already the record's, and there are no flags to prepare.
    static void PointCompo(TCompoRec*) {}
    static void InitFlag(TCompoRec*) {}
    static int32_t MemDonDll() { return ConfigOf(N).memDonDll; }
    static int32_t AreaCompo(TWindowHandle, TCompoRec*, TModuleEntry**, void*) { return ConfigOf(N).areaCompo; }
    // A module that builds its area itself starts from an empty one.
    static uint8_t OpenCompo(TWindowHandle, uint16_t index, TCompoRec** compos, TModuleEntry**, void*, uint16_t) {
        if (compos == nullptr || *compos == nullptr) return 1;
        TCompoRec& rec = (*compos)[index];
        if (rec.AreaData == nullptr) return 1;
        std::memset(rec.AreaData, 0, rec.AreaSize);
        return 0;
    }
};

struct EntrySet {
    void* pointCompo;
    void* initFlag;
    void* memDonDll;
    void* areaCompo;
    void* openCompo;
};

template <typename Fn>
void* AsEntry(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

template <size_t N>
constexpr EntrySet EntriesOf() {
    using T = Trampolines<N>;
    return {AsEntry(&T::PointCompo), AsEntry(&T::InitFlag), AsEntry(&T::MemDonDll), AsEntry(&T::AreaCompo),
            AsEntry(&T::OpenCompo)};
}

template <size_t... N>
std::array<EntrySet, sizeof...(N)> MakePool(std::index_sequence<N...>) {
    return {EntriesOf<N>()...};
}

const std::array<EntrySet, kMaxModules>& Pool() {
    static const auto pool = MakePool(std::make_index_sequence<kMaxModules>{});
    return pool;
}

}  // namespace

ReferenceModule::ReferenceModule(const ModuleConfig& config, size_t poolIndex)
    : base_{&ReferenceModule::FindEntry}, config_(config), poolIndex_(poolIndex) {
    if (poolIndex >= kMaxModules || gSlots[poolIndex] != nullptr)
        throw std::logic_error("no free set of entry points for module " + config.name);
    gSlots[poolIndex] = &config_;
}

ReferenceModule::~ReferenceModule() {
    gSlots[poolIndex_] = nullptr;
}

void* ReferenceModule::FindEntry(TarversModule* self, const char* name) {
    auto* module = reinterpret_cast<ReferenceModule*>(self);
    const ModuleConfig& config = module->config_;
    const EntrySet& e = Pool()[module->poolIndex_];
    if (name == nullptr) return nullptr;
    std::string n(name);
    if (n == "PointCompo") return config.pointCompo ? e.pointCompo : nullptr;
    if (n == "InitFlag") return e.initFlag;
    if (n == "MemDonDll") return config.memDonDll > 0 ? e.memDonDll : nullptr;
    if (n == "AreaCompo") return config.areaCompo > 0 ? e.areaCompo : nullptr;
    if (n == "OpenCompo") return config.openCompo ? e.openCompo : nullptr;
    return nullptr;
}

std::vector<std::unique_ptr<ReferenceModule>> LoadReferenceModules(const Manifest& manifest) {
    if (manifest.modules.size() > kMaxModules) throw std::runtime_error(manifest.source + ": too many modules");
    std::vector<std::unique_ptr<ReferenceModule>> modules;
    for (size_t i = 0; i < manifest.modules.size(); ++i)
        modules.push_back(std::make_unique<ReferenceModule>(manifest.modules[i], i));
    return modules;
}

// ---------------------------------------------------------------------------
// The part database.

namespace {

struct Part {
    const char16_t* name;
    std::array<double, 4> values;
};

struct Database {
    const char16_t* file;
    int32_t valuesPerRecord;
    std::vector<Part> parts;
};

const std::vector<Database>& Databases() {
    static const std::vector<Database> dbs = {
        {u"DBDiode.xml", 3, {{u"TD-100", {2.52e-9, 1.752, 0.568}}, {u"TD-400", {1.4e-14, 1.0, 10.0}}}},
        {u"DBTrans.xml", 4, {{u"TQ-210", {1e-14, 200, 10, 100}}, {u"TQ-310", {2e-14, 150, 12, 80}}}},
        {u"DBTec.xml", 2, {{u"TEC-A", {0.7, 0.3}}}},
        {u"DBMos.xml", 3, {{u"TM-7000", {2.1, 0.02, 1.6e-3}}, {u"TM-9000", {1.8, 0.03, 2.2e-3}}}},
    };
    return dbs;
}

bool SameName(const char16_t* a, const char16_t* b) {
    auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
    for (; *a != 0 && *b != 0; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

// The database that the latest LoadDB opened; null after CloseDB.
const Database* gOpenDb = nullptr;

int32_t LoadDB(const TWideChar* databaseName, int32_t* valuesPerRecord) {
    gOpenDb = nullptr;
    if (valuesPerRecord != nullptr) *valuesPerRecord = 0;
    if (databaseName == nullptr) return 0;
    for (const Database& db : Databases()) {
        if (SameName(db.file, databaseName)) {
            gOpenDb = &db;
            if (valuesPerRecord != nullptr) *valuesPerRecord = db.valuesPerRecord;
            return static_cast<int32_t>(db.parts.size());
        }
    }
    return 0;
}

const Part* PartAt(int32_t record) {
    if (gOpenDb == nullptr || record < 1 || static_cast<size_t>(record) > gOpenDb->parts.size()) return nullptr;
    return &gOpenDb->parts[static_cast<size_t>(record) - 1];
}

// Field 0 is the part's name; the buffer holds highestIndex + 1 units.
void ReadPCharDB(int32_t record, int32_t field, TWideChar* buffer, int64_t highestIndex) {
    if (buffer == nullptr || highestIndex < 0) return;
    const Part* part = PartAt(record);
    const char16_t* text = (part != nullptr && field == 0) ? part->name : u"";
    int64_t i = 0;
    for (; i < highestIndex && text[i] != 0; ++i) buffer[i] = text[i];
    buffer[i] = 0;
}

void CloseDB() {
    gOpenDb = nullptr;
}

void ReadNumDB(int32_t record, double* firstValue, int64_t highestIndex) {
    const Part* part = PartAt(record);
    if (part == nullptr || firstValue == nullptr) return;
    int64_t count = std::min<int64_t>(highestIndex + 1, gOpenDb->valuesPerRecord);
    for (int64_t i = 0; i < count; ++i) firstValue[i] = part->values[static_cast<size_t>(i)];
}

}  // namespace

const char* const PartBank::kEntryNames[4] = {"LoadDB", "ReadPCharDB", "CloseDB", "ReadNumDB"};

PartBank::PartBank(std::set<std::string> withheld) : base_{&PartBank::FindEntry}, withheld_(std::move(withheld)) {}

void* PartBank::FindEntry(TarversModule* self, const char* name) {
    auto* bank = reinterpret_cast<PartBank*>(self);
    if (name == nullptr || bank->withheld_.count(name) != 0) return nullptr;
    std::string n(name);
    if (n == "LoadDB") return reinterpret_cast<void*>(static_cast<TLoadDBFn>(&LoadDB));
    if (n == "ReadPCharDB") return reinterpret_cast<void*>(static_cast<TReadPCharDBFn>(&ReadPCharDB));
    if (n == "CloseDB") return reinterpret_cast<void*>(static_cast<TCloseDBFn>(&CloseDB));
    if (n == "ReadNumDB") return reinterpret_cast<void*>(static_cast<TReadNumDBFn>(&ReadNumDB));
    return nullptr;
}

}  // namespace tarvers::host
