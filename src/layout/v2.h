// The stored structures of a version-2 circuit file: the header, the table of
// 250 component entries, the table of 500 equation entries, and the part file of
// a curve source.  All are little-endian and laid out with natural alignment, so
// each is a plain struct whose every offset is checked here; the reader copies
// the file's bytes into them, the test builders write them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "tarvers/layout.h"

namespace tarvers::v2 {

inline constexpr size_t kCompoEntries = 250;
inline constexpr size_t kEquationEntries = 500;
inline constexpr size_t kMaxPins = 8;
// A Letter of 77 ("M"): the entry has no embedded part file.
inline constexpr uint8_t kNoPartFile = 77;
// The pin-0 Mark of a reversed component.
inline constexpr int16_t kReversedMark = 9998;

// One pin of a component entry: what it connects to.
struct V2Pin {
    uint8_t PeerKind;    // +0: Kind of the connected component, 0 = not connected
    uint8_t PeerSerial;  // +1: its Serial
    uint8_t PeerPin;     // +2: the pin number on it
    uint8_t Unused3;
    int16_t Mark;  // +4: pin 0 only: kReversedMark on a reversed component
};

struct V2CompoEntry {
    uint8_t Kind;    // +0: component kind 1..13
    uint8_t Letter;  // +1: first character of the part file name; kNoPartFile = none
    uint8_t Unused2[2];
    int32_t Variant;       // +4: sub-type, database index or negate flag, by kind
    int32_t EntryX;        // +8
    int32_t EntryY;        // +12
    uint8_t Serial;        // +16: number in the part file name; (Kind, Serial) names the component
    uint8_t PinCount;      // +17: at most 8
    V2Pin Pins[kMaxPins];  // +18
    uint8_t Unused66[2];
    int32_t EquationIndex;     // +68: kind 6: 1-based index into the equation table
    uint8_t PinOff[kMaxPins];  // +72: nonzero: the pin gets no link slot
};

struct V2EquationEntry {
    uint8_t Unused0;
    uint8_t Letter;  // +1: kNoPartFile = no embedded file
    uint8_t Unused2[12];
    uint8_t Negate;  // +14: nonzero = negate (curve sources)
    uint8_t Unused15;
    uint8_t Serial;  // +16
    uint8_t Unused17[47];
};

// The fixed head of the file: version, the component table, the equation table.
// The embedded files follow at kEmbeddedFilesOffset.
inline constexpr size_t kVersionOffset = 0;
inline constexpr size_t kCompoCountOffset = 4;
inline constexpr size_t kCompoTableOffset = 6;
inline constexpr size_t kEquationCountOffset = kCompoTableOffset + kCompoEntries * 80;        // 20006
inline constexpr size_t kEquationTableOffset = kEquationCountOffset + 2;                      // 20008
inline constexpr size_t kEmbeddedFilesOffset = kEquationTableOffset + kEquationEntries * 64;  // 52008

// Behind the embedded files: the document's dates (a fresh open takes them), then
// a trailer of 96 bytes that no reader takes.
struct V2Dates {
    static constexpr size_t kSize = 16;
    using CreateDate = ByteField<0, 8>;
    using SaveDate = Field<double, 8>;
};
inline constexpr size_t kUnusedTrailerBytes = 96;

// The part file of a curve source (kinds 6 and 7).
inline constexpr size_t kCurveValues = 270;
struct CurvePart {
    int32_t ValueCount;                  // +0: Values used by the formula, 10 per segment
    int32_t Aux;                         // +4: copied into the curve block
    double Values[kCurveValues];         // +8: formula coefficients or table values
    int32_t Codes[TARVERS_CURVE_CODES];  // +2168: function codes; Sign, StepIndex, Mode
    uint8_t Unused2724[4];
};

// Curve modes (Codes[TARVERS_CURVE_CODE_MODE]).
inline constexpr int32_t kModeFormula = 0;
inline constexpr int32_t kModeTable = 1;
inline constexpr int32_t kModeReference = 2;  // kind 6 only: a reference component, no curve

// The part-file records of the other kinds: what each kind reads from the start
// of its part file.  Their fields have no names of their own; they are named by
// type and offset, as the translation tables use them.
struct Kind1Part {
    static constexpr size_t kSize = 48;
    using Real0 = Field<float, 0>;
    using Real4 = Field<float, 4>;
    using Int8 = Field<int32_t, 8>;
    using Int12 = Field<int32_t, 12>;
    using Int20 = Field<int32_t, 20>;
    using Real24 = Field<float, 24>;
    using Real28 = Field<float, 28>;
    using Real32 = Field<float, 32>;
    using Real36 = Field<float, 36>;
    using Byte40 = Field<uint8_t, 40>;
};
struct Kind2Part {
    static constexpr size_t kSize = 48;
    using Real0 = Field<float, 0>;
    using Int8 = Field<int32_t, 8>;
    using Int12 = Field<int32_t, 12>;
    using Int16 = Field<int32_t, 16>;
    using Int20 = Field<int32_t, 20>;
    using Real24 = Field<float, 24>;
    using Int28 = Field<int32_t, 28>;
    using Real32 = Field<float, 32>;
    using Real36 = Field<float, 36>;
    using Real40 = Field<float, 40>;
    using Real44 = Field<float, 44>;
};
struct Kind3Part {
    static constexpr size_t kSize = 32;
    using Real0 = Field<float, 0>;
    using Int12 = Field<int32_t, 12>;
    using Int20 = Field<int32_t, 20>;
    using Byte29 = Field<uint8_t, 29>;
};
struct Kind8Part {
    static constexpr size_t kSize = 16;
    using Real0 = Field<double, 0>;
    using Real8 = Field<double, 8>;
};
struct Kind9Part {
    static constexpr size_t kSize = 8;
    using Real0 = Field<double, 0>;
};
// Kinds 4, 5, 11, 12 and 13 read the first 4 bytes and use nothing of them.
struct UnusedPart {
    static constexpr size_t kSize = 4;
};
struct CurvePartLayout {
    static constexpr size_t kSize = sizeof(CurvePart);
};

#define TARVERS_V2_AT(type, field, off) static_assert(offsetof(type, field) == (off), #type "." #field " offset")
TARVERS_V2_AT(V2Pin, PeerKind, 0);
TARVERS_V2_AT(V2Pin, PeerSerial, 1);
TARVERS_V2_AT(V2Pin, PeerPin, 2);
TARVERS_V2_AT(V2Pin, Mark, 4);
static_assert(sizeof(V2Pin) == 6, "V2Pin size");

TARVERS_V2_AT(V2CompoEntry, Kind, 0);
TARVERS_V2_AT(V2CompoEntry, Letter, 1);
TARVERS_V2_AT(V2CompoEntry, Variant, 4);
TARVERS_V2_AT(V2CompoEntry, EntryX, 8);
TARVERS_V2_AT(V2CompoEntry, EntryY, 12);
TARVERS_V2_AT(V2CompoEntry, Serial, 16);
TARVERS_V2_AT(V2CompoEntry, PinCount, 17);
TARVERS_V2_AT(V2CompoEntry, Pins, 18);
TARVERS_V2_AT(V2CompoEntry, Pins[0].Mark, 22);
TARVERS_V2_AT(V2CompoEntry, EquationIndex, 68);
TARVERS_V2_AT(V2CompoEntry, PinOff, 72);
static_assert(sizeof(V2CompoEntry) == 80, "V2CompoEntry size");

TARVERS_V2_AT(V2EquationEntry, Letter, 1);
TARVERS_V2_AT(V2EquationEntry, Negate, 14);
TARVERS_V2_AT(V2EquationEntry, Serial, 16);
static_assert(sizeof(V2EquationEntry) == 64, "V2EquationEntry size");

TARVERS_V2_AT(CurvePart, ValueCount, 0);
TARVERS_V2_AT(CurvePart, Aux, 4);
TARVERS_V2_AT(CurvePart, Values, 8);
TARVERS_V2_AT(CurvePart, Codes, 2168);
TARVERS_V2_AT(CurvePart, Codes[TARVERS_CURVE_CODE_SIGN], 2168 + 4 * 133);
TARVERS_V2_AT(CurvePart, Codes[TARVERS_CURVE_CODE_STEP], 2168 + 4 * 136);
TARVERS_V2_AT(CurvePart, Codes[TARVERS_CURVE_CODE_MODE], 2168 + 4 * 138);
TARVERS_V2_AT(CurvePart, Unused2724, 2724);
static_assert(sizeof(CurvePart) == 2728, "CurvePart size");
#undef TARVERS_V2_AT

static_assert(kEquationCountOffset == 20006 && kEmbeddedFilesOffset == 52008, "version-2 head");

}  // namespace tarvers::v2
