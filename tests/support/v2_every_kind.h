// The version-2 circuit of every kind, built once for all who need one: the
// sample circuit of samples/, the fuzz seed, the version-2 fixture of the format
// check and the Windows suite's open of every kind.  Also the pieces a version-2
// circuit is built from, for the other circuits of those programs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "builders.h"

namespace tarvers::build {

// One component of every kind 1 to 13, in sixteen entries:
//
//   1 V1   kind 9, 12 V, its second pin to the ground
//   2 R1   kind 2, sub-type 0, 4700
//   3 R2   kind 2, sub-type 4 (the record keeps 3)
//   4 C1   kind 3, sub-type 1, reversed by its part record
//   5 D1   kind 4, part number 2 of DBDiode.xml, reversed by its mark
//   6 Q1   kind 5, part number 2 of DBTrans.xml
//   7 J1   kind 11, part number 2 of DBTec.xml
//   8 N1   kind 12, part number 3 of DBMos.xml
//   9 A1   kind 13
//  10 S1   kind 8, 2 and 0.05
//  11 F1   kind 6, a formula curve (its equation entry 1 does not negate)
//  12 T2   kind 6, a table curve, negated by equation entry 2
//  13 K3   kind 6 in mode 2: 0.5 times what entry 2 (R1) carries
//  14 W1   kind 7, a formula curve whose step index keeps the step before
//  15 M1   kind 10, the ground, without a part file
//  16 L1   kind 1, sub-type 0
//
// and the wires between them; equation 1 has an embedded file, equation 2 none.
// Positions are on the grid of 8, inside the default sheet.
V2Circuit EveryKindV2();

// ---- pieces ----------------------------------------------------------------------

// An entry of `kind` at (x, y), its part file embedded unless `letter` is 77.
V2Component V2Part(uint8_t kind, uint8_t letter, uint8_t serial, int32_t x, int32_t y, Bytes part = {});
// Pin pa of a and pin pb of b name each other.
void WireV2(V2Component& a, uint8_t pa, V2Component& b, uint8_t pb);
// A DC source of `volts` (kind 9).
V2Component BatteryV2(uint8_t serial, int32_t x, int32_t y, double volts);
// A kind-2 component of sub-type 0, whose value is +0.
V2Component ResistorV2(uint8_t serial, int32_t x, int32_t y, float ohms);
// A part of a database (kinds 4, 5, 11, 12) or a kind-13 component: the entry's
// Variant is the part's number minus one; the part file is not used.
V2Component DatabasePartV2(uint8_t kind, uint8_t letter, uint8_t serial, int32_t x, int32_t y, int32_t number);
// A curve part file of `mode` with its step index, all values 0.
std::unique_ptr<v2::CurvePart> CurvePartV2(int32_t mode, int32_t stepIndex);
// Segment s of a formula: y = c6 f1(f2((c0 t + c1)^c2) / f3((c3 t + c4)^c5)) + c7
// from t = c8 to c9.
void SegmentV2(v2::CurvePart& part, int s, std::array<int32_t, 3> codes, std::array<double, 10> c);

}  // namespace tarvers::build
