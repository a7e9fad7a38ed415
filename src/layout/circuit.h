// The stored structures of circuit formats 3 to 7 besides the current record
// (TCompoRec, which format 7 stores as it is): the headers, the trailers, the
// component records of formats 6, 5/4 and 3, their side-block entries and the
// area-block header of formats 3 and 4.  Readers, the writer and the test
// builders all go through these names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "tarvers/layout.h"

namespace tarvers::layout {

// ---- headers ------------------------------------------------------------------
// Every format starts with the i32 version; formats 5 to 7 then store DocMode,
// all formats the u16 number of component entries.
struct HeaderWithDocMode {  // formats 5, 6, 7
    static constexpr size_t kSize = 8;
    using Version = Field<int32_t, 0>;
    using DocMode = Field<int16_t, 4>;
    using Count = Field<uint16_t, 6>;
};
struct HeaderWithoutDocMode {  // formats 3, 4
    static constexpr size_t kSize = 6;
    using Version = Field<int32_t, 0>;
    using Count = Field<uint16_t, 4>;
};

// ---- the trailer of formats 6 and 7 ---------------------------------------------
// Format 7 stores all 76 bytes, format 6 ends after SheetKind.  A reader takes the
// head whole or not at all and each group behind it whole or with its defaults.
struct Trailer {
    static constexpr size_t kSize = 76;
    using TrackMode = Field<uint8_t, 0>;
    using DistanceMode = Field<uint8_t, 1>;
    using CreateDate = ByteField<2, 8>;
    using SaveDate = Field<double, 10>;
    using Title = ByteField<18, 2 * TARVERS_TITLE_UNITS>;
    using SheetWidth = Field<uint16_t, 62>;
    using SheetHeight = Field<uint16_t, 64>;
    using SheetKind = Field<int16_t, 66>;
    using TrailerInt1 = Field<int32_t, 68>;
    using TrailerInt2 = Field<int32_t, 72>;

