// The records that a host hands to the plug-in, with the variables that hold
// pointers to them: the exports take the addresses of these variables.
#pragma once

#include "tarvers/layout.h"

namespace tarvers::test {

struct HostRecords {
    HostRecords() = default;
    // The pointer variables point into the object itself.
    HostRecords(const HostRecords&) = delete;
    HostRecords& operator=(const HostRecords&) = delete;

    TCircuitDoc doc{};
    THostView view{};
    TGridInfo grid{};
    TModuleTable table{};
    THostInfo info{};
    TCircuitDoc* docRef = &doc;
    THostView* viewRef = &view;
    TGridInfo* gridRef = &grid;
    TModuleTable* tableRef = &table;
    THostInfo* infoRef = &info;
};

}  // namespace tarvers::test
