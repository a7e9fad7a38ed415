// Format 6: framed as format 7, with the 6584-byte V6CompoRec and a trailer that
// ends after SheetKind.
#include <cstring>

#include "formats/old_records.h"
#include "formats/readers.h"
#include "host/text.h"
#include "open/record_frame.h"
#include "open/trailer.h"

namespace tarvers {

namespace {

using R = layout::V6CompoRec;

// Up to the end of the texts both records have the same fields at the same offsets.
void CarryV6(const Stored<R>& s, TCompoRec& r) {
    r.TypeId = s.Get<R::TypeId>();
    r.SubType = s.Get<R::SubType>();
    // Goes through a local array because the stored record is raw bytes; a prefix that fills the
    // field without a NUL loses its last unit in CarryWide.
    char16_t prefix[TARVERS_PREFIX_UNITS];
    std::memcpy(prefix, s.At<R::Prefix>(), sizeof prefix);
    CarryWide(r.Prefix, TARVERS_PREFIX_UNITS, prefix, TARVERS_PREFIX_UNITS);
    r.PosX = s.Get<R::PosX>();
    r.PosY = s.Get<R::PosY>();
    r.Width = s.Get<R::Width>();
    r.Height = s.Get<R::Height>();
    r.HostWord40 = s.Get<R::HostWord40>();
    r.Number = s.Get<R::Number>();
    r.Angle = s.Get<R::Angle>();
    r.Style = s.Get<R::Style>();
    r.LinkCount = s.Get<R::LinkCount>();
    // A block copy is enough because the stored links have the layout of TCompoLink; the entries
    // beyond LinkCount come along too.
    std::memcpy(r.Links, s.At<R::Links>(), sizeof r.Links);
    std::memcpy(r.Points, s.At<R::Points>(), sizeof r.Points);
    for (size_t t = 0; t < TARVERS_TEXT_COUNT; ++t) {
        char16_t stored[TARVERS_TEXT_UNITS];
        std::memcpy(stored, s.At<R::Texts>(t), sizeof stored);
        CarryWide(r.Texts[t], TARVERS_TEXT_UNITS, stored, TARVERS_TEXT_UNITS);
    }
    // Here the layouts part: the old table has 12-byte entries with only a type and a size to
    // take, so it must be converted, not copied.
    CarryOldSideBlocks(r, s.At<R::SideTable>());
    r.Aspect = s.Get<R::Aspect>();
    r.TextsMode = s.Get<R::TextsMode>();
    r.Selected = s.Get<R::Selected>();
}

void PlaceRecord(OpenSession& s, uint16_t i, AttachOptions&) {
    Stored<R> stored;
    s.file().ReadExact(stored.bytes, sizeof stored.bytes, "a component record");
    CarryV6(stored, s.host.record(i));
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

constexpr CircuitFormat kFormat6{"format 6", R::kSize, true, PlaceRecord, nullptr, ReadTrailer};

}  // namespace

void ReadVersion6(OpenSession& s) {
    OpenCircuit(s, kFormat6);
}

}  // namespace tarvers
