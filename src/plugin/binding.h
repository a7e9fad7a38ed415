#pragma once

#include "tarvers/host.h"

namespace tarvers {

// Binds the plug-in to the host and to the part-database library found in the
// module array.  Returns the report of the first missing entry point, which the
// caller shows to the host window, or null when all four were found.
const char16_t* Bind(TWindowHandle app, TWindowHandle hostWindow, TModuleEntry** moduleArray);

// Shows a text through the host: HM_ALLOC, HM_SHOWTEXT, HM_FREE.  Skipped when
// the host gives no block.
void ReportToHost(TWindowHandle hostWindow, const char16_t* text);

}  // namespace tarvers
