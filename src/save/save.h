#pragma once

#include "tarvers/host.h"

namespace tarvers {

enum class SaveScope { Whole, Selection };

// Saves the document in format 7 to its FileName.  The previous file is replaced
// only when the new one has been written whole.  Returns 0 when saved; otherwise
// fails the call with a Failure that names the target and says why (a module
// without PointCompo, a setting that is not an integer, a target that is a
// folder...), which the export answers with 1.
uint8_t SaveCircuit(TWindowHandle app, TCircuitDoc** doc, THostView** view, TModuleTable** table, SaveScope scope);

}  // namespace tarvers
