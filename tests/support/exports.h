// The plug-in's five exports, as a host sees them.  The core library defines
// them with C linkage; the checks below keep these declarations in step with the
// signatures of tarvers/host.h.
#pragma once

#include <type_traits>

#include "tarvers/host.h"

extern "C" {
void Identity(uint8_t* kind, int32_t kindCap, uint8_t* author, int32_t authorCap, uint8_t* version, int32_t versionCap,
              uint8_t* web, int32_t webCap, uint8_t* name, int32_t nameCap);
void Tarvel(TWindowHandle app, TWindowHandle hostWindow, uint16_t unused, TModuleEntry** moduleArray);
uint8_t AncVersions(TWindowHandle app, TCircuitDoc** doc, THostView** view, TGridInfo** grid, TModuleTable** table,
                    THostInfo** info, uint8_t merge);
uint8_t EnregistrerAct(TWindowHandle app, TCircuitDoc** doc, THostView** view, void* unused, TModuleTable** table);
uint8_t EnregistrerSelAct(TWindowHandle app, TCircuitDoc** doc, THostView** view, void* unused, TModuleTable** table);
}

static_assert(std::is_same_v<decltype(&Identity), TIdentityFn>);
static_assert(std::is_same_v<decltype(&Tarvel), TTarvelFn>);
static_assert(std::is_same_v<decltype(&AncVersions), TAncVersionsFn>);
static_assert(std::is_same_v<decltype(&EnregistrerAct), TSaveFn>);
static_assert(std::is_same_v<decltype(&EnregistrerSelAct), TSaveFn>);
