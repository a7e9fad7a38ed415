/*
 * Copies the trailer from the session's file into the host's document, one stored group per
 * function. Each read continues where the last one stopped, so callers must keep the file's order:
 * head, sheet size, sheet kind, integers.
 */
#include "open/trailer.h"

#include <cstring>

#include "host/text.h"
#include "io/stored_io.h"
#include "layout/circuit.h"

namespace tarvers {

void ReadTrailerHead(const OpenSession& s) {
    // Reading into a local first means a failed read leaves every head field of the document as it
    // was.
    layout::TrailerHead t{};
    if (!TryReadStored(s.file(), t)) return;
    TCircuitDoc& doc = s.host.doc();
    doc.TrackMode = t.TrackMode;
    doc.DistanceMode = t.DistanceMode;
    std::memcpy(doc.CreateDate, t.CreateDate, sizeof doc.CreateDate);
    doc.SaveDate = t.SaveDate;
    // Copies the whole array, so a title without a terminator loses its last unit to the one set
    // below.
    std::memcpy(doc.Title, t.Title, sizeof doc.Title);
    // The host relies on a closed title.
    if (WideLength(doc.Title, TARVERS_TITLE_UNITS) == TARVERS_TITLE_UNITS) doc.Title[TARVERS_TITLE_UNITS - 1] = u'\0';
}

void ReadSheetGroup(const OpenSession& s) {
    layout::TrailerSheet sheet{.SheetWidth = layout::kDefaultSheetSide, .SheetHeight = layout::kDefaultSheetSide};
    // The result is ignored because the defaults are already in place for a file that ends before
    // this group.
    TryReadStored(s.file(), sheet);
    TCircuitDoc& doc = s.host.doc();
    doc.SheetWidth = sheet.SheetWidth;
    doc.SheetHeight = sheet.SheetHeight;
}

void ReadSheetKindGroup(const OpenSession& s) {
    layout::TrailerSheetKind kind{.SheetKind = layout::kDefaultSheetKind};
    TryReadStored(s.file(), kind);
    s.host.doc().SheetKind = kind.SheetKind;
}

void ReadTrailerIntsGroup(const OpenSession& s) {
    layout::TrailerInts ints{.TrailerInt1 = 0, .TrailerInt2 = 0};
    TryReadStored(s.file(), ints);
    TCircuitDoc& doc = s.host.doc();
    doc.TrailerInt1 = ints.TrailerInt1;
    doc.TrailerInt2 = ints.TrailerInt2;
}

}  // namespace tarvers
