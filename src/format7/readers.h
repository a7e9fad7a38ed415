// The readers of the circuit formats, one per version, dispatched by AncVersions.
// Each reads ctx's file into the host's document or fails the call with Failure.
#pragma once

#include "format7/open_context.h"

namespace tarvers {

void ReadVersion7(OpenContext& ctx);
void ReadVersion6(OpenContext& ctx);
void ReadVersion5(OpenContext& ctx);
void ReadVersion4(OpenContext& ctx);
void ReadVersion3(OpenContext& ctx);

}  // namespace tarvers
