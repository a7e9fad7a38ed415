// The state of one open of a version-2 circuit, shared by its frame, the
// translation, the curve sources, the hand-over and the connection rebuilding:
// the open session, the two tables of the file, the part files held in memory,
// and the reader state of the current record.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/stored.h"
#include "layout/v2.h"
#include "open/session.h"
#include "platform/platform.h"

namespace tarvers::v2 {

// The eleven component types that a version-2 circuit becomes.
inline constexpr uint32_t kTypeKind1 = 0x0AC1C8B3;
inline constexpr uint32_t kTypeKind2 = 0x0AC1A5C4;
inline constexpr uint32_t kTypeKind3 = 0x0AC18C30;
inline constexpr uint32_t kTypeKind4 = 0x0AC1912F;
inline constexpr uint32_t kTypeKind5 = 0x0AC1D241;
inline constexpr uint32_t kTypeSource = 0x2E808424;  // kind 6 mode 2, kinds 8, 9 and 10
inline constexpr uint32_t kTypeKind11 = 0x0AC1D0A3;
inline constexpr uint32_t kTypeKind12 = 0x0AC1B5F3;
inline constexpr uint32_t kTypeKind13 = 0x0AC185F0;
inline constexpr std::array<uint32_t, 11> kRequiredTypes = {kTypeKind1,  kTypeKind2,
                                                            kTypeKind3,  kTypeKind4,
                                                            kTypeKind5,  layout::kCurveTypeOfKind6,
                                                            kTypeSource, layout::kCurveTypeOfKind7,
                                                            kTypeKind11, kTypeKind12,
                                                            kTypeKind13};

struct V2Open {
    explicit V2Open(OpenSession& s) : session(s) {}

    OpenSession& session;
    // The tables as the file holds them, and the number of used entries of each
    // (1..compoCount, 1..equationCount), once checked against the tables' size.
    V2Tables tables{};
    uint16_t compoCount = 0;
    uint16_t equationCount = 0;
    // The part files of the circuit by name: the first bytes of each, as many as
    // a translation reads (part_files.h).
    std::map<std::string, std::vector<uint8_t>> partFiles;
    char16_t separator = u'.';  // the user's decimal separator, taken once per open

    // Entry i of the component table, counted from 1.
    V2CompoEntry& entry(size_t i) { return tables.Compos[i - 1]; }
    const V2CompoEntry& entry(size_t i) const { return tables.Compos[i - 1]; }
    // The record of entry i: Compos[OldCount + i - 1].
    uint16_t recordOf(size_t i) const { return static_cast<uint16_t>(session.oldCount + i - 1); }
    // The equation entry numbered by `index` (1-based), or null when it names none.
    const V2EquationEntry* equation(int32_t index) const {
        if (index < 1 || index > static_cast<int32_t>(kEquationEntries)) return nullptr;
        return &tables.Equations[static_cast<size_t>(index) - 1];
    }
};

// The number of pins of an entry that the reader looks at: PinCount, never more
// than the eight that an entry holds.
inline size_t PinsOf(const V2CompoEntry& e) {
    return e.PinCount < kMaxPins ? e.PinCount : kMaxPins;
}

// "entry 12 (kind 4)": how failure reasons name an entry.
inline std::string EntryName(const V2Open& v, size_t i) {
    return "entry " + std::to_string(i) + " (kind " + std::to_string(v.entry(i).Kind) + ")";
}

}  // namespace tarvers::v2