    // The head and the groups, as byte ranges [begin, end).
    static constexpr size_t kHeadEnd = SheetWidth::kOffset;        // 62
    static constexpr size_t kSheetEnd = SheetKind::kOffset;        // 66
    static constexpr size_t kSheetKindEnd = TrailerInt1::kOffset;  // 68
    static constexpr size_t kV6Size = kSheetKindEnd;               // 68
};
static_assert(Trailer::Title::kEnd == Trailer::kHeadEnd && Trailer::TrailerInt2::kEnd == Trailer::kSize);

// Defaults of the trailer groups that a file does not hold.
inline constexpr uint16_t kDefaultSheetSide = 3745;
inline constexpr int16_t kDefaultSheetKind = 2;

// ---- the trailer of formats 3 to 5: the last 43 bytes of the file ---------------
struct OldTrailer {
    static constexpr size_t kSize = 43;
    using TrackMode = Field<uint8_t, 0>;
    using DistanceMode = Field<uint8_t, 1>;
    using CreateDate = ByteField<2, 8>;
    using SaveDate = Field<double, 10>;
    using Title = Counted<18, 20>;
    using SheetWidth = Field<uint16_t, 39>;
    using SheetHeight = Field<uint16_t, 41>;
};
static_assert(OldTrailer::Title::kEnd == OldTrailer::SheetWidth::kOffset &&
              OldTrailer::SheetHeight::kEnd == OldTrailer::kSize);

// ---- the side-block entry of the records of formats 3 to 6 ----------------------
// 12 bytes: TypeId, Size, and six bytes that no reader takes.
struct OldSideEntry {
    static constexpr size_t kSize = 12;
    using TypeId = Field<uint32_t, 0>;
    using Size = Field<uint16_t, 4>;
};
inline constexpr size_t kOldSideTableBytes = OldSideEntry::kSize * TARVERS_SIDE_BLOCKS;

// ---- the component record of format 6 (6584 bytes) ------------------------------
// Up to the end of the texts it has the fields of TCompoRec at the same offsets.
struct V6CompoRec {
    static constexpr size_t kSize = 6584;
    using TypeId = Field<uint32_t, 0>;
    using SubType = Field<uint16_t, 4>;
    using Prefix = ByteField<6, 2 * TARVERS_PREFIX_UNITS>;
    using PosX = Field<int32_t, 28>;
    using PosY = Field<int32_t, 32>;
    using Width = Field<uint16_t, 36>;
    using Height = Field<uint16_t, 38>;
    using HostWord40 = Field<uint16_t, 40>;
    using Number = Field<uint16_t, 44>;
    using Angle = Field<int16_t, 46>;
    using Style = Field<uint16_t, 48>;
    using LinkCount = Field<uint16_t, 50>;
    using Links = ByteField<52, sizeof(TCompoLink) * TARVERS_LINK_COUNT>;
    using Points = ByteField<784, sizeof(TPointPair) * TARVERS_LINK_COUNT * TARVERS_POINTS_PER_LINK>;
    using Texts = ByteField<5666, 2 * TARVERS_TEXT_UNITS, TARVERS_TEXT_COUNT>;
    using SideTable = ByteField<6308, kOldSideTableBytes>;
    using Aspect = Field<int16_t, 6548>;
    using TextsMode = Field<uint8_t, 6550>;
    using Selected = Field<uint8_t, 6551>;
    // What the stored record kept of its blocks; an open sets them anew.
    using StoredModData = Field<uint32_t, 6552>;
    using StoredModDataSize = Field<uint16_t, 6576>;
    using StoredAreaSize = Field<uint16_t, 6578>;
    using StoredAreaData = Field<uint32_t, 6580>;
    // Up to here the record is laid out as TCompoRec.
    static constexpr size_t kSameAsCurrentEnd = offsetof(TCompoRec, Texts) + sizeof(TCompoRec::Texts);  // 6306
};
static_assert(V6CompoRec::Links::kOffset == offsetof(TCompoRec, Links) &&
              V6CompoRec::Points::kOffset == offsetof(TCompoRec, Points) &&
              V6CompoRec::Texts::kOffset == offsetof(TCompoRec, Texts));

// ---- what the records of formats 5, 4 and 3 share ---------------------------------
// Counted strings of capacity 9 (prefix) and 15 (texts); the 61 links of 12
// bytes from +40; the old side-block table.
template <size_t Size>
struct OldCompoRec {
    static constexpr size_t kSize = Size;
    using TypeId = Field<uint32_t, 0>;
    using SubType = Field<uint16_t, 4>;
    using Prefix = Counted<6, 9>;
    using PosX = Field<int32_t, 16>;
    using PosY = Field<int32_t, 20>;
    using Width = Field<uint16_t, 24>;   // format 4 and 5 only: format 3 does not carry it
    using Height = Field<uint16_t, 26>;  // likewise
    using Unused28 = Field<uint32_t, 28>;
    using Number = Field<uint16_t, 32>;
    using Angle = Field<int16_t, 34>;
    using Style = Field<uint16_t, 36>;
    using LinkCount = Field<uint16_t, 38>;
    // Link k: OffsetX, OffsetY, TypeId, Number, PeerSlot, LinkAux, as in TCompoLink.
    using Links = ByteField<40, sizeof(TCompoLink) * TARVERS_LINK_COUNT>;
    using LinkOffsetX = FieldArray<int16_t, 40, TARVERS_LINK_COUNT, 12>;
    using LinkOffsetY = FieldArray<int16_t, 42, TARVERS_LINK_COUNT, 12>;
    using LinkTypeId = FieldArray<uint32_t, 44, TARVERS_LINK_COUNT, 12>;
    using LinkNumber = FieldArray<uint16_t, 48, TARVERS_LINK_COUNT, 12>;
    using LinkPeerSlot = FieldArray<uint8_t, 50, TARVERS_LINK_COUNT, 12>;
    using LinkAux = FieldArray<uint8_t, 51, TARVERS_LINK_COUNT, 12>;
    using Texts = Counted<5654, 15, TARVERS_TEXT_COUNT, 16>;
    using SideTable = ByteField<5976, kOldSideTableBytes>;
    using Aspect = Field<int16_t, 6216>;
    using TextsMode = Field<uint8_t, 6218>;
};

// Formats 4 and 5: 6248 bytes, with the connection points behind the links
// (format 5 takes them, format 4 lets PointCompo rebuild them) and the stored
// area length of format 5.
struct V4CompoRec : OldCompoRec<6248> {
    using Points = ByteField<772, sizeof(TPointPair) * TARVERS_LINK_COUNT * TARVERS_POINTS_PER_LINK>;
    using StoredAreaSize = Field<uint16_t, 6242>;
};

// Format 3: 6224 bytes.
struct V3CompoRec : OldCompoRec<6224> {};

// ---- the area section of formats 3 and 4 ----------------------------------------
// A u16 count, then per block a 152-byte header and, when HasData is nonzero,
// DataLength bytes of area data for component CompoIndex.
struct V4AreaHeader {
    static constexpr size_t kSize = 152;
    using TypeId = Field<uint32_t, 0>;
    using Unused4 = Field<uint32_t, 4>;
    using CompoIndex = Field<int32_t, 8>;
    using DataLength = Field<int32_t, 48>;
    using HasData = Field<int32_t, 52>;
};

}  // namespace tarvers::layout
