/*
 * Lets context-free C function pointers reach one of several live objects: each instance claims a
 * slot in a static array, and functions instantiated for that slot number forward to it. A lookup
 * through the handle hands out that slot's functions. Their bodies journal the call first, then
 * answer from the instance's public fields, so a test can change the answers between calls. LoadDB
 * selects the database that ReadNumDB reads until CloseDB or the next LoadDB; ReadPCharDB works
 * without one.
 */
#include "fake_partbank.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "fake_replies.h"

namespace tarvers::test {

namespace {

// Null marks a free slot. The trampolines dereference their slot unchecked, so a function obtained
// from a bank must not be called once that bank is destroyed.
FakePartBank* gBanks[kMaxFakePartBanks] = {};

template <size_t S>
struct BankTrampoline {
    static int32_t LoadDB(const TWideChar* name, int32_t* f) { return gBanks[S]->DoLoadDB(name, f); }
    static void ReadPCharDB(int32_t record, int32_t field, TWideChar* buffer, int64_t highest) {
        gBanks[S]->DoReadPCharDB(record, field, buffer, highest);
    }
    static void CloseDB() { gBanks[S]->DoCloseDB(); }
    static void ReadNumDB(int32_t record, double* first, int64_t highest) {
        gBanks[S]->DoReadNumDB(record, first, highest);
    }
    // FindEntry indexes this row by DbEntry value, so the order must follow the enum. The
    // static_casts make the compiler check each signature before reinterpret_cast erases it.
    static std::array<void*, 4> Table() {
        return {reinterpret_cast<void*>(static_cast<TLoadDBFn>(&LoadDB)),
                reinterpret_cast<void*>(static_cast<TReadPCharDBFn>(&ReadPCharDB)),
                reinterpret_cast<void*>(static_cast<TCloseDBFn>(&CloseDB)),
                reinterpret_cast<void*>(static_cast<TReadNumDBFn>(&ReadNumDB))};
    }
};

template <size_t... S>
std::array<std::array<void*, 4>, sizeof...(S)> MakeTables(std::index_sequence<S...>) {
    return {BankTrampoline<S>::Table()...};
}

const std::array<std::array<void*, 4>, kMaxFakePartBanks>& Tables() {
    static const auto tables = MakeTables(std::make_index_sequence<kMaxFakePartBanks>{});
    return tables;
}

DbCall Call(DbEntry e) {
    DbCall c;
    c.entry = e;
    return c;
}

}  // namespace

FakePartBank::FakePartBank() {
    slotIndex_ = kMaxFakePartBanks;
    for (size_t s = 0; s < kMaxFakePartBanks; ++s) {
        if (gBanks[s] == nullptr) {
            slotIndex_ = s;
            break;
        }
    }
    // Thrown before any slot is claimed, so a failed construction leaves nothing to release.
    if (slotIndex_ == kMaxFakePartBanks) throw std::runtime_error("more fake part banks alive than trampoline slots");
    gBanks[slotIndex_] = this;
    handle_.base.find_entry = &FakePartBank::FindEntry;
    handle_.owner = this;
}

FakePartBank::~FakePartBank() {
    gBanks[slotIndex_] = nullptr;
}

FakePartBank& FakePartBank::Without(DbEntry e) {
    has[static_cast<size_t>(e)] = false;
    return *this;
}

void FakePartBank::ClearJournal() {
    calls_.clear();
    lookups_.clear();
}

void* FakePartBank::FindEntry(TarversModule* self, const char* name) {
    FakePartBank& b = *reinterpret_cast<Handle_*>(self)->owner;
    // Journaled before the possible throw, so a failing lookup is recorded too.
    b.lookups_.emplace_back(name);
    if (!b.throwOnLookup.empty() && b.throwOnLookup == name) throw std::runtime_error("lookup of " + b.throwOnLookup);
    for (size_t e = 0; e < 4; ++e)
        if (std::strcmp(name, DbEntryName(static_cast<DbEntry>(e))) == 0)
            return b.has[e] ? Tables()[b.slotIndex_][e] : nullptr;
    return nullptr;
}

int32_t FakePartBank::DoLoadDB(const TWideChar* name, int32_t* valuesPerRecord) {
    DbCall c = Call(DbEntry::LoadDB);
    c.database = name != nullptr ? std::u16string(name) : std::u16string();
    calls_.push_back(c);
    auto it = databases.find(c.database);
    // Points into the map rather than copying: the entry must not be erased while it is loaded.
    loaded_ = it == databases.end() ? nullptr : &it->second;
    // Three records of two values give f = 2 and a return value of 3; an unknown name gives 0 for
    // both unless fieldCount overrides f.
    int32_t f = loaded_ != nullptr && !loaded_->empty() ? static_cast<int32_t>(loaded_->front().size()) : 0;
    if (fieldCount) f = *fieldCount;
    if (valuesPerRecord != nullptr && writeFieldCount) *valuesPerRecord = f;
    return loaded_ != nullptr ? static_cast<int32_t>(loaded_->size()) : 0;
}

void FakePartBank::DoReadPCharDB(int32_t record, int32_t field, TWideChar* buffer, int64_t highestIndex) {
    DbCall c = Call(DbEntry::ReadPCharDB);
    c.record = record;
    c.field = field;
    c.highestIndex = highestIndex;
    calls_.push_back(c);
    if (buffer == nullptr || highestIndex < 0) return;
    auto it = texts.find(field);
    std::u16string t = it == texts.end() ? std::u16string() : it->second;
    // The highest index is also the room before the NUL: "ABCDE" with index 3 becomes "ABC" and a
    // NUL at buffer[3].
    size_t n = std::min<size_t>(t.size(), static_cast<size_t>(highestIndex));
    std::memcpy(buffer, t.data(), n * sizeof(TWideChar));
    buffer[n] = u'\0';
}

void FakePartBank::DoCloseDB() {
    calls_.push_back(Call(DbEntry::CloseDB));
    loaded_ = nullptr;
}

void FakePartBank::DoReadNumDB(int32_t record, double* firstValue, int64_t highestIndex) {
    DbCall c = Call(DbEntry::ReadNumDB);
    c.record = record;
    c.highestIndex = highestIndex;
    calls_.push_back(c);
    const bool known = loaded_ != nullptr && FakeIsRecord(record, loaded_->size());
    // With padWith 9, record {1, 2} and highest index 3, the array becomes 1, 2, 9, 9; without
    // padWith only the first two are written.
    if (padWith && firstValue != nullptr && highestIndex >= 0) {
        const std::vector<double> none;
        const std::vector<double>& values = known ? (*loaded_)[static_cast<size_t>(record) - 1] : none;
        for (size_t k = 0; k <= static_cast<size_t>(highestIndex); ++k)
            firstValue[k] = k < values.size() ? values[k] : *padWith;
        return;
    }
    if (!known || firstValue == nullptr) return;
    const std::vector<double>& values = (*loaded_)[static_cast<size_t>(record) - 1];
    FakeCopyRecord(values.data(), values.size(), firstValue, highestIndex);
}

}  // namespace tarvers::test
