#pragma once

#include "tarvers/host.h"

namespace tarvers {

enum class SaveScope { Whole, Selection };

// Saves the document in format 7 to its FileName.  The previous file is replaced
// only when the new one has been written whole.  Returns 0 when saved and 1
// when a module has no PointCompo; fails the call with Failure otherwise.
uint8_t SaveCircuit(TWindowHandle app, TCircuitDoc** doc, THostView** view, TModuleTable** table, SaveScope scope);

}  // namespace tarvers
