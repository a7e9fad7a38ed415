// Format 6: framed as format 7, with the 6584-byte V6CompoRec and a trailer that
// ends after SheetKind.
#include <cstring>

#include "formats/old_records.h"
#include "formats/readers.h"
#include "host/text.h"
#include "io/stored_io.h"
#include "open/record_frame.h"
#include "open/trailer.h"

namespace tarvers {

namespace {

using R = layout::V6CompoRec;

// Up to the end of the texts both records have the same fields at the same offsets.
void CarryV6(const R& s, TCompoRec& r) {
    r.TypeId = s.TypeId;
    r.SubType = s.SubType;
    CarryWide(r.Prefix, TARVERS_PREFIX_UNITS, s.Prefix, TARVERS_PREFIX_UNITS);
    r.PosX = s.PosX;
    r.PosY = s.PosY;
    r.Width = s.Width;
    r.Height = s.Height;
    r.HostWord40 = s.HostWord40;
    r.Number = s.Number;
    r.Angle = s.Angle;
    r.Style = s.Style;
    r.LinkCount = s.LinkCount;
    std::memcpy(r.Links, s.Links, sizeof r.Links);
    std::memcpy(r.Points, s.Points, sizeof r.Points);
    for (size_t t = 0; t < TARVERS_TEXT_COUNT; ++t)
        CarryWide(r.Texts[t], TARVERS_TEXT_UNITS, s.Texts[t], TARVERS_TEXT_UNITS);
    CarryOldSideBlocks(r, s.SideTable);
    r.Aspect = s.Aspect;
    r.TextsMode = s.TextsMode;
    r.Selected = s.Selected;
}

void PlaceRecord(OpenSession& s, uint16_t i, AttachOptions&) {
    CarryV6(ReadStored<R>(s.file(), "a component record"), s.host.record(i));
}

void ReadTrailer(OpenSession& s) {
    ReadTrailerHead(s);
    ReadSheetGroup(s);
    ReadSheetKindGroup(s);
    TCircuitDoc& doc = s.host.doc();
    doc.TrailerInt1 = 0;
    doc.TrailerInt2 = 0;
}

constexpr CircuitFormat kFormat6{.name = "format 6",
                                 .recordSize = kStoredSize<R>,
                                 .docModeInHeader = true,
                                 .placeRecord = PlaceRecord,
                                 .afterRecords = nullptr,
                                 .readTrailer = ReadTrailer};

}  // namespace

void ReadVersion6(OpenSession& s) {
    OpenCircuit(s, kFormat6);
}

}  // namespace tarvers
