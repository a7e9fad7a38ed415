// The trailer of formats 6 and 7, read on a plain open.  The head (TrackMode,
// DistanceMode, CreateDate, SaveDate, Title) is taken only when the file holds it
// whole; each group behind it is read whole or set to its defaults.
#pragma once

#include "open/session.h"

namespace tarvers {

void ReadTrailerHead(const OpenSession& s);
void ReadSheetGroup(const OpenSession& s);        // SheetWidth, SheetHeight: 3745 each
void ReadSheetKindGroup(const OpenSession& s);    // SheetKind: 2
void ReadTrailerIntsGroup(const OpenSession& s);  // TrailerInt1, TrailerInt2: 0 each

}  // namespace tarvers
