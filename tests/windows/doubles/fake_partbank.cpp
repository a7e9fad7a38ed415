// A part-database library for the Windows suite, built as real DLLs: the .def
// files give one library with all four entry points and one without each of
// them.  The test gives it its databases through FakeBankConfigure and reads
// the calls through FakeBankJournal; without databases it answers as a library
// whose every database is empty.  ReadNumDB copies as the Linux fake does
// (fake_replies.h).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fake_bank.h"
#include "fake_replies.h"
#include "tarvers/host.h"

namespace {

// Holds the library's own copy of a FakeDatabase, so the test's arrays need not outlive
// FakeBankConfigure.
struct Database {
    std::u16string name;
    int32_t valuesPerRecord = 0;
    std::vector<std::vector<double>> records;
};

std::vector<Database> gDatabases;
// Points into gDatabases, so it must be reset whenever that vector changes; null means that no
// database is loaded.
const Database* gLoaded = nullptr;
FakeDbCall gJournal[FAKE_DB_JOURNAL_CAPACITY];
uint32_t gCalls = 0;

// Returns null once the journal is full, so callers must check before filling in further fields.
// The entry is zeroed first because FakeBankConfigure resets only the count and leaves old entries
// in place.
FakeDbCall* Note(uint32_t entry) {
    FakeDbCall* call = nullptr;
    if (gCalls < FAKE_DB_JOURNAL_CAPACITY) {
        call = &gJournal[gCalls];
        std::memset(call, 0, sizeof *call);
        call->Entry = entry;
    }
    ++gCalls;
    return call;
}

// Stops at the NUL or after room units, whichever comes first; a null text gives an empty name.
std::u16string NameOf(const TWideChar* text, size_t room) {
    size_t n = 0;
    while (text != nullptr && n < room && text[n] != u'\0') ++n;
    return std::u16string(text != nullptr ? text : u"", n);
}

}  // namespace

extern "C" {

void FakeBankConfigure(const FakeDatabase* databases, uint32_t count) {
    gDatabases.clear();
    gLoaded = nullptr;
    for (uint32_t d = 0; d < count; ++d) {
        const FakeDatabase& given = databases[d];
        Database db;
        db.name = NameOf(given.Name, FAKE_DB_NAME_UNITS);
        db.valuesPerRecord = given.ValuesPerRecord;
        // A zero or negative width becomes 0, so the records still count but hold no values.
        const size_t f = given.ValuesPerRecord > 0 ? static_cast<size_t>(given.ValuesPerRecord) : 0;
        for (int32_t j = 0; j < given.Records; ++j) {
            // With 3 values per record, j = 1 (record 2 to the caller) copies Values[3] to
            // Values[5].
            const double* first = given.Values + static_cast<size_t>(j) * f;
            db.records.emplace_back(first, first + f);
        }
        gDatabases.push_back(std::move(db));
    }
    gCalls = 0;
}

const FakeDbCall* FakeBankJournal(uint32_t* count) {
    *count = gCalls;
    return gJournal;
}

int32_t LoadDB(const TWideChar* databaseName, int32_t* valuesPerRecord) {
    FakeDbCall* call = Note(FAKE_LOAD_DB);
    const std::u16string name = NameOf(databaseName, 4096);
    // Cleared before the search, so loading an unknown name also unloads the previous database.
    gLoaded = nullptr;
    // The search runs to the end: of two databases with the same name, the later one is loaded.
    for (const Database& db : gDatabases)
        if (db.name == name) gLoaded = &db;
    const int32_t records = gLoaded != nullptr ? static_cast<int32_t>(gLoaded->records.size()) : 0;
    const int32_t f = gLoaded != nullptr ? gLoaded->valuesPerRecord : 0;
    if (valuesPerRecord != nullptr) *valuesPerRecord = f;
    if (call != nullptr) {
        call->Answer = records;
        call->ValuesPerRecord = f;
        // At most 31 units are copied; the zeroing in Note supplies the closing NUL.
        std::memcpy(call->Database, name.data(),
                    std::min<size_t>(name.size(), FAKE_DB_NAME_UNITS - 1) * sizeof(TWideChar));
    }
    return records;
}

void ReadPCharDB(int32_t record, int32_t field, TWideChar* buffer, int64_t highestIndex) {
    FakeDbCall* call = Note(FAKE_READ_PCHAR_DB);
    if (call != nullptr) {
        call->Record = record;
        call->Field = field;
        call->HighestIndex = highestIndex;
    }
    // The limit is an index, not a length: 0 still leaves room for the NUL alone.
    if (buffer != nullptr && highestIndex >= 0) buffer[0] = u'\0';
}

void CloseDB(void) {
    Note(FAKE_CLOSE_DB);
    gLoaded = nullptr;
}

void ReadNumDB(int32_t record, double* firstValue, int64_t highestIndex) {
    FakeDbCall* call = Note(FAKE_READ_NUM_DB);
    size_t copied = 0;
    if (gLoaded != nullptr && FakeIsRecord(record, gLoaded->records.size())) {
        // Callers count records from 1, so record 1 is records[0].
        const std::vector<double>& values = gLoaded->records[static_cast<size_t>(record) - 1];
        copied = FakeCopyRecord(values.data(), values.size(), firstValue, highestIndex);
    }
    // Written after the copy, because Copied is known only then; it stays 0 when no database is
    // loaded.
    if (call != nullptr) {
        call->Record = record;
        call->HighestIndex = highestIndex;
        call->Copied = static_cast<int32_t>(copied);
    }
}

}  // extern "C"
