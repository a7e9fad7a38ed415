// The readers of the circuit formats, one per version, dispatched by AncVersions.
// Each reads the session's file, which the dispatch has opened and read the
// version of, into the host's document, or fails the call with Failure.
#pragma once

#include "open/session.h"

namespace tarvers {

void ReadVersion7(OpenSession& s);
void ReadVersion6(OpenSession& s);
void ReadVersion5(OpenSession& s);
void ReadVersion4(OpenSession& s);
void ReadVersion3(OpenSession& s);
void ReadVersion2(OpenSession& s);

}  // namespace tarvers
