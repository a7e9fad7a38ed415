#pragma once

#include "open/session.h"

namespace tarvers {

// AncVersions: opens the document's file once, reads its version and hands the
// file to the reader of that version.  Fails the call with Failure.
void OpenByVersion(const OpenRequest& request);

}  // namespace tarvers
