// Format 7: each component record is stored as its in-memory image, followed by
// its area data and side-block data; a 76-byte trailer closes the file.
#include "format7/readers.h"
#include "format7/shared_steps.h"
#include "records/bytes.h"

namespace tarvers {

namespace {

// The record is read straight into its place; a file too short for it fails
// before anything is written there.
void PlaceRecord(OpenContext& ctx, uint16_t i, AttachOptions&) {
    ctx.file->ReadExact(&ctx.host.record(i), sizeof(TCompoRec), "a component record");
}

void ReadTrailer(OpenContext& ctx) {
    ReadTrailerHead(ctx);
    ReadSheetGroup(ctx);
    ReadSheetKindGroup(ctx);
    uint8_t ints[8];
    TCircuitDoc& doc = ctx.host.doc();
    if (ctx.file->TryReadWhole(ints, sizeof ints)) {
        doc.TrailerInt1 = LoadLE<int32_t>(ints, 0);
        doc.TrailerInt2 = LoadLE<int32_t>(ints, 4);
    } else {
        doc.TrailerInt1 = 0;
        doc.TrailerInt2 = 0;
    }
}

constexpr CircuitFormat kFormat7{"format 7", sizeof(TCompoRec), true, PlaceRecord, nullptr, ReadTrailer};

}  // namespace

void ReadVersion7(OpenContext& ctx) { OpenCircuit(ctx, kFormat7); }

}  // namespace tarvers
