// The translation of a version-2 entry into a current record: its component
// type, sub-type and texts, by kind, from its part file and, for the kinds that
// name a part of a database, from the part databases.
#pragma once

#include <cstddef>

#include "formats/v2/v2_open.h"

namespace tarvers::v2 {

// Sets TypeId, SubType and Texts of the record of entry i.  Kind 3 may mark the
// entry as reversed and kind 9 rewrites its pin list; kinds 6 and 7 are curve
// sources (BuildCurveBlock).  A kind outside 1..13 changes nothing.
void TranslateEntry(V2Open& v, size_t i);

// Kinds 6 and 7: the curve block of the record of entry i, sampled from its part
// file and attached as area data; or, for kind 6 in mode 2, a reference
// component that names another record.
void BuildCurveBlock(V2Open& v, size_t i, int kind);

}  // namespace tarvers::v2
