// The steps that the readers of formats 3 to 7 share: the frame of an open, the
// attach sequence run on every record, the merge finish and the trailer groups.
// A reader states only what differs for its format.
#pragma once

#include <cstdint>

#include "format7/open_context.h"

namespace tarvers {

// What a reader of formats 3 to 7 brings to the shared frame.
struct CircuitFormat {
    const char* name;       // "format 7", for failure reasons
    uint32_t recordSize;    // bytes of one stored component record
    bool docModeInHeader;   // formats 5 to 7 store DocMode; 3 and 4 open with DocMode 1
    // Reads the next stored record and puts it into Compos[i]; sets what the
    // attach sequence must do differently for this record.
    void (*placeRecord)(OpenContext& ctx, uint16_t i, AttachOptions& options);
    // Runs after the last record and its attach sequence (the area section of
    // formats 3 and 4); may be null.
    void (*afterRecords)(OpenContext& ctx);
    // Reads the trailer of a plain open into the document.
    void (*readTrailer)(OpenContext& ctx);
};

// Opens ctx's file and reads it as `format`: header, HM_RESERVE, records with
// their attach sequence, then the merge finish or the trailer.  Fails the call
// by throwing Failure; nothing is undone.
void OpenCircuit(OpenContext& ctx, const CircuitFormat& format);

// The attach sequence on record i, which is in place in Compos[i]; the file is
// positioned behind the record.
void AttachRecord(OpenContext& ctx, uint16_t i, const AttachOptions& options);

// After the last new record of a merge: shift to the merge position, keep on the
// sheet, renumber links.
void MergeFinish(OpenContext& ctx);

// A block from the host (HM_ALLOC); fails the call when the host gives none.
void* AllocFromHost(OpenContext& ctx, uint32_t bytes, const char* what);

// Trailer pieces of formats 6 and 7.  The head (TrackMode, DistanceMode,
// CreateDate, SaveDate, Title) is taken only when the file holds it whole; each
// group is read whole or set to its defaults.
void ReadTrailerHead(OpenContext& ctx);
void ReadSheetGroup(OpenContext& ctx);      // SheetWidth, SheetHeight: 3745 each
void ReadSheetKindGroup(OpenContext& ctx);  // SheetKind: 2

}  // namespace tarvers
