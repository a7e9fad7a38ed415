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

// Up to the end of the texts both records have the same fields at the same
// offsets.  Each is decoded from the bytes where the reader holds them; the links
// and the points, most of the record, straight into their place.
void CarryV6(std::span<const uint8_t, kStoredSize<R>> b, TCompoRec& r) {
    r.TypeId = DecodeMember<&R::TypeId>(b);
    r.SubType = DecodeMember<&R::SubType>(b);
    char16_t prefix[TARVERS_PREFIX_UNITS];
    DecodeMemberInto<&R::Prefix>(b, prefix);
    CarryWide(r.Prefix, TARVERS_PREFIX_UNITS, prefix, TARVERS_PREFIX_UNITS);
    r.PosX = DecodeMember<&R::PosX>(b);
    r.PosY = DecodeMember<&R::PosY>(b);
    r.Width = DecodeMember<&R::Width>(b);
    r.Height = DecodeMember<&R::Height>(b);
    r.HostWord40 = DecodeMember<&R::HostWord40>(b);
    r.Number = DecodeMember<&R::Number>(b);
    r.Angle = DecodeMember<&R::Angle>(b);
    r.Style = DecodeMember<&R::Style>(b);
    r.LinkCount = DecodeMember<&R::LinkCount>(b);
    DecodeMemberInto<&R::Links>(b, r.Links);
    DecodeMemberInto<&R::Points>(b, r.Points);
    char16_t texts[TARVERS_TEXT_COUNT][TARVERS_TEXT_UNITS];
    DecodeMemberInto<&R::Texts>(b, texts);
    for (size_t t = 0; t < TARVERS_TEXT_COUNT; ++t)
        CarryWide(r.Texts[t], TARVERS_TEXT_UNITS, texts[t], TARVERS_TEXT_UNITS);
    layout::TOldSideBlock sideTable[TARVERS_SIDE_BLOCKS];
    DecodeMemberInto<&R::SideTable>(b, sideTable);
    CarryOldSideBlocks(r, sideTable);
    r.Aspect = DecodeMember<&R::Aspect>(b);
    r.TextsMode = DecodeMember<&R::TextsMode>(b);
    r.Selected = DecodeMember<&R::Selected>(b);
}

void PlaceRecord(OpenSession& s, uint16_t i, AttachOptions&) {
    CarryV6(TakeStored<R>(s.file(), "a component record"), s.host.record(i));
}

// The groups are read in file order, because each read starts where the one before it stopped.
void ReadTrailer(OpenSession& s) {
    ReadTrailerHead(s);
    ReadSheetGroup(s);
    ReadSheetKindGroup(s);
    TCircuitDoc& doc = s.host.doc();
    // The format 6 trailer stops at byte 68, just where these two begin, so they are zeroed lest
    // the document keep earlier values.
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
