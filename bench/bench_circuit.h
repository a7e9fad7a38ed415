// The benchmark circuits, shared by the Linux benchmark and the Windows timing
// program: three component kinds that take the attach sequence's three paths,
// each component with area data, one side block and links to its neighbours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "builders.h"
#include "tarvers/layout.h"

namespace tarvers::bench {

// The component kinds of the benchmark circuits.
enum class Kind : size_t {
    Resistor,  // module data and area data; OpenCompo fills the area (stored bytes skipped)
    Curve,     // area data read from the file (no OpenCompo)
    Switch,    // own numbering slot, no area data: ChangeCompo runs
};
inline constexpr size_t kKinds = 3;

struct KindTraits {
    uint32_t typeId;
    int32_t modData;  // MemDonDll
    int32_t area;     // AreaCompo
    bool openCompo;
    uint16_t flags;
    uint16_t slot;
};
inline constexpr KindTraits kTraits[kKinds] = {
    {0x00010001, 32, 64, true, 0, 0},
    {0x275395C5, 0, 64, false, 0, 0},
    {0x00020002, 16, 0, false, TARVERS_FLAG_OWN_SLOT, 4},
};
inline const KindTraits& Traits(Kind k) {
    return kTraits[static_cast<size_t>(k)];
}
inline Kind KindOf(size_t i) {
    return static_cast<Kind>(i % kKinds);
}

// Side block data carried by every component (owned by the resistor module).
inline constexpr uint16_t kSideBytes = 32;

// How many of a record's texts hold something: the prefix and two texts, or the
// prefix and all twenty (formats 3 to 5 then decode 21 counted strings a record).
enum class Texts { Few, All };

inline uint16_t NumberOf(size_t i) {
    return static_cast<uint16_t>(i / kKinds + 1);
}

// Text t of component i: 15 characters, some of them beyond ASCII.
inline std::string TextOf(size_t i, size_t t) {
    std::string s = "t" + std::to_string(t) + " n" + std::to_string(i) + " \xE9\xE8\xB5";
    s.resize(15, '.');
    return s;
}

// Component i of a benchmark circuit: its kind's type, area data and one side
// block, linked to its neighbours i - 1 and i + 1.
inline TCompoRec RecordFor(size_t i, size_t n) {
    TCompoRec r{};
    const KindTraits& traits = Traits(KindOf(i));
    r.TypeId = traits.typeId;
    r.SubType = 1;
    build::SetWide(r.Prefix, TARVERS_PREFIX_UNITS, u"R");
    r.PosX = static_cast<int32_t>(32 + (i % 50) * 70);
    r.PosY = static_cast<int32_t>(32 + (i / 50) % 50 * 70);
    r.Width = 64;
    r.Height = 32;
    r.Number = NumberOf(i);
    r.Aspect = 1;
    build::SetWide(r.Texts[0], TARVERS_TEXT_UNITS, u"value");
    build::SetWide(r.Texts[1], TARVERS_TEXT_UNITS, u"4k7");
    size_t k = 0;
    for (size_t peer : {i - 1, i + 1}) {
        if (peer >= n) continue;  // i - 1 wraps for i = 0
        TCompoLink& l = r.Links[k];
        l.OffsetX = static_cast<int16_t>(k * 64);
        l.TypeId = Traits(KindOf(peer)).typeId;
        l.Number = NumberOf(peer);
        l.PeerSlot = static_cast<uint8_t>(peer < i ? 1 : 0);
        for (size_t j = 0; j < 4; ++j) r.Points[k][j] = TPointPair{static_cast<int16_t>(j * 8), 0};
        ++k;
    }
    r.LinkCount = 2;
    r.SideBlocks[0].TypeId = Traits(Kind::Resistor).typeId;
    r.SideBlocks[0].Size = kSideBytes;
    r.Selected = static_cast<uint8_t>(i % 2);
    return r;
}

inline build::Circuit MakeCircuit(size_t n, Texts texts = Texts::Few) {
    build::Circuit c;
    c.docMode = 1;
    c.title = build::Title(u"benchmark");
    c.title8 = "benchmark";
    c.sheetWidth = 3745;
    c.sheetHeight = 3745;
    c.components.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        build::Component comp;
        comp.rec = RecordFor(i, n);
        comp.area.assign(static_cast<size_t>(Traits(KindOf(i)).area), static_cast<uint8_t>(i));
        comp.sideData.push_back(build::Bytes(kSideBytes, 0x33));
        if (texts == Texts::Few) {
            comp.prefix8 = "R";
            comp.texts8[0] = "value";
            comp.texts8[1] = "4k7";
        } else {
            comp.prefix8 = "R" + std::to_string(100000000 + i).substr(1);
            for (size_t t = 0; t < TARVERS_TEXT_COUNT; ++t) comp.texts8[t] = TextOf(i, t);
        }
        c.components.push_back(std::move(comp));
    }
    return c;
}

}  // namespace tarvers::bench
