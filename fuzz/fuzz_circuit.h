// The component types that the fuzz host serves, shared by the fuzz target and the
// seed-corpus maker so that the seeds reach past the module lookup and carry area
// data of the lengths that the modules report.
#pragma once

#include <cstdint>

namespace tarvers::fuzz {

// Plain component: module data, area data filled by OpenCompo, shared slot 81.
inline constexpr uint32_t kTypePlain = 0x00010001;
inline constexpr int32_t kPlainModData = 24;
inline constexpr int32_t kPlainArea = 40;

// The two curve types of the old area sections; their area data are read from the
// file (no OpenCompo for the first) and are large enough for the value at 2968.
inline constexpr uint32_t kTypeCurveA = 0x275395C5;
inline constexpr uint32_t kTypeCurveB = 0x275395C9;
inline constexpr int32_t kCurveArea = 3000;

// The text component of format 3, numbered in a slot of its own (slot 1), no area:
// ChangeCompo runs.
inline constexpr uint32_t kTypeText = 0x0AC1C8B3;

// A switch numbered in slot 80, whose AreaCompo reports -1: ChangeCompo runs.
inline constexpr uint32_t kTypeSwitch = 0x00020002;
inline constexpr uint16_t kSwitchSlot = 79;
inline constexpr int32_t kSwitchModData = 8;

// A module that exports InitFlag only: formats 3 and 4 fail on its missing PointCompo.
inline constexpr uint32_t kTypeBare = 0x00030003;

// In the module table behind the first entry without a handle: unknown to the
// attach sequence, known to the merge finish.
inline constexpr uint32_t kTypeUnloaded = 0x00040004;

// A side-block owner that no module entry carries: its blocks are dropped.
inline constexpr uint32_t kTypeNobody = 0x7E7E7E7E;

}  // namespace tarvers::fuzz
