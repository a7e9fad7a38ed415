// The carry-over of the component records of formats 3 to 6 into the current
// record: the pieces their readers share.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/bytes.h"
#include "host/text.h"
#include "layout/circuit.h"
#include "tarvers/layout.h"

namespace tarvers {

// The side-block table of formats 3 to 6: entry k goes to SideBlocks[k] with Data null.
inline void CarryOldSideBlocks(TCompoRec& rec, const uint8_t* table) {
    using E = layout::OldSideEntry;
    for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k) {
        rec.SideBlocks[k].TypeId = LoadLE<E::TypeId::Type>(table, E::kSize * k + E::TypeId::kOffset);
        rec.SideBlocks[k].Size = LoadLE<E::Size::Type>(table, E::kSize * k + E::Size::kOffset);
        rec.SideBlocks[k].Data = nullptr;
    }
}

// Carries counted string k of a Counted field into a wide text.
template <typename F, typename Layout>
void CarryCountedField(char16_t* field, size_t capacity, const Stored<Layout>& s, size_t k = 0) {
    CarryCounted(field, capacity, s.template At<F>(k), F::kCapacity);
}

// The fields that the records of formats 5, 4 and 3 store at the same offsets and
// that every one of their readers takes: those in front of the links, and those
// behind the texts.  A reader writes a record front to back (the head, the links,
// the points, the texts, the tail), so that a record of host memory that has not
// been touched for long fills as one stream.
template <typename Layout>
void CarryOldHead(const Stored<Layout>& s, TCompoRec& r) {
    using R = Layout;
    r.TypeId = s.template Get<typename R::TypeId>();
    r.SubType = s.template Get<typename R::SubType>();
    CarryCountedField<typename R::Prefix>(r.Prefix, TARVERS_PREFIX_UNITS, s);
    r.PosX = s.template Get<typename R::PosX>();
    r.PosY = s.template Get<typename R::PosY>();
    r.Number = s.template Get<typename R::Number>();
    r.Angle = s.template Get<typename R::Angle>();
    r.Style = s.template Get<typename R::Style>();
    r.LinkCount = s.template Get<typename R::LinkCount>();
}

template <typename Layout>
void CarryOldTail(const Stored<Layout>& s, TCompoRec& r) {
    using R = Layout;
    CarryOldSideBlocks(r, s.template At<typename R::SideTable>());
    r.Aspect = s.template Get<typename R::Aspect>();
    r.TextsMode = s.template Get<typename R::TextsMode>();
}

// What the stored points of a V4CompoRec give: format 5 takes them, format 4
// clears them (PointCompo makes them anew).
enum class StoredPoints { Carried, Cleared };

// A V4CompoRec as formats 4 and 5 take it: the common fields, Width, Height, the
// 61 links, the points and the texts.
inline void CarryV4Record(const Stored<layout::V4CompoRec>& s, TCompoRec& r, StoredPoints points) {
    using R = layout::V4CompoRec;
    CarryOldHead(s, r);
    r.Width = s.Get<R::Width>();
    r.Height = s.Get<R::Height>();
    std::memcpy(r.Links, s.At<R::Links>(), sizeof r.Links);
    if (points == StoredPoints::Carried)
        std::memcpy(r.Points, s.At<R::Points>(), sizeof r.Points);
    else
        std::memset(r.Points, 0, sizeof r.Points);
    for (size_t k = 0; k < TARVERS_TEXT_COUNT; ++k) CarryCountedField<R::Texts>(r.Texts[k], TARVERS_TEXT_UNITS, s, k);
    CarryOldTail(s, r);
}

}  // namespace tarvers
