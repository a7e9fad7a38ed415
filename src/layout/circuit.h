// The stored structures of circuit formats 3 to 7: the format version that every
// file starts with, the headers behind it, the trailers, the component records of
// formats 7, 6, 5/4 and 3, their side-block entries and the area-block header of
// formats 3 and 4.  Each is a plain struct with its description (base/stored.h),
// which the readers, the writer and the test builders all go through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/stored.h"
#include "layout/records.h"
#include "tarvers/layout.h"

namespace tarvers::layout {

// ---- the format version and the headers -----------------------------------------
// Every circuit file starts with its format version; AncVersions reads it to pick
// the reader.  Behind it, formats 5 to 7 store DocMode and the number of
// component records, formats 3 and 4 the number alone.
struct FormatVersion {
    int32_t Version;
};
constexpr auto StoredLayoutOf(FormatVersion*) {
    return TARVERS_STORED(FormatVersion, 4, TARVERS_STORED_AT(FormatVersion, Version, 0));
}

struct HeaderWithDocMode {  // formats 5, 6, 7; file offset 4
    int16_t DocMode;
    uint16_t Count;
};
constexpr auto StoredLayoutOf(HeaderWithDocMode*) {
    return TARVERS_STORED(HeaderWithDocMode, 4, TARVERS_STORED_AT(HeaderWithDocMode, DocMode, 0),
                          TARVERS_STORED_AT(HeaderWithDocMode, Count, 2));
}

struct HeaderWithoutDocMode {  // formats 3, 4; file offset 4
    uint16_t Count;
};
constexpr auto StoredLayoutOf(HeaderWithoutDocMode*) {
    return TARVERS_STORED(HeaderWithoutDocMode, 2, TARVERS_STORED_AT(HeaderWithoutDocMode, Count, 0));
}

// ---- the trailer of formats 6 and 7 ---------------------------------------------
// Format 7 stores all 76 bytes, format 6 ends after SheetKind.  A reader takes the
// head whole or not at all and each group behind it whole or with its defaults,
// so each group is a structure of its own.
struct TrailerHead {
    uint8_t TrackMode;
    uint8_t DistanceMode;
    uint8_t CreateDate[8];  // a host value, carried as its bytes
    double SaveDate;        // moved as its bytes: a signalling NaN is stored as it is
    char16_t Title[TARVERS_TITLE_UNITS];
};
constexpr auto StoredLayoutOf(TrailerHead*) {
    return TARVERS_STORED(TrailerHead, 62, TARVERS_STORED_AT(TrailerHead, TrackMode, 0),
                          TARVERS_STORED_AT(TrailerHead, DistanceMode, 1),
                          TARVERS_STORED_AT(TrailerHead, CreateDate, 2), TARVERS_STORED_AT(TrailerHead, SaveDate, 10),
                          TARVERS_STORED_AT(TrailerHead, Title, 18));
}

struct TrailerSheet {  // default 3745 each
    uint16_t SheetWidth;
    uint16_t SheetHeight;
};
constexpr auto StoredLayoutOf(TrailerSheet*) {
    return TARVERS_STORED(TrailerSheet, 4, TARVERS_STORED_AT(TrailerSheet, SheetWidth, 0),
                          TARVERS_STORED_AT(TrailerSheet, SheetHeight, 2));
}

struct TrailerSheetKind {  // default 2
    int16_t SheetKind;
};
constexpr auto StoredLayoutOf(TrailerSheetKind*) {
    return TARVERS_STORED(TrailerSheetKind, 2, TARVERS_STORED_AT(TrailerSheetKind, SheetKind, 0));
}

struct TrailerInts {  // format 7 only; default 0 each
    int32_t TrailerInt1;
    int32_t TrailerInt2;
};
constexpr auto StoredLayoutOf(TrailerInts*) {
    return TARVERS_STORED(TrailerInts, 8, TARVERS_STORED_AT(TrailerInts, TrailerInt1, 0),
                          TARVERS_STORED_AT(TrailerInts, TrailerInt2, 4));
}

struct Trailer {
    TrailerHead Head;
    TrailerSheet Sheet;
    TrailerSheetKind Kind;
    TrailerInts Ints;
};
constexpr auto StoredLayoutOf(Trailer*) {
    return TARVERS_STORED(Trailer, 76, TARVERS_STORED_AT(Trailer, Head, 0), TARVERS_STORED_AT(Trailer, Sheet, 62),
                          TARVERS_STORED_AT(Trailer, Kind, 66), TARVERS_STORED_AT(Trailer, Ints, 68));
}
// Format 6 stores the trailer up to the end of SheetKind.
inline constexpr size_t kV6TrailerSize = StoredOffsetOf<&Trailer::Ints>();

// Defaults of the trailer groups that a file does not hold.
inline constexpr uint16_t kDefaultSheetSide = 3745;
inline constexpr int16_t kDefaultSheetKind = 2;

// ---- counted strings of formats 3 to 5 -------------------------------------------
// A length byte, then Capacity bytes of single-byte text in the ANSI code page.
template <size_t Capacity>
struct CountedText {
    uint8_t Length;
    uint8_t Text[Capacity];
};
template <size_t Capacity>
constexpr auto StoredLayoutOf(CountedText<Capacity>*) {
    return TARVERS_STORED(CountedText<Capacity>, Capacity + 1, TARVERS_STORED_AT(CountedText<Capacity>, Length, 0),
                          TARVERS_STORED_AT(CountedText<Capacity>, Text, 1));
}

// ---- the trailer of formats 3 to 5: the last 43 bytes of the file ---------------
struct OldTrailer {
    uint8_t TrackMode;
    uint8_t DistanceMode;
    uint8_t CreateDate[8];
    double SaveDate;  // moved as its bytes, as in TrailerHead
    CountedText<20> Title;
    uint16_t SheetWidth;
    uint16_t SheetHeight;
};
constexpr auto StoredLayoutOf(OldTrailer*) {
    return TARVERS_STORED(OldTrailer, 43, TARVERS_STORED_AT(OldTrailer, TrackMode, 0),
                          TARVERS_STORED_AT(OldTrailer, DistanceMode, 1), TARVERS_STORED_AT(OldTrailer, CreateDate, 2),
                          TARVERS_STORED_AT(OldTrailer, SaveDate, 10), TARVERS_STORED_AT(OldTrailer, Title, 18),
                          TARVERS_STORED_AT(OldTrailer, SheetWidth, 39),
                          TARVERS_STORED_AT(OldTrailer, SheetHeight, 41));
}

// ---- the side-block entry of the records of formats 3 to 6 ----------------------
// A reader carries entry k into SideBlocks[k] with Data null.
struct TOldSideBlock {
    uint32_t TypeId;
    uint16_t Size;
    uint8_t Unused6[6];  // no reader takes them
};
constexpr auto StoredLayoutOf(TOldSideBlock*) {
    return TARVERS_STORED(TOldSideBlock, 12, TARVERS_STORED_AT(TOldSideBlock, TypeId, 0),
                          TARVERS_STORED_AT(TOldSideBlock, Size, 4), TARVERS_STORED_AT(TOldSideBlock, Unused6, 6));
}

// ---- the component record of format 6 (6584 bytes) ------------------------------
// Up to the end of the texts it has the fields of TCompoRec at the same offsets;
// HostWord42 and HostWord5664 are stored, and no reader takes them.
struct V6CompoRec {
    uint32_t TypeId;
    uint16_t SubType;
    char16_t Prefix[TARVERS_PREFIX_UNITS];
    int32_t PosX;
    int32_t PosY;
    uint16_t Width;
    uint16_t Height;
    uint16_t HostWord40;
    uint16_t HostWord42;
    uint16_t Number;
    int16_t Angle;
    uint16_t Style;
    uint16_t LinkCount;
    TCompoLink Links[TARVERS_LINK_COUNT];
    TPointPair Points[TARVERS_LINK_COUNT][TARVERS_POINTS_PER_LINK];
    uint16_t HostWord5664;
    char16_t Texts[TARVERS_TEXT_COUNT][TARVERS_TEXT_UNITS];
    TOldSideBlock SideTable[TARVERS_SIDE_BLOCKS];
    int16_t Aspect;
    uint8_t TextsMode;
    uint8_t Selected;
    // What the stored record kept of its blocks; an open sets them anew.
    uint32_t StoredModData;
    uint16_t StoredModDataSize;
    uint16_t StoredAreaSize;
    uint32_t StoredAreaData;
};
constexpr auto StoredLayoutOf(V6CompoRec*) {
    using R = V6CompoRec;
    return TARVERS_STORED(
        R, 6584, TARVERS_STORED_AT(R, TypeId, 0), TARVERS_STORED_AT(R, SubType, 4), TARVERS_STORED_AT(R, Prefix, 6),
        TARVERS_STORED_AT(R, PosX, 28), TARVERS_STORED_AT(R, PosY, 32), TARVERS_STORED_AT(R, Width, 36),
        TARVERS_STORED_AT(R, Height, 38), TARVERS_STORED_AT(R, HostWord40, 40), TARVERS_STORED_AT(R, HostWord42, 42),
        TARVERS_STORED_AT(R, Number, 44), TARVERS_STORED_AT(R, Angle, 46), TARVERS_STORED_AT(R, Style, 48),
        TARVERS_STORED_AT(R, LinkCount, 50), TARVERS_STORED_AT(R, Links, 52), TARVERS_STORED_AT(R, Points, 784),
        TARVERS_STORED_AT(R, HostWord5664, 5664), TARVERS_STORED_AT(R, Texts, 5666),
        TARVERS_STORED_AT(R, SideTable, 6308), TARVERS_STORED_AT(R, Aspect, 6548),
        TARVERS_STORED_AT(R, TextsMode, 6550), TARVERS_STORED_AT(R, Selected, 6551),
        TARVERS_STORED_AT(R, StoredModData, 6552), TARVERS_STORED_AT(R, StoredModDataSize, 6576),
        TARVERS_STORED_AT(R, StoredAreaSize, 6578), TARVERS_STORED_AT(R, StoredAreaData, 6580));
}

// ---- the component records of formats 5, 4 and 3 --------------------------------
// They share a head, from the start to the end of the 61 links, and a tail, from
// the texts at +5654 to TextsMode; counted strings of capacity 9 (prefix) and 15
// (texts).  Format 3 stores nothing between the two; formats 4 and 5 store the
// connection points there (format 5 takes them, format 4 lets PointCompo rebuild
// them), and format 5 its area length behind the tail.
struct OldCompoHead {
    uint32_t TypeId;
    uint16_t SubType;
    CountedText<9> Prefix;
    int32_t PosX;
    int32_t PosY;
    uint16_t Width;   // format 3 stores it, and its reader does not take it
    uint16_t Height;  // likewise
    uint32_t Unused28;
    uint16_t Number;
    int16_t Angle;
    uint16_t Style;
    uint16_t LinkCount;
    TCompoLink Links[TARVERS_LINK_COUNT];
};
constexpr auto StoredLayoutOf(OldCompoHead*) {
    using H = OldCompoHead;
    return TARVERS_STORED(
        H, 772, TARVERS_STORED_AT(H, TypeId, 0), TARVERS_STORED_AT(H, SubType, 4), TARVERS_STORED_AT(H, Prefix, 6),
        TARVERS_STORED_AT(H, PosX, 16), TARVERS_STORED_AT(H, PosY, 20), TARVERS_STORED_AT(H, Width, 24),
        TARVERS_STORED_AT(H, Height, 26), TARVERS_STORED_AT(H, Unused28, 28), TARVERS_STORED_AT(H, Number, 32),
        TARVERS_STORED_AT(H, Angle, 34), TARVERS_STORED_AT(H, Style, 36), TARVERS_STORED_AT(H, LinkCount, 38),
        TARVERS_STORED_AT(H, Links, 40));
}

struct OldCompoTail {
    CountedText<15> Texts[TARVERS_TEXT_COUNT];
    TOldSideBlock SideTable[TARVERS_SIDE_BLOCKS];
    int16_t Aspect;
    uint8_t TextsMode;
};
constexpr auto StoredLayoutOf(OldCompoTail*) {
    using T = OldCompoTail;
    return TARVERS_STORED(T, 565, TARVERS_STORED_AT(T, Texts, 0), TARVERS_STORED_AT(T, SideTable, 322),
                          TARVERS_STORED_AT(T, Aspect, 562), TARVERS_STORED_AT(T, TextsMode, 564));
}

// Formats 4 and 5: 6248 bytes.
struct V4CompoRec {
    OldCompoHead Head;
    TPointPair Points[TARVERS_LINK_COUNT][TARVERS_POINTS_PER_LINK];
    OldCompoTail Tail;
    uint16_t StoredAreaSize;  // format 5: the length of the area data behind the record
};
constexpr auto StoredLayoutOf(V4CompoRec*) {
    return TARVERS_STORED(V4CompoRec, 6248, TARVERS_STORED_AT(V4CompoRec, Head, 0),
                          TARVERS_STORED_AT(V4CompoRec, Points, 772), TARVERS_STORED_AT(V4CompoRec, Tail, 5654),
                          TARVERS_STORED_AT(V4CompoRec, StoredAreaSize, 6242));
}

// Format 4 as its reader takes it: the same 6248 bytes without the points, which
// the reader clears (PointCompo rebuilds them) and so does not decode.
struct V4CompoRecWithoutPoints {
    OldCompoHead Head;
    OldCompoTail Tail;
};
constexpr auto StoredLayoutOf(V4CompoRecWithoutPoints*) {
    using R = V4CompoRecWithoutPoints;
    return TARVERS_STORED(R, kStoredSize<V4CompoRec>, TARVERS_STORED_AT(R, Head, 0), TARVERS_STORED_AT(R, Tail, 5654));
}

// Format 3: 6224 bytes.
struct V3CompoRec {
    OldCompoHead Head;
    OldCompoTail Tail;
};
constexpr auto StoredLayoutOf(V3CompoRec*) {
    return TARVERS_STORED(V3CompoRec, 6224, TARVERS_STORED_AT(V3CompoRec, Head, 0),
                          TARVERS_STORED_AT(V3CompoRec, Tail, 5654));
}

// ---- the area section of formats 3 and 4 ----------------------------------------
// A u16 count, then per block a 152-byte header and, when HasData is nonzero,
// DataLength bytes of area data for component CompoIndex.
struct V4AreaHeader {
    uint32_t TypeId;
    uint32_t Unused4;
    int32_t CompoIndex;
    int32_t DataLength;
    int32_t HasData;
};
constexpr auto StoredLayoutOf(V4AreaHeader*) {
    using H = V4AreaHeader;
    return TARVERS_STORED(H, 152, TARVERS_STORED_AT(H, TypeId, 0), TARVERS_STORED_AT(H, Unused4, 4),
                          TARVERS_STORED_AT(H, CompoIndex, 8), TARVERS_STORED_AT(H, DataLength, 48),
                          TARVERS_STORED_AT(H, HasData, 52));
}

}  // namespace tarvers::layout
