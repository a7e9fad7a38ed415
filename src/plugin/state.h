// The plug-in's process-wide state: the application window of the latest call
// and the binding to the part-database library.
#pragma once

#include "tarvers/host.h"

namespace tarvers {

struct TBindState {
    TModuleHandle DbModule = nullptr;
    TWindowHandle HostWindow = nullptr;
    TLoadDBFn LoadDB = nullptr;
    TReadPCharDBFn ReadPCharDB = nullptr;
    TCloseDBFn CloseDB = nullptr;
    TReadNumDBFn ReadNumDB = nullptr;
};

extern TWindowHandle AppWindow;
extern TBindState BindState;

}  // namespace tarvers
