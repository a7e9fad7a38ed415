// A part-database library ("partbank.dll") for the tests: a TarversModule whose
// LoadDB, ReadPCharDB, CloseDB and ReadNumDB can each be left out, serving
// databases of numeric records given by the test, with a journal of calls.
// Like the fake modules, each instance takes one slot of a small pool of
// trampolines while it lives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared_cases.h"
#include "tarvers/host.h"
#include "tarvers/posix_binding.h"

namespace tarvers::test {

inline constexpr size_t kMaxFakePartBanks = 4;

struct DbCall {
    DbEntry entry = DbEntry::LoadDB;
    std::u16string database;   // LoadDB
    int32_t record = 0;        // ReadNumDB, ReadPCharDB
    int32_t field = 0;         // ReadPCharDB
    int64_t highestIndex = 0;  // ReadNumDB, ReadPCharDB
};

class FakePartBank {
public:
    FakePartBank();
    ~FakePartBank();
    FakePartBank(const FakePartBank&) = delete;
    FakePartBank& operator=(const FakePartBank&) = delete;

    std::array<bool, 4> has{true, true, true, true};
    FakePartBank& Without(DbEntry e);
    bool Has(DbEntry e) const { return has[static_cast<size_t>(e)]; }
    // find_entry throws std::runtime_error when asked for this name (empty: never).
    std::string throwOnLookup;

    // Databases by name: each record holds its f values (f = values of record 0).
    std::map<std::u16string, std::vector<std::vector<double>>> databases;
    // A library that answers other field counts than its records hold: LoadDB
    // gives this f instead, or, with writeFieldCount false, leaves f untouched.
    std::optional<int32_t> fieldCount;
    bool writeFieldCount = true;
    // A library that trusts the caller's highest index: ReadNumDB then writes
    // exactly highestIndex + 1 values, its record's and this value behind them,
    // also for a record it does not have.  A caller whose array is shorter than
    // the index it hands over shows under AddressSanitizer.
    std::optional<double> padWith;
    // Texts that ReadPCharDB writes, by field number.
    std::map<int32_t, std::u16string> texts;

    TModuleHandle Handle() { return &handle_.base; }

    const std::vector<DbCall>& Calls() const { return calls_; }
    const std::vector<std::string>& Lookups() const { return lookups_; }
    void ClearJournal();

    int32_t DoLoadDB(const TWideChar* name, int32_t* valuesPerRecord);
    void DoReadPCharDB(int32_t record, int32_t field, TWideChar* buffer, int64_t highestIndex);
    void DoCloseDB();
    void DoReadNumDB(int32_t record, double* firstValue, int64_t highestIndex);

private:
    struct Handle_ {
        TarversModule base;  // first member: the handle is its address
        FakePartBank* owner;
    };
    static void* FindEntry(TarversModule* self, const char* name);

    size_t slotIndex_;
    Handle_ handle_{};
    const std::vector<std::vector<double>>* loaded_ = nullptr;
    std::vector<DbCall> calls_;
    std::vector<std::string> lookups_;
};

}  // namespace tarvers::test
