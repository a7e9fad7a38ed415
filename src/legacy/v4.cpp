// Format 4: one V4CompoRec per component with counted strings; the stored
// connection points are not used (PointCompo rebuilds them), and the area data
// stand together in an area section behind the last component.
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
    std::memset(r.Points, 0, sizeof r.Points);
    UseAreaSection(options);
}

constexpr CircuitFormat kFormat4{"format 4", V4CompoRec::kSize, false, PlaceRecord, ReadAreaSection, ReadV4Trailer};

}  // namespace

void ReadVersion4(OpenContext& ctx) { OpenCircuit(ctx, kFormat4); }

}  // namespace tarvers
