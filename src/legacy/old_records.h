// Pieces of the component records of formats 3 to 6 that their readers share.
#pragma once

#include <cstdint>
#include <cstring>

#include "records/bytes.h"
#include "records/text.h"
#include "tarvers/layout.h"

namespace tarvers {

// The 12-byte side-block entry of formats 3 to 6 (+0 TypeId, +4 Size, +6 six
// bytes that no reader reads): entry k goes to SideBlocks[k] with Data null.
inline void CarryOldSideBlocks(TCompoRec& rec, const uint8_t* table) {
    for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k) {
        rec.SideBlocks[k].TypeId = LoadLE<uint32_t>(table, 12 * k);
        rec.SideBlocks[k].Size = LoadLE<uint16_t>(table, 12 * k + 4);
        rec.SideBlocks[k].Data = nullptr;
    }
}

constexpr size_t kOldSideTableBytes = 12 * TARVERS_SIDE_BLOCKS;

}  // namespace tarvers

namespace tarvers {

// Formats 3 to 5 store texts as counted strings; these are the capacities.
constexpr size_t kCountedPrefix = 9;
constexpr size_t kCountedText = 15;
constexpr size_t kCountedTitle = 20;

// The fields that V4CompoRec (formats 4 and 5) and V3CompoRec (format 3) store at
// the same offsets and that every one of their readers takes.
template <size_t N>
void CarryOldCommon(const ScratchRecord<N>& s, TCompoRec& r) {
    r.TypeId = s.template Get<uint32_t, 0>();
    r.SubType = s.template Get<uint16_t, 4>();
    CarryCounted(r.Prefix, TARVERS_PREFIX_UNITS, s.At(6, kCountedPrefix + 1), kCountedPrefix);
    r.PosX = s.template Get<int32_t, 16>();
    r.PosY = s.template Get<int32_t, 20>();
    r.Number = s.template Get<uint16_t, 32>();
    r.Angle = s.template Get<int16_t, 34>();
    r.Style = s.template Get<uint16_t, 36>();
    r.LinkCount = s.template Get<uint16_t, 38>();
    CarryOldSideBlocks(r, s.At(5976, kOldSideTableBytes));
    r.Aspect = s.template Get<int16_t, 6216>();
    r.TextsMode = s.template Get<uint8_t, 6218>();
}

// Stored counted text k of an old record (at 5654 + 16k).
template <size_t N>
const uint8_t* OldText(const ScratchRecord<N>& s, size_t k) {
    return s.At(5654 + 16 * k, kCountedText + 1);
}

// The record of formats 4 and 5.
using V4CompoRec = ScratchRecord<6248>;

// The fields that the readers of formats 4 and 5 both take from a V4CompoRec:
// the common ones, Width, Height, the 61 links and the texts.
inline void CarryV4Record(const V4CompoRec& s, TCompoRec& r) {
    CarryOldCommon(s, r);
    r.Width = s.Get<uint16_t, 24>();
    r.Height = s.Get<uint16_t, 26>();
    std::memcpy(r.Links, s.At(40, sizeof r.Links), sizeof r.Links);
    for (size_t k = 0; k < TARVERS_TEXT_COUNT; ++k)
        CarryCounted(r.Texts[k], TARVERS_TEXT_UNITS, OldText(s, k), kCountedText);
}

}  // namespace tarvers
