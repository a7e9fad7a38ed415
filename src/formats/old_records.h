// The carry-over of the component records of formats 3 to 6 into the current
// record: the pieces their readers share.
#pragma once

#include <cstdint>
#include <cstring>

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
    const StoredBytes<layout::CountedText<Capacity>> counted = Encode(text);
    CarryCounted(field, capacity, counted.data(), Capacity);
}

// The fields that the records of formats 5, 4 and 3 store in their head and tail
// and that every one of their readers takes.
inline void CarryOldCommon(const layout::OldCompoHead& head, const layout::OldCompoTail& tail, TCompoRec& r) {
    r.TypeId = head.TypeId;
    r.SubType = head.SubType;
    CarryCountedText(r.Prefix, TARVERS_PREFIX_UNITS, head.Prefix);
    r.PosX = head.PosX;
    r.PosY = head.PosY;
    r.Number = head.Number;
    r.Angle = head.Angle;
    r.Style = head.Style;
    r.LinkCount = head.LinkCount;
    CarryOldSideBlocks(r, tail.SideTable);
    r.Aspect = tail.Aspect;
    r.TextsMode = tail.TextsMode;
}

// The fields that the readers of formats 4 and 5 both take from a V4CompoRec:
// the common ones, Width, Height, the 61 links and the texts.
inline void CarryV4Record(const layout::V4CompoRec& s, TCompoRec& r) {
    CarryOldCommon(s.Head, s.Tail, r);
    r.Width = s.Head.Width;
    r.Height = s.Head.Height;
    std::memcpy(r.Links, s.Head.Links, sizeof r.Links);
    for (size_t k = 0; k < TARVERS_TEXT_COUNT; ++k) CarryCountedText(r.Texts[k], TARVERS_TEXT_UNITS, s.Tail.Texts[k]);
}

}  // namespace tarvers
