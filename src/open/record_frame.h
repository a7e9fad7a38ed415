// The frame of an open that formats 3 to 7 share: fixed-size stored records,
// each placed into Compos and run through the attach sequence, then the merge
// finish or the trailer.  A reader states only what differs for its format.
#pragma once

#include <cstdint>

#include "open/attach.h"
#include "open/session.h"

namespace tarvers {

struct CircuitFormat {
    const char* name;      // "format 7", for failure reasons
    uint32_t recordSize;   // bytes of one stored component record
    bool docModeInHeader;  // formats 5 to 7 store DocMode; 3 and 4 open with DocMode 1
    // Reads the next stored record and puts it into Compos[i]; sets what the
    // attach sequence must do differently for this record.
    void (*placeRecord)(OpenSession& s, uint16_t i, AttachOptions& options);
    // Runs after the last record and its attach sequence (the area section of
    // formats 3 and 4); may be null.
    void (*afterRecords)(OpenSession& s);
    // Reads the trailer of a plain open into the document.
    void (*readTrailer)(OpenSession& s);
};

// Reads the session's file, positioned behind the version, as `format`: header,
// HM_RESERVE, records with their attach sequence, then the merge finish or the
// trailer.  Fails the call by throwing Failure; nothing is undone.
void OpenCircuit(OpenSession& s, const CircuitFormat& format);

}  // namespace tarvers
