// The stored structures of a version-2 circuit file: the tables behind the
// version (250 component entries, 500 equation entries), the dates behind the
// embedded files, and the part records that each kind of component reads from the
// start of its part file.  Each is a plain struct with its description
// (base/stored.h), which the reader and the test builders share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/stored.h"
#include "layout/records.h"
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
    uint8_t PeerKind;    // Kind of the connected component, 0 = not connected
    uint8_t PeerSerial;  // its Serial
    uint8_t PeerPin;     // the pin number on it
    uint8_t Unused3;
    int16_t Mark;  // pin 0 only: kReversedMark on a reversed component
};
constexpr auto StoredLayoutOf(V2Pin*) {
    return TARVERS_STORED(V2Pin, 6, TARVERS_STORED_AT(V2Pin, PeerKind, 0), TARVERS_STORED_AT(V2Pin, PeerSerial, 1),
                          TARVERS_STORED_AT(V2Pin, PeerPin, 2), TARVERS_STORED_AT(V2Pin, Unused3, 3),
                          TARVERS_STORED_AT(V2Pin, Mark, 4));
}

struct V2CompoEntry {
    uint8_t Kind;    // component kind 1..13
    uint8_t Letter;  // first character of the part file name; kNoPartFile = none
    uint8_t Unused2[2];
    int32_t Variant;  // sub-type, database index or negate flag, by kind
    int32_t EntryX;
    int32_t EntryY;
    uint8_t Serial;    // number in the part file name; (Kind, Serial) names the component
    uint8_t PinCount;  // at most 8
    V2Pin Pins[kMaxPins];
    uint8_t Unused66[2];
    int32_t EquationIndex;     // kind 6: 1-based index into the equation table
    uint8_t PinOff[kMaxPins];  // nonzero: the pin gets no link slot
};
constexpr auto StoredLayoutOf(V2CompoEntry*) {
    using E = V2CompoEntry;
    return TARVERS_STORED(
        E, 80, TARVERS_STORED_AT(E, Kind, 0), TARVERS_STORED_AT(E, Letter, 1), TARVERS_STORED_AT(E, Unused2, 2),
        TARVERS_STORED_AT(E, Variant, 4), TARVERS_STORED_AT(E, EntryX, 8), TARVERS_STORED_AT(E, EntryY, 12),
        TARVERS_STORED_AT(E, Serial, 16), TARVERS_STORED_AT(E, PinCount, 17), TARVERS_STORED_AT(E, Pins, 18),
        TARVERS_STORED_AT(E, Unused66, 66), TARVERS_STORED_AT(E, EquationIndex, 68), TARVERS_STORED_AT(E, PinOff, 72));
}

struct V2EquationEntry {
    uint8_t Unused0;
    uint8_t Letter;  // kNoPartFile = no embedded file
    uint8_t Unused2[12];
    uint8_t Negate;  // nonzero = negate (curve sources)
    uint8_t Unused15;
    uint8_t Serial;
    uint8_t Unused17[47];
};
constexpr auto StoredLayoutOf(V2EquationEntry*) {
    using E = V2EquationEntry;
    return TARVERS_STORED(E, 64, TARVERS_STORED_AT(E, Unused0, 0), TARVERS_STORED_AT(E, Letter, 1),
                          TARVERS_STORED_AT(E, Unused2, 2), TARVERS_STORED_AT(E, Negate, 14),
                          TARVERS_STORED_AT(E, Unused15, 15), TARVERS_STORED_AT(E, Serial, 16),
                          TARVERS_STORED_AT(E, Unused17, 17));
}

// Behind the format version: the number of used component entries N, the table
// of 250 entries (1..N used), the number of used equation entries M and the table
// of 500 (1..M used).  The embedded files follow at file offset 52008.
struct V2Tables {
    uint16_t CompoCount;
    V2CompoEntry Compos[kCompoEntries];
    uint16_t EquationCount;
    V2EquationEntry Equations[kEquationEntries];
};
constexpr auto StoredLayoutOf(V2Tables*) {
    using T = V2Tables;
    return TARVERS_STORED(T, 52004, TARVERS_STORED_AT(T, CompoCount, 0), TARVERS_STORED_AT(T, Compos, 2),
                          TARVERS_STORED_AT(T, EquationCount, 20002), TARVERS_STORED_AT(T, Equations, 20004));
}
// File offsets of the head: the version takes the first 4 bytes.
inline constexpr size_t kTablesOffset = 4;
inline constexpr size_t kCompoTableOffset = kTablesOffset + StoredOffsetOf<&V2Tables::Compos>();
inline constexpr size_t kEquationCountOffset = kTablesOffset + StoredOffsetOf<&V2Tables::EquationCount>();
inline constexpr size_t kEquationTableOffset = kTablesOffset + StoredOffsetOf<&V2Tables::Equations>();
inline constexpr size_t kEmbeddedFilesOffset = kTablesOffset + kStoredSize<V2Tables>;
static_assert(kEquationCountOffset == 20006 && kEmbeddedFilesOffset == 52008, "version-2 head");

