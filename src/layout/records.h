// The shared records of the public layout as files store them: the current
// component record with its links, connection points and side blocks, and the
// curve block that curve sources carry as their area data.  The public layout
// stays the host's and the modules' C interface; these descriptions stand beside
// it, in the global namespace of the records themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/stored.h"
#include "tarvers/layout.h"

// Format 7 stores the current component record byte for byte, host-owned bytes
// and alignment included: its description covers every member of the public
// layout, which makes it an image, copied whole.

constexpr auto StoredLayoutOf(TCompoLink*) {
    return TARVERS_STORED(TCompoLink, 12, TARVERS_STORED_AT(TCompoLink, OffsetX, 0),
                          TARVERS_STORED_AT(TCompoLink, OffsetY, 2), TARVERS_STORED_AT(TCompoLink, TypeId, 4),
                          TARVERS_STORED_AT(TCompoLink, Number, 8), TARVERS_STORED_AT(TCompoLink, PeerSlot, 10),
                          TARVERS_STORED_AT(TCompoLink, LinkAux, 11));
}

constexpr auto StoredLayoutOf(TPointPair*) {
    return TARVERS_STORED(TPointPair, 4, TARVERS_STORED_AT(TPointPair, X, 0), TARVERS_STORED_AT(TPointPair, Y, 2));
}

constexpr auto StoredLayoutOf(TSideBlock*) {
    return TARVERS_STORED(TSideBlock, 16, TARVERS_STORED_AT(TSideBlock, TypeId, 0),
                          TARVERS_STORED_AT(TSideBlock, Size, 4), TARVERS_STORED_AT(TSideBlock, Pad6, 6),
                          TARVERS_STORED_AT(TSideBlock, Data, 8));
}

constexpr auto StoredLayoutOf(TCompoRec*) {
    using R = TCompoRec;
    return TARVERS_STORED(
        R, 6680, TARVERS_STORED_AT(R, TypeId, 0), TARVERS_STORED_AT(R, SubType, 4), TARVERS_STORED_AT(R, Prefix, 6),
        TARVERS_STORED_AT(R, Pad26, 26), TARVERS_STORED_AT(R, PosX, 28), TARVERS_STORED_AT(R, PosY, 32),
        TARVERS_STORED_AT(R, Width, 36), TARVERS_STORED_AT(R, Height, 38), TARVERS_STORED_AT(R, HostWord40, 40),
        TARVERS_STORED_AT(R, HostWord42, 42), TARVERS_STORED_AT(R, Number, 44), TARVERS_STORED_AT(R, Angle, 46),
        TARVERS_STORED_AT(R, Style, 48), TARVERS_STORED_AT(R, LinkCount, 50), TARVERS_STORED_AT(R, Links, 52),
        TARVERS_STORED_AT(R, Points, 784), TARVERS_STORED_AT(R, HostWord5664, 5664), TARVERS_STORED_AT(R, Texts, 5666),
        TARVERS_STORED_AT(R, Pad6306, 6306), TARVERS_STORED_AT(R, SideBlocks, 6312), TARVERS_STORED_AT(R, Aspect, 6632),
        TARVERS_STORED_AT(R, TextsMode, 6634), TARVERS_STORED_AT(R, Selected, 6635),
        TARVERS_STORED_AT(R, Pad6636, 6636), TARVERS_STORED_AT(R, ModData, 6640),
        TARVERS_STORED_AT(R, HostBytes6648, 6648), TARVERS_STORED_AT(R, ModDataSize, 6664),
        TARVERS_STORED_AT(R, AreaSize, 6666), TARVERS_STORED_AT(R, Pad6668, 6668),
        TARVERS_STORED_AT(R, AreaData, 6672));
}

static_assert(tarvers::kStoredAsImage<TCompoRec>, "format 7 stores the current record as it lies in memory");

// The area data of the two curve-source types, as the records of every format
// carry it.
constexpr auto StoredLayoutOf(TCurveBlock*) {
    using B = TCurveBlock;
    return TARVERS_STORED(B, 2976, TARVERS_STORED_AT(B, Samples, 0), TARVERS_STORED_AT(B, ValueCount, 2400),
                          TARVERS_STORED_AT(B, Codes, 2404), TARVERS_STORED_AT(B, Aux, 2960),
                          TARVERS_STORED_AT(B, Pad2964, 2964), TARVERS_STORED_AT(B, Limit, 2968));
}

namespace tarvers::layout {

// The two component types of curve sources, whose area data is a TCurveBlock, and
// the Limit of each one's block.  A version-2 circuit makes the first of its kind 6
// (curve modes 0 and 1) and the second of its kind 7.
inline constexpr uint32_t kCurveTypeOfKind6 = 0x275395C9;
inline constexpr double kCurveLimitOfKind6 = 1E20;
inline constexpr uint32_t kCurveTypeOfKind7 = 0x275395C5;
inline constexpr double kCurveLimitOfKind7 = 0.01;

}  // namespace tarvers::layout
