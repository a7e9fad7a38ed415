// The bytes that a save of format 7 writes, built field by field from the
// document, for the tests that check a saved file whole.
#pragma once

#include <algorithm>
#include <string>

#include "win_host.h"

namespace wintest {

template <typename T>
void Put(Bytes& out, const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

inline void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// The image of a record as a save stores it: each block pointer (ModData,
// AreaData, a side block's Data) 0 when null and 1 when not, whatever the address.
inline Bytes StoredImageOf(TCompoRec rec) {
    auto mark = [](void*& p) { p = p != nullptr ? reinterpret_cast<void*>(uintptr_t{1}) : nullptr; };
    mark(rec.ModData);
    mark(rec.AreaData);
    for (TSideBlock& b : rec.SideBlocks) mark(b.Data);
    return ImageOf(rec);
}

inline Bytes Header(int16_t docMode, uint16_t n) {
    Bytes h;
    Put<int32_t>(h, 7);
    Put<int16_t>(h, docMode);
    Put<uint16_t>(h, n);
    return h;
}

// The 76-byte trailer, field by field from the document's values.
inline Bytes Trailer(const TCircuitDoc& d, uint8_t trackMode, uint8_t distanceMode, double saveDate) {
    Bytes t;
    Put<uint8_t>(t, trackMode);
    Put<uint8_t>(t, distanceMode);
    t.insert(t.end(), d.CreateDate, d.CreateDate + 8);
    Put<double>(t, saveDate);
    Put(t, d.Title);
    Put<uint16_t>(t, d.SheetWidth);
    Put<uint16_t>(t, d.SheetHeight);
    Put<int16_t>(t, d.SheetKind);
    Put<int32_t>(t, d.TrailerInt1);
    Put<int32_t>(t, d.TrailerInt2);
    return t;
}

// Where two byte strings part, for a message that says more than "not equal".
inline std::string FirstDifference(const Bytes& expected, const Bytes& actual) {
    size_t n = std::min(expected.size(), actual.size());
    for (size_t k = 0; k < n; ++k)
        if (expected[k] != actual[k])
            return "first difference at offset " + std::to_string(k) + " (expected " + std::to_string(expected[k]) +
                   ", got " + std::to_string(actual[k]) + ")";
    if (expected.size() != actual.size())
        return "sizes differ: expected " + std::to_string(expected.size()) + ", got " + std::to_string(actual.size());
    return "equal";
}

}  // namespace wintest
