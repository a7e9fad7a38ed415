// The hand-over of a translated version-2 record to its module, and the value
// lists that the modules of the database kinds give back as texts.
#pragma once

#include <cstddef>

#include "formats/v2/v2_open.h"

namespace tarvers::v2 {

// Numbers record i in its module's slot and lets the module size its data
// block, check and rewrite the texts, and complete the record with its area
// block (MemDonDll, CtlValCompo, AreaCompo, MakeCompo).  The two curve-source
// types, which already carry their area block, end after the texts.
void HandOver(V2Open& v, size_t i);

// Asks the module of record i for the value list of its sub-type (GetValCompo)
// and stores the first field of each group of three, without its first two
// characters, into the next text.  Does nothing when the module or its
// GetValCompo is missing.
void ImportValueList(V2Open& v, size_t i);

}  // namespace tarvers::v2
