// Format 5: the framing of format 6 with the V4CompoRec of format 4; the area data
// behind a record are as long as its stored AreaSize, and the 43-byte trailer is
// the end of the file.
#include <cstring>

#include "formats/old_frame.h"
#include "formats/old_records.h"
#include "formats/readers.h"
#include "io/stored_io.h"
#include "open/record_frame.h"

namespace tarvers {

namespace {

using R = layout::V4CompoRec;

// The head and the tail are decoded from the bytes where the reader holds them,
// the points straight into the record.
void PlaceRecord(OpenSession& s, uint16_t i, AttachOptions& options) {
    const auto bytes = TakeStored<R>(s.file(), "a component record");
    const StoredPoints points = MemberBytes<&R::Points>(bytes);
    CarryV4Record(DecodeMember<&R::Head>(bytes), &points, DecodeMember<&R::Tail>(bytes), s.host.record(i));
    options.storedAreaLength = DecodeMember<&R::StoredAreaSize>(bytes);
}

constexpr CircuitFormat kFormat5{.name = "format 5",
                                 .recordSize = kStoredSize<R>,
                                 .docModeInHeader = true,
                                 .placeRecord = PlaceRecord,
                                 .afterRecords = CheckTrailerPlace,
                                 .readTrailer = ReadTrailerAtEnd};

}  // namespace

void ReadVersion5(OpenSession& s) {
    OpenCircuit(s, kFormat5);
}

}  // namespace tarvers
