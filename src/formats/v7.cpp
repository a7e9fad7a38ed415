// Format 7: each component record is stored as its in-memory image, followed by
// its area data and side-block data; a 76-byte trailer closes the file.
#include "formats/readers.h"
#include "open/record_frame.h"
#include "open/trailer.h"

namespace tarvers {

namespace {

// The record is read straight into its place; a file too short for it fails
// before anything is written there.
void PlaceRecord(OpenSession& s, uint16_t i, AttachOptions&) {
    s.file().ReadExact(&s.host.record(i), sizeof(TCompoRec), "a component record");
}

void ReadTrailer(OpenSession& s) {
    ReadTrailerHead(s);
    ReadSheetGroup(s);
    ReadSheetKindGroup(s);
    ReadTrailerIntsGroup(s);
}

constexpr CircuitFormat kFormat7{"format 7", sizeof(TCompoRec), true, PlaceRecord, nullptr, ReadTrailer};

}  // namespace

void ReadVersion7(OpenSession& s) {
    OpenCircuit(s, kFormat7);
}

}  // namespace tarvers
