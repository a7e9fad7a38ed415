// The carry-over of the component records of formats 3 to 6 into the current
// record: the pieces their readers share.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "base/stored.h"
#include "host/text.h"
#include "layout/circuit.h"
#include "tarvers/layout.h"

namespace tarvers {

// The side-block table of formats 3 to 6: entry k goes to SideBlocks[k] with Data null.
inline void CarryOldSideBlocks(TCompoRec& rec, const layout::TOldSideBlock (&table)[TARVERS_SIDE_BLOCKS]) {
    for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k) {
        rec.SideBlocks[k].TypeId = table[k].TypeId;
        rec.SideBlocks[k].Size = table[k].Size;
        rec.SideBlocks[k].Data = nullptr;
    }
}

// Carries a counted string into a wide text of `capacity` units.
template <size_t Capacity>
void CarryCountedText(char16_t* field, size_t capacity, const layout::CountedText<Capacity>& text) {
    CarryCounted(field, capacity, text.Length, text.Text, Capacity);
}

// The fields that the records of formats 5, 4 and 3 store in their head and tail
// and that every one of their readers takes: those in front of the links, and
// those behind the texts.  A reader writes a record front to back (the head, the
// links, the points, the texts, the tail), so that a record of host memory that
// has not been touched for long fills as one stream.
inline void CarryOldHead(const layout::OldCompoHead& head, TCompoRec& r) {
    r.TypeId = head.TypeId;
    r.SubType = head.SubType;
    CarryCountedText(r.Prefix, TARVERS_PREFIX_UNITS, head.Prefix);
    r.PosX = head.PosX;
    r.PosY = head.PosY;
    r.Number = head.Number;
    r.Angle = head.Angle;
    r.Style = head.Style;
    r.LinkCount = head.LinkCount;
}

inline void CarryOldTail(const layout::OldCompoTail& tail, TCompoRec& r) {
    CarryOldSideBlocks(r, tail.SideTable);
    r.Aspect = tail.Aspect;
    r.TextsMode = tail.TextsMode;
}

// The stored connection points of a record, most of its bytes: decoded from the
// file's bytes straight into the record, never first into a copy of the record.
using StoredPoints = std::span<const uint8_t, kStoredSize<decltype(TCompoRec::Points)>>;

// The record of formats 4 and 5: the common fields, Width, Height, the 61 links,
// the points and the texts.  Format 5 carries the stored points; format 4 passes
// none, and they are cleared (PointCompo rebuilds them).
inline void CarryV4Record(const layout::OldCompoHead& head, const StoredPoints* points,
                          const layout::OldCompoTail& tail, TCompoRec& r) {
    CarryOldHead(head, r);
    r.Width = head.Width;
    r.Height = head.Height;
    std::memcpy(r.Links, head.Links, sizeof r.Links);
    if (points != nullptr)
        Decode(*points, r.Points);
    else
        std::memset(r.Points, 0, sizeof r.Points);
    for (size_t k = 0; k < TARVERS_TEXT_COUNT; ++k) CarryCountedText(r.Texts[k], TARVERS_TEXT_UNITS, tail.Texts[k]);
    CarryOldTail(tail, r);
}

}  // namespace tarvers
