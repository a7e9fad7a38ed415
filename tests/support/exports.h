// The plug-in's five exports, as a host that links the library sees them
// (tarvers/exports.h); the checks below keep those declarations in step with the
// function types of tarvers/host.h.
#pragma once

#include <type_traits>

#include "tarvers/exports.h"

static_assert(std::is_same_v<decltype(&Identity), TIdentityFn>);
static_assert(std::is_same_v<decltype(&Tarvel), TTarvelFn>);
static_assert(std::is_same_v<decltype(&AncVersions), TAncVersionsFn>);
static_assert(std::is_same_v<decltype(&EnregistrerAct), TSaveFn>);
static_assert(std::is_same_v<decltype(&EnregistrerSelAct), TSaveFn>);
