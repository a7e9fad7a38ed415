// Format 7: each component record is stored as its in-memory image, followed by
// its area data and side-block data; a 76-byte trailer closes the file.
#include "formats/readers.h"
#include "io/stored_io.h"
#include "layout/circuit.h"
#include "open/record_frame.h"
#include "open/trailer.h"

namespace tarvers {

namespace {

// The record is read straight into its place; a file too short for it fails
// before anything is written there.
void PlaceRecord(OpenSession& s, uint16_t i, AttachOptions&) {
    ReadStoredInto(s.file(), s.host.record(i), "a component record");
}

void ReadTrailer(OpenSession& s) {
    ReadTrailerHead(s);
    ReadSheetGroup(s);
    ReadSheetKindGroup(s);
    ReadTrailerIntsGroup(s);
}

constexpr CircuitFormat kFormat7{.name = "format 7",
                                 .recordSize = kStoredSize<TCompoRec>,
                                 .docModeInHeader = true,
                                 .placeRecord = PlaceRecord,
                                 .afterRecords = nullptr,
                                 .readTrailer = ReadTrailer};

}  // namespace

void ReadVersion7(OpenSession& s) {
    OpenCircuit(s, kFormat7);
}

}  // namespace tarvers
