#include "open/trailer.h"

#include <cstring>

#include "base/bytes.h"
#include "host/text.h"
#include "layout/circuit.h"

namespace tarvers {

namespace {

using layout::Trailer;

// Reads the bytes [Begin, End) of the trailer whole into `t`, or moves to the end
// of the file and says false.
template <size_t Begin, size_t End>
bool ReadGroup(const OpenSession& s, Stored<Trailer>& t) {
    static_assert(Begin < End && End <= Trailer::kSize);
    return s.file().TryReadWhole(t.bytes + Begin, End - Begin);
}

}  // namespace

void ReadTrailerHead(const OpenSession& s) {
    Stored<Trailer> t;
    if (!ReadGroup<0, Trailer::kHeadEnd>(s, t)) return;
    TCircuitDoc& doc = s.host.doc();
    doc.TrackMode = t.Get<Trailer::TrackMode>();
    doc.DistanceMode = t.Get<Trailer::DistanceMode>();
    std::memcpy(doc.CreateDate, t.At<Trailer::CreateDate>(), Trailer::CreateDate::kLength);
    // As bytes: a date that is a signalling NaN or a denormal is stored as it is,
    // without passing through floating-point arithmetic.
    std::memcpy(&doc.SaveDate, t.bytes + Trailer::SaveDate::kOffset, sizeof doc.SaveDate);
    std::memcpy(doc.Title, t.At<Trailer::Title>(), Trailer::Title::kLength);
    // The host relies on a closed title.
    if (WideLength(doc.Title, TARVERS_TITLE_UNITS) == TARVERS_TITLE_UNITS) doc.Title[TARVERS_TITLE_UNITS - 1] = u'\0';
}

void ReadSheetGroup(const OpenSession& s) {
    Stored<Trailer> t;
    TCircuitDoc& doc = s.host.doc();
    if (ReadGroup<Trailer::kHeadEnd, Trailer::kSheetEnd>(s, t)) {
        doc.SheetWidth = t.Get<Trailer::SheetWidth>();
        doc.SheetHeight = t.Get<Trailer::SheetHeight>();
    } else {
        doc.SheetWidth = layout::kDefaultSheetSide;
        doc.SheetHeight = layout::kDefaultSheetSide;
    }
}

void ReadSheetKindGroup(const OpenSession& s) {
    Stored<Trailer> t;
    s.host.doc().SheetKind = ReadGroup<Trailer::kSheetEnd, Trailer::kSheetKindEnd>(s, t) ? t.Get<Trailer::SheetKind>()
                                                                                         : layout::kDefaultSheetKind;
}

void ReadTrailerIntsGroup(const OpenSession& s) {
    Stored<Trailer> t;
    TCircuitDoc& doc = s.host.doc();
    if (ReadGroup<Trailer::kSheetKindEnd, Trailer::kSize>(s, t)) {
        doc.TrailerInt1 = t.Get<Trailer::TrailerInt1>();
        doc.TrailerInt2 = t.Get<Trailer::TrailerInt2>();
    } else {
        doc.TrailerInt1 = 0;
        doc.TrailerInt2 = 0;
    }
}

}  // namespace tarvers
