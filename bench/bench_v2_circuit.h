// The version-2 benchmark circuits, shared by the Linux benchmark and the Windows
// timing program: three circuits of 250 entries and 50 equations that differ
// only in what their entries are, so that the differences of their open times
// tell where the time goes: the frame, hand-over and links alone (kind 10, no
// part files), the part files with their translation (kinds 1 to 5 and 8 to 13),
// and the curves.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "builders.h"
#include "layout/v2.h"

namespace tarvers::bench {

inline constexpr uint32_t kV2Types[11] = {0x0AC1C8B3, 0x0AC1A5C4, 0x0AC18C30, 0x0AC1912F, 0x0AC1D241, 0x275395C9,
                                          0x2E808424, 0x275395C5, 0x0AC1D0A3, 0x0AC1B5F3, 0x0AC185F0};
inline constexpr size_t kEntries = 250;
inline constexpr size_t kEquations = 50;
// The part databases of the benchmark hosts: 40 parts of 25 numbers each.
inline constexpr int32_t kDatabaseParts = 40;
inline constexpr int32_t kDatabaseFields = 25;

// What the entries of a circuit are.
enum class Mix { Bare, PartsNoCurves, Full };

// A curve part: three formula segments of a damped sine, or a table.
inline build::Bytes CurvePartFile(int32_t mode, int32_t stepIndex) {
    v2::CurvePart part{};
    part.ValueCount = 30;
    for (size_t s = 0; s < 3; ++s) {
        double* c = part.Values + 10 * s;
        c[0] = 2 * 3.14159 * static_cast<double>(s + 1);
        c[1] = 0.1;
        c[2] = 1;
        c[3] = 0;
        c[4] = 1;
        c[5] = 1;
        c[6] = 5;
        c[7] = 0.5;
        c[8] = 0.2 * static_cast<double>(s) * 3;
        c[9] = 0.2 * static_cast<double>(s + 1) * 3;
        part.Codes[3 * s] = 4;      // sine
        part.Codes[3 * s + 1] = 0;  // numerator as it is
        part.Codes[3 * s + 2] = 1;  // denominator e^x
    }
    if (mode == v2::kModeTable)
        for (size_t v = 0; v < v2::kCurveValues; ++v) part.Values[v] = std::sin(static_cast<double>(v) / 20);
    part.Codes[TARVERS_CURVE_CODE_MODE] = mode;
    part.Codes[TARVERS_CURVE_CODE_STEP] = stepIndex;
    part.Codes[TARVERS_CURVE_CODE_SIGN] = 1;
    return build::BytesOf(part);
}

// The part file of an entry of `kind`: its record with values in every field.
inline build::Bytes PartFileOf(uint8_t kind, size_t i) {
    const auto f = static_cast<float>(1.5 + static_cast<double>(i) / 7);
    build::Bytes b;
    switch (kind) {
        case 1:
        case 2:
        case 3: {
            b.assign(48, 0);
            for (size_t off = 0; off + 4 <= 48; off += 4) std::memcpy(b.data() + off, &f, 4);
            int32_t n = static_cast<int32_t>(i);
            for (size_t off : {8, 12, 16, 20, 28}) std::memcpy(b.data() + off, &n, 4);
            if (kind == 3) b.resize(32);
            return b;
        }
        case 6:
            return CurvePartFile(i % 3 == 0 ? v2::kModeTable : v2::kModeFormula, static_cast<int32_t>(i % 18));
        case 7:
            return CurvePartFile(v2::kModeFormula, static_cast<int32_t>(i % 18));
        case 8:
        case 9: {
            double d[2] = {1.5 + static_cast<double>(i), 1e-6 * static_cast<double>(i)};
            b.assign(reinterpret_cast<uint8_t*>(d), reinterpret_cast<uint8_t*>(d) + sizeof d);
            return b;
        }
        default:
            return build::Bytes(4, 0);
    }
}

inline build::V2Circuit MakeV2Circuit(Mix mix) {
    static const uint8_t kFullKinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    static const uint8_t kNoCurveKinds[] = {1, 2, 3, 4, 5, 8, 8, 8, 9, 10, 11, 12, 13};
    build::V2Circuit c;
    for (size_t i = 0; i < kEntries; ++i) {
        build::V2Component comp;
        v2::V2CompoEntry& e = comp.entry;
        e.Kind = mix == Mix::Bare ? 10 : (mix == Mix::Full ? kFullKinds : kNoCurveKinds)[i % 13];
        e.Serial = static_cast<uint8_t>(i / 13 + 1);
        e.Letter = e.Kind == 10 ? v2::kNoPartFile : static_cast<uint8_t>("ABCDEFGHJKLNP"[i % 13]);  // 77 ("M"): no file
        e.Variant = static_cast<int32_t>(i % 7);
        e.EntryX = static_cast<int32_t>(40 * (i % 25));
        e.EntryY = static_cast<int32_t>(40 * (i / 25));
        e.EquationIndex = static_cast<int32_t>(i % kEquations + 1);
        // Two pins: back to the entry before and on to the one after.
        e.PinCount = 2;
        if (i > 0) e.Pins[0] = v2::V2Pin{c.components.back().entry.Kind, c.components.back().entry.Serial, 1, 0, 0};
        if (e.Letter != v2::kNoPartFile) comp.part = PartFileOf(e.Kind, i);
        c.components.push_back(comp);
        if (i > 0) {
            v2::V2CompoEntry& prev = c.components[i - 1].entry;
            prev.Pins[1] = v2::V2Pin{e.Kind, e.Serial, 0, 0, prev.Pins[1].Mark};
        }
    }
    for (size_t j = 0; j < kEquations; ++j) {
        build::V2Equation eq;
        eq.entry.Letter = mix == Mix::Bare ? v2::kNoPartFile : 'Q';
        eq.entry.Serial = static_cast<uint8_t>(j + 1);
        eq.entry.Negate = static_cast<uint8_t>(j % 2);
        eq.file = build::Bytes(64, 0x45);
        c.equations.push_back(eq);
    }
    return c;
}

}  // namespace tarvers::bench