// Behind the embedded files: the document's dates (a fresh open takes them), then
// a trailer of 96 bytes that no reader takes.
struct V2Dates {
    uint8_t CreateDate[8];
    double SaveDate;
};
constexpr auto StoredLayoutOf(V2Dates*) {
    return TARVERS_STORED(V2Dates, 16, TARVERS_STORED_AT(V2Dates, CreateDate, 0),
                          TARVERS_STORED_AT(V2Dates, SaveDate, 8));
}
inline constexpr size_t kUnusedTrailerBytes = 96;

// The part file of a curve source (kinds 6 and 7).
inline constexpr size_t kCurveValues = 270;
struct CurvePart {
    int32_t ValueCount;                  // Values used by the formula, 10 per segment
    int32_t Aux;                         // copied into the curve block
    double Values[kCurveValues];         // formula coefficients or table values
    int32_t Codes[TARVERS_CURVE_CODES];  // function codes; Sign, StepIndex, Mode
    uint8_t Unused2724[4];
};
constexpr auto StoredLayoutOf(CurvePart*) {
    using P = CurvePart;
    return TARVERS_STORED(P, 2728, TARVERS_STORED_AT(P, ValueCount, 0), TARVERS_STORED_AT(P, Aux, 4),
                          TARVERS_STORED_AT(P, Values, 8), TARVERS_STORED_AT(P, Codes, 2168),
                          TARVERS_STORED_AT(P, Unused2724, 2724));
}

// Curve modes (Codes[TARVERS_CURVE_CODE_MODE]).
inline constexpr int32_t kModeFormula = 0;
inline constexpr int32_t kModeTable = 1;
inline constexpr int32_t kModeReference = 2;  // kind 6 only: a reference component, no curve

// The part records of the other kinds: what each kind reads from the start of its
// part file.  What their values stand for is not known beyond what the
// translation makes of them, so they are named as the format lists them, by type
// and offset.
struct Kind1Part {
    float Real0;
    float Real4;
    int32_t Int8;
    int32_t Int12;
    int32_t Int20;
    float Real24;
    float Real28;
    float Real32;
    float Real36;
    uint8_t Byte40;
};
constexpr auto StoredLayoutOf(Kind1Part*) {
    using P = Kind1Part;
    return TARVERS_STORED(P, 48, TARVERS_STORED_AT(P, Real0, 0), TARVERS_STORED_AT(P, Real4, 4),
                          TARVERS_STORED_AT(P, Int8, 8), TARVERS_STORED_AT(P, Int12, 12),
                          TARVERS_STORED_AT(P, Int20, 20), TARVERS_STORED_AT(P, Real24, 24),
                          TARVERS_STORED_AT(P, Real28, 28), TARVERS_STORED_AT(P, Real32, 32),
                          TARVERS_STORED_AT(P, Real36, 36), TARVERS_STORED_AT(P, Byte40, 40));
}

struct Kind2Part {
    float Real0;
    int32_t Int8;
    int32_t Int12;
    int32_t Int16;
    int32_t Int20;
    float Real24;
    int32_t Int28;
    float Real32;
    float Real36;
    float Real40;
    float Real44;
};
constexpr auto StoredLayoutOf(Kind2Part*) {
    using P = Kind2Part;
    return TARVERS_STORED(
        P, 48, TARVERS_STORED_AT(P, Real0, 0), TARVERS_STORED_AT(P, Int8, 8), TARVERS_STORED_AT(P, Int12, 12),
        TARVERS_STORED_AT(P, Int16, 16), TARVERS_STORED_AT(P, Int20, 20), TARVERS_STORED_AT(P, Real24, 24),
        TARVERS_STORED_AT(P, Int28, 28), TARVERS_STORED_AT(P, Real32, 32), TARVERS_STORED_AT(P, Real36, 36),
        TARVERS_STORED_AT(P, Real40, 40), TARVERS_STORED_AT(P, Real44, 44));
}

struct Kind3Part {
    float Real0;
    int32_t Int12;
    int32_t Int20;
    uint8_t Byte29;  // sub-type 1: 0 marks the component reversed
};
constexpr auto StoredLayoutOf(Kind3Part*) {
    using P = Kind3Part;
    return TARVERS_STORED(P, 32, TARVERS_STORED_AT(P, Real0, 0), TARVERS_STORED_AT(P, Int12, 12),
                          TARVERS_STORED_AT(P, Int20, 20), TARVERS_STORED_AT(P, Byte29, 29));
}

struct Kind8Part {
    double Real0;  // above 1: the text "true"
    double Real8;
};
constexpr auto StoredLayoutOf(Kind8Part*) {
    return TARVERS_STORED(Kind8Part, 16, TARVERS_STORED_AT(Kind8Part, Real0, 0),
                          TARVERS_STORED_AT(Kind8Part, Real8, 8));
}

struct Kind9Part {
    double Real0;
};
constexpr auto StoredLayoutOf(Kind9Part*) {
    return TARVERS_STORED(Kind9Part, 8, TARVERS_STORED_AT(Kind9Part, Real0, 0));
}

// Kinds 4, 5, 11, 12 and 13 read the first 4 bytes and use nothing of them.
struct UnusedPart {};
constexpr auto StoredLayoutOf(UnusedPart*) {
    return TARVERS_STORED(UnusedPart, 4);
}

static_assert(kStoredAsImage<V2CompoEntry> && kStoredAsImage<V2EquationEntry> && kStoredAsImage<CurvePart>,
              "the entries and the curve part are stored as they lie in memory, and copied whole");

}  // namespace tarvers::v2
