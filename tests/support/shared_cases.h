// Tables of cases that both builds run: the native tests call the exports of the
// core linked in, the Windows suite those of the real Tarvers.dll.  Each table is
// written here once, with the check of one case, so that the two suites ask the
// same of the plug-in.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tarvers/host.h"

namespace tarvers::test {

// ---- Identity: five counted texts, each cut to the low byte of its capacity --------

struct IdentityCase {
    const char* name;
    std::array<int32_t, 5> capacities;
};

inline constexpr IdentityCase kIdentityCases[] = {
    {"Zero", {0, 0, 0, 0, 0}},
    {"Three", {3, 3, 3, 3, 3}},
    {"Full", {255, 255, 255, 255, 255}},
    {"Above255", {300, 300, 300, 300, 300}},  // 300 is 44 in its low byte: every text fits
    {"LowByteThree", {259, 259, 259, 259, 259}},
    {"NegativeLowByteFive", {-251, -251, -251, -251, -251}},  // 0xFFFFFF05
    // 259 is 3 and 256 is 0 in the low byte; -253 is 0xFFFFFF03.
    {"LowByteOnly", {259, 256, -253, 258, 256 + 7}},
    {"EachTextItsOwn", {4, 0, 3, 1, 2}},
};

// Calls `identity` with the capacities of `c` and says what is wrong with what it
// wrote: each text must be the plug-in's text cut to the low byte of its capacity,
// and nothing may be written behind it.  The web address is the plug-in's own,
// taken from a call at full capacity; it must be printable.  Empty when all is right.
std::vector<std::string> IdentityFaults(TIdentityFn identity, const IdentityCase& c);

// ---- Tarvel: the first entry point that the part database lacks is reported ---------

enum class DbEntry { LoadDB, ReadPCharDB, CloseDB, ReadNumDB };
inline const char* DbEntryName(DbEntry e) {
    static const char* const kNames[] = {"LoadDB", "ReadPCharDB", "CloseDB", "ReadNumDB"};
    return kNames[static_cast<size_t>(e)];
}

// The report of a missing entry point, in the order of the look-ups.
inline const std::u16string& MissingEntryReport(DbEntry e) {
    static const std::u16string kReports[] = {
        u"0101;Tarvers.dll; LoadDB=nil, error = 50",
        u"0101;Tarvers.dll; ReadPCharDB=nil, error = 51",
        u"0101;Tarvers.dll; CloseDB=nil, error = 52",
        u"0101;Tarvers.dll; ReadNumDB=nil, error = 53",
    };
    return kReports[static_cast<size_t>(e)];
}

inline constexpr DbEntry kDbEntries[] = {DbEntry::LoadDB, DbEntry::ReadPCharDB, DbEntry::CloseDB, DbEntry::ReadNumDB};

}  // namespace tarvers::test
