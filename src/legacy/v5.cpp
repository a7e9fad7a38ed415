// Format 5: the framing of format 6 with the V4CompoRec of format 4; the area data
// behind a record are as long as its stored AreaSize, and the 43-byte trailer is
// the end of the file.
#include <cstring>

#include "format7/readers.h"
#include "format7/shared_steps.h"
#include "legacy/old_frame.h"
#include "legacy/old_records.h"

namespace tarvers {

namespace {

void PlaceRecord(OpenContext& ctx, uint16_t i, AttachOptions& options) {
    V4CompoRec s;
    ctx.file->ReadExact(s.bytes, sizeof s.bytes, "a component record");
    TCompoRec& r = ctx.host.record(i);
    CarryV4Record(s, r);
    std::memcpy(r.Points, s.At(772, sizeof r.Points), sizeof r.Points);
    options.storedAreaLength = s.Get<uint16_t, 6242>();
}

constexpr CircuitFormat kFormat5{"format 5", V4CompoRec::kSize, true, PlaceRecord, nullptr, ReadTrailerAtEnd};

}  // namespace

void ReadVersion5(OpenContext& ctx) { OpenCircuit(ctx, kFormat5); }

}  // namespace tarvers
