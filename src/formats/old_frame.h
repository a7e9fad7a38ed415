// The pieces that the readers of formats 3 to 5 share besides the record: the
// 43-byte trailer at the end of the file, and the area section of formats 3 and 4.
#pragma once

#include "open/attach.h"
#include "open/session.h"

namespace tarvers {

// The trailer is the file's last 43 bytes.  Fails, plain open or merge, when
// they would overlap what the reader has read (the records with their area and
// side data, the area section): the file was cut short, and its last bytes are
// data.  Bytes to spare between the data and the trailer are no overlap.
void CheckTrailerPlace(OpenSession& s);

// Reads the trailer from the last 43 bytes of the file; SheetKind becomes 2 and
// TrailerInt1 and TrailerInt2 0.
void ReadTrailerAtEnd(OpenSession& s);

// The area section of formats 3 and 4: the area data of every component, each
// block behind a 152-byte V4AreaHeader that names its component; then the check
// of the trailer's place behind it.
void ReadAreaSection(OpenSession& s);

// The trailer of formats 3 and 4, which also clears TrackMode and DistanceMode.
void ReadV4Trailer(OpenSession& s);

// The record options of formats 3 and 4: PointCompo is called, the area data come
// from the area section.
void UseAreaSection(AttachOptions& options);

}  // namespace tarvers
