// Format 6: framed as format 7, with the 6584-byte V6CompoRec and a trailer that
// ends after SheetKind.
#include <cstring>

#include "format7/readers.h"
#include "format7/shared_steps.h"
#include "legacy/old_records.h"
#include "records/text.h"

namespace tarvers {

namespace {

using V6CompoRec = ScratchRecord<6584>;

// Up to the end of the texts both records have the same fields at the same offsets.
void CarryV6(const V6CompoRec& s, TCompoRec& r) {
    r.TypeId = s.Get<uint32_t, 0>();
    r.SubType = s.Get<uint16_t, 4>();
    // The record is raw bytes, so the units are copied into a real char16_t array before CarryWide
    // reads them as text.
    char16_t prefix[TARVERS_PREFIX_UNITS];
    std::memcpy(prefix, s.At(6, sizeof prefix), sizeof prefix);
    CarryWide(r.Prefix, TARVERS_PREFIX_UNITS, prefix, TARVERS_PREFIX_UNITS);
    r.PosX = s.Get<int32_t, 28>();
    r.PosY = s.Get<int32_t, 32>();
    r.Width = s.Get<uint16_t, 36>();
    r.Height = s.Get<uint16_t, 38>();
    r.HostWord40 = s.Get<uint16_t, 40>();
    r.Number = s.Get<uint16_t, 44>();
    r.Angle = s.Get<int16_t, 46>();
    r.Style = s.Get<uint16_t, 48>();
    r.LinkCount = s.Get<uint16_t, 50>();
    std::memcpy(r.Links, s.At(52, sizeof r.Links), sizeof r.Links);
    std::memcpy(r.Points, s.At(784, sizeof r.Points), sizeof r.Points);
    for (size_t t = 0; t < TARVERS_TEXT_COUNT; ++t) {
        char16_t stored[TARVERS_TEXT_UNITS];
        // Text t starts at 5666 + 32t, so text 3 is at 5762.
        std::memcpy(stored, s.At(5666 + 32 * t, 32), sizeof stored);
        CarryWide(r.Texts[t], TARVERS_TEXT_UNITS, stored, TARVERS_TEXT_UNITS);
    }
    // Only type and size come from the table; the Data pointers stay null until AttachSideBlocks
    // allocates the blocks.
    CarryOldSideBlocks(r, s.At(6308, kOldSideTableBytes));
    r.Aspect = s.Get<int16_t, 6548>();
    r.TextsMode = s.Get<uint8_t, 6550>();
    // Formats 3 to 5 do not take this field from the file. On a merge the numbering step sets it
    // back to 0.
    r.Selected = s.Get<uint8_t, 6551>();
}

// The options keep their defaults: the area data follow the record with the length AreaCompo
// reports, and PointCompo is not called because the points came from the file.
void PlaceRecord(OpenContext& ctx, uint16_t i, AttachOptions&) {
    V6CompoRec stored;
    ctx.file->ReadExact(stored.bytes, sizeof stored.bytes, "a component record");
    CarryV6(stored, ctx.host.record(i));
}

void ReadTrailer(OpenContext& ctx) {
    ReadTrailerHead(ctx);
    ReadSheetGroup(ctx);
    ReadSheetKindGroup(ctx);
    TCircuitDoc& doc = ctx.host.doc();
    // This trailer has no such values, so they are cleared rather than left over from the previous
    // document.
    doc.TrailerInt1 = 0;
    doc.TrailerInt2 = 0;
}

// There is no step after the records, since each record's area data stand directly behind it.
constexpr CircuitFormat kFormat6{"format 6", V6CompoRec::kSize, true, PlaceRecord, nullptr, ReadTrailer};

}  // namespace

void ReadVersion6(OpenContext& ctx) { OpenCircuit(ctx, kFormat6); }

}  // namespace tarvers
