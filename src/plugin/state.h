// The plug-in's process-wide state: the application window of the latest call
// and the binding to the part-database library.
#pragma once

#include "host/bind_state.h"
#include "tarvers/host.h"

namespace tarvers {

extern TWindowHandle AppWindow;
extern TBindState BindState;

}  // namespace tarvers
