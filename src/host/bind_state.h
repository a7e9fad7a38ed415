// The binding to the host's part-database library, as Tarvel finds it: the
// library's handle, the host window it reports to, and its four entry points
// (null until found).  The plug-in keeps one, process-wide; an open reaches it
// through its request, and only the version-2 reader looks parts up with it.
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

}  // namespace tarvers
