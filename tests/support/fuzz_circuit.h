// What a fuzz input is: a few control bytes that choose how the fuzz host behaves,
// then the circuit file.  Shared by the fuzz target, the corpus test and the
// seed-corpus maker, so that seeds reach past the module lookup and carry area
// data of the lengths that the modules report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarvers/layout.h"

namespace tarvers::fuzz {

// ---- the component types that the fuzz host serves ---------------------------

// Plain component: module data, area data filled by OpenCompo, shared slot 81.
inline constexpr uint32_t kTypePlain = 0x00010001;
inline constexpr int32_t kPlainModData = 24;
inline constexpr int32_t kPlainArea = 40;

// The two curve types of the old area sections and of version-2 curve sources
// (kind 7 and kind 6); their area is one curve block, which format 3 and 4 files
// may store shorter.  The first reads its area data from the file (no OpenCompo).
inline constexpr uint32_t kTypeCurveA = 0x275395C5;
inline constexpr uint32_t kTypeCurveB = 0x275395C9;
inline constexpr int32_t kCurveArea = static_cast<int32_t>(sizeof(TCurveBlock));

// The text component of format 3 and kind 1 of version 2, numbered in a slot of
// its own (slot 1), no area: ChangeCompo runs.
inline constexpr uint32_t kTypeText = 0x0AC1C8B3;

// A switch numbered in slot 80, whose AreaCompo reports -1: ChangeCompo runs.
inline constexpr uint32_t kTypeSwitch = 0x00020002;
inline constexpr uint16_t kSwitchSlot = 79;
inline constexpr int32_t kSwitchModData = 8;

// A module that exports InitFlag only: formats 3 and 4 fail on its missing
// PointCompo, a whole save on its records likewise.
inline constexpr uint32_t kTypeBare = 0x00030003;

// The other eight types that a version-2 circuit becomes.
inline constexpr uint32_t kTypeKind2 = 0x0AC1A5C4;
inline constexpr uint32_t kTypeKind3 = 0x0AC18C30;
inline constexpr uint32_t kTypeDiode = 0x0AC1912F;       // kind 4, DBDiode.xml
inline constexpr uint32_t kTypeTransistor = 0x0AC1D241;  // kind 5, DBTrans.xml
inline constexpr uint32_t kTypeSource = 0x2E808424;      // kinds 8, 9, 10, kind 6 mode 2
inline constexpr int32_t kSourceModData = 32;
inline constexpr int32_t kSourceArea = 48;
inline constexpr uint32_t kTypeTec = 0x0AC1D0A3;  // kind 11, DBTec.xml
inline constexpr uint32_t kTypeMos = 0x0AC1B5F3;  // kind 12, DBMos.xml
inline constexpr uint32_t kTypeKind13 = 0x0AC185F0;

// In the module table behind the first entry without a handle: unknown to the
// attach sequence, known to the merge finish.
inline constexpr uint32_t kTypeUnloaded = 0x00040004;

// A side-block owner that no module entry carries: its blocks are dropped.
inline constexpr uint32_t kTypeNobody = 0x7E7E7E7E;

// ---- the control bytes ---------------------------------------------------------

// The first kControlBytes bytes of an input; the rest is the circuit file.  All
// zero is the plain case: the version folded onto 2..7, an empty document, a
// plain open and a merge, then a whole save, and no failure injected.
inline constexpr size_t kControlBytes = 8;

enum class SaveKind : uint8_t { Whole = 0, Selection = 1, Both = 2, None = 3 };
// Which opens the host refuses HM_RESERVE.
enum class Refuse : uint8_t { None = 0, Plain = 1, Merge = 2, Both = 3 };
// Where the part database sits in the module table: first (as hosts load it), behind
// the component modules, behind the first entry without a handle, or not at all.
enum class BankPlace : uint8_t { First = 0, Middle = 1, Unused = 2, Absent = 3 };

// The module table besides the part database: as usual; the kind-13 module behind
// the first entry without a handle (ten of the eleven version-2 types in use); a
// second module of the kind-2 type in use (twelve); the kind-13 module without
// MakeCompo.
enum class Table : uint8_t { Usual = 0, Kind13Unused = 1, Kind2Twice = 2, Kind13WithoutMakeCompo = 3 };

// Failing entry points of a module (Control::failingEntries).
inline constexpr uint8_t kFailOpenCompo = 1;
inline constexpr uint8_t kFailChangeCompo = 2;
inline constexpr uint8_t kFailMakeCompo = 4;
// Control::failingModule: this value and above make every module fail.
inline constexpr uint8_t kEveryModule = 14;

struct Control {
    // byte 0
    bool rawVersion = false;              // bit 0: the version word reaches the plug-in as it is
    bool keptRecords = false;             // bit 1: the document holds records before the plain open
    bool noMerge = false;                 // bit 2
    SaveKind save = SaveKind::Whole;      // bits 3-4
    bool movingModules = false;           // bit 5: every module moves both host arrays in every call
    Refuse refuseReserve = Refuse::None;  // bits 6-7
    // byte 1: the k-th HM_ALLOC, counted from the plain open, is refused; 0 = none
    uint8_t refuseAlloc = 0;
    // byte 2: bits 0-3 the module (index in the fuzz host), bits 4-6 its failing entries
    uint8_t failingModule = 0;
    uint8_t failingEntries = 0;
    // byte 3: bits 0-3 the code page (kCodePages), bits 4-7 the Zoom of the merge (kZooms)
    uint8_t codePage = 0;
    uint8_t zoom = 0;
    // byte 4: bits 0-3 PasteX, bits 4-7 PasteY of the merge (kPastes)
    uint8_t pasteX = 0;
    uint8_t pasteY = 0;
    // byte 5: bits 0-2 the grid (GridOn, SnapOn, CoarseGrid), bit 3 new slots of a
    // zero-sized record instead of fill bytes, bits 4-5 the sheet of the merge
    // (kSheets), bits 6-7 where the part database sits
    uint8_t grid = 0;
    bool zeroSlots = false;
    uint8_t sheet = 0;
    BankPlace bank = BankPlace::First;
    // byte 6: bits 0-1 the part-database entry point that is missing (0: none, then
    // LoadDB, ReadNumDB, CloseDB), bit 2 a part database that knows no database,
    // bits 3-5 the settings file (kSettings)
    uint8_t bankMissing = 0;
    bool bankEmpty = false;
    uint8_t settings = 0;
    // byte 7: bits 0-2 what CtlValCompo leaves, bits 3-5 what GetValCompo gives,
    // bits 6-7 the module table
    uint8_t ctlReply = 0;
    uint8_t getReply = 0;
    Table table = Table::Usual;
};

inline Control DecodeControl(const uint8_t* data, size_t size) {
    uint8_t b[kControlBytes] = {};
    for (size_t i = 0; i < kControlBytes && i < size; ++i) b[i] = data[i];
    Control c;
    c.rawVersion = (b[0] & 1u) != 0;
    c.keptRecords = (b[0] & 2u) != 0;
    c.noMerge = (b[0] & 4u) != 0;
    c.save = static_cast<SaveKind>((b[0] >> 3) & 3u);
    c.movingModules = (b[0] & 0x20u) != 0;
    c.refuseReserve = static_cast<Refuse>((b[0] >> 6) & 3u);
    c.refuseAlloc = b[1];
    c.failingModule = b[2] & 0x0Fu;
    c.failingEntries = (b[2] >> 4) & 7u;
    c.codePage = b[3] & 0x0Fu;
    c.zoom = static_cast<uint8_t>(b[3] >> 4);
    c.pasteX = b[4] & 0x0Fu;
    c.pasteY = static_cast<uint8_t>(b[4] >> 4);
    c.grid = b[5] & 7u;
    c.zeroSlots = (b[5] & 8u) != 0;
    c.sheet = (b[5] >> 4) & 3u;
    c.bank = static_cast<BankPlace>((b[5] >> 6) & 3u);
    c.bankMissing = b[6] & 3u;
    c.bankEmpty = (b[6] & 4u) != 0;
    c.settings = (b[6] >> 3) & 7u;
    c.ctlReply = b[7] & 7u;
    c.getReply = (b[7] >> 3) & 7u;
    c.table = static_cast<Table>((b[7] >> 6) & 3u);
    return c;
}

inline std::vector<uint8_t> EncodeControl(const Control& c) {
    std::vector<uint8_t> b(kControlBytes, 0);
    b[0] = static_cast<uint8_t>((c.rawVersion ? 1u : 0u) | (c.keptRecords ? 2u : 0u) | (c.noMerge ? 4u : 0u) |
                                (static_cast<unsigned>(c.save) << 3) | (c.movingModules ? 0x20u : 0u) |
                                (static_cast<unsigned>(c.refuseReserve) << 6));
    b[1] = c.refuseAlloc;
    b[2] = static_cast<uint8_t>((c.failingModule & 0x0Fu) | ((c.failingEntries & 7u) << 4));
    b[3] = static_cast<uint8_t>((c.codePage & 0x0Fu) | ((c.zoom & 0x0Fu) << 4));
    b[4] = static_cast<uint8_t>((c.pasteX & 0x0Fu) | ((c.pasteY & 0x0Fu) << 4));
    b[5] = static_cast<uint8_t>((c.grid & 7u) | (c.zeroSlots ? 8u : 0u) | ((c.sheet & 3u) << 4) |
                                (static_cast<unsigned>(c.bank) << 6));
    b[6] = static_cast<uint8_t>((c.bankMissing & 3u) | (c.bankEmpty ? 4u : 0u) | ((c.settings & 7u) << 3));
    b[7] = static_cast<uint8_t>((c.ctlReply & 7u) | ((c.getReply & 7u) << 3) | (static_cast<unsigned>(c.table) << 6));
    return b;
}

// The values that the control bytes choose from.  The code pages are given to the
// plug-in as the TARVERS_ANSI_CODEPAGE setting; an empty one leaves it unset.
inline constexpr const char* kCodePages[16] = {"",     "1252", "1251", "932",   "65001", "936", "949",   "950",
                                               "1250", "1253", "874",  "20127", "437",   "0",   "12345", "cp"};
inline constexpr int32_t kZooms[16] = {150,       100,           0,  1, -1, 33, 99, 1000, 7, 3, 65536, -100, INT32_MAX,
                                       INT32_MIN, INT32_MIN + 1, 200};
inline constexpr int32_t kPastes[16] = {0,         1,         -1,        37,           -90,     600,
                                        3745,      32767,     -32768,    65535,        1 << 24, 2147483,
                                        -21474837, INT32_MAX, INT32_MIN, INT32_MIN + 1};
// The sheet the document has when the merge runs.  Index 0 keeps what the plain
// open left (a sheet of 0 × 0 becomes one of 3745 × 3745); the others set none,
// the largest and a small one.
inline constexpr uint16_t kSheets[4][2] = {{0, 0}, {0, 0}, {65535, 65535}, {64, 32}};

// The settings file of the run, standing for the registry key and the regional
// settings: none, integers, a decimal comma, values of another type, an empty
// section, a separator outside ASCII.  A save fails where "Pistes" or "Distance"
// is not an integer; a version-2 open of a component where "Textes" is not.
struct SettingsFile {
    const char* content;  // null: no file
    bool saveFails;
};
inline constexpr SettingsFile kSettings[8] = {
    {nullptr, false},
    {"[SoftWare\\Tarvel\\Circuit]\nTextes=5\nPistes=2\nDistance=-3\n", false},
    {"[SoftWare\\Tarvel\\Circuit]\nTextes=257\n[Control Panel\\International]\nsDecimal=,\n", false},
    {"[SoftWare\\Tarvel\\Circuit]\nTextes=x\n", false},
    {"[SoftWare\\Tarvel\\Circuit]\nPistes=x\n", true},
    {"[SoftWare\\Tarvel\\Circuit]\n[Control Panel\\International]\nsDecimal=\xD9\xAB\n", false},
    {"[SoftWare\\Tarvel\\Circuit]\nTextes=-1\nDistance=1.5\n", true},
    {"[Control Panel\\International]\nsDecimal=\n", false},
};

}  // namespace tarvers::fuzz
