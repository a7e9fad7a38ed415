#pragma once

#include "open/session.h"

namespace tarvers {

// After the last new record of a merge of formats 3 to 7: the merge offsets,
// the shift of every new record to the merge position, keeping it on the sheet,
// and the renumbering of its links by the saved slot maxima.
void MergeFinish(const OpenSession& s);

}  // namespace tarvers
