// Format 4: one V4CompoRec per component with counted strings; the stored
// connection points are not used (PointCompo rebuilds them), and the area data
// stand together in an area section behind the last component.
#include <cstring>

#include "formats/old_frame.h"
#include "formats/old_records.h"
#include "formats/readers.h"
#include "io/stored_io.h"
#include "open/record_frame.h"

namespace tarvers {

namespace {

using R = layout::V4CompoRecWithoutPoints;

void PlaceRecord(OpenSession& s, uint16_t i, AttachOptions& options) {
    const auto stored = ReadStored<R>(s.file(), "a component record");
    TCompoRec& r = s.host.record(i);
    CarryV4Record(stored.Head, nullptr, stored.Tail, r);
    UseAreaSection(options);
}

constexpr CircuitFormat kFormat4{.name = "format 4",
                                 .recordSize = kStoredSize<R>,
                                 .docModeInHeader = false,
                                 .placeRecord = PlaceRecord,
                                 .afterRecords = ReadAreaSection,
                                 .readTrailer = ReadV4Trailer};

}  // namespace

void ReadVersion4(OpenSession& s) {
    OpenCircuit(s, kFormat4);
}

}  // namespace tarvers
