// The state of one open, shared by AncVersions, the reader of the file's version
// and the steps every reader uses: the file (opened once, by the dispatch, and
// positioned behind the version), OldCount, the room the host makes with
// HM_RESERVE, the numbering state, the merge offsets, Count and LastIndex.
// The readers of formats 3 to 7 add the attach sequence and the merge finish
// (record_frame.h); the version-2 reader has its own hand-over.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "host/bind_state.h"
#include "host/host_refs.h"
#include "io/file_reader.h"
#include "tarvers/host.h"

namespace tarvers {

// The arguments of AncVersions.
struct OpenRequest {
    TWindowHandle app;
    TCircuitDoc** doc;
    THostView** view;
    TGridInfo** grid;
    TModuleTable** table;
    THostInfo** info;
    bool merge;
    // The plug-in's binding to the part-database library, read where a part is
    // looked up; the exports pass the one that Tarvel keeps.
    const TBindState* binding;
};

class OpenSession {
public:
    OpenSession(const OpenRequest& request, std::unique_ptr<FileReader> file);

    TWindowHandle app;
    HostRefs host;
    bool merge;
    const TBindState& binding;

    // The circuit file, positioned behind the version; fails once it is closed.
    FileReader& file() const;
    void CloseFile() { file_.reset(); }
    // The grid record (read by the version-2 reader only).
    TGridInfo& grid() const;

    // Takes OldCount (the document's Count), the DocMode that a merge puts back,
    // and the slot maxima that a merge adds to the new numbers.
    void Begin();
    // Asks the host for room for n more records (HM_RESERVE with n + 1) and
    // remembers n as the number of new records.  The document never holds more
    // than 65535 records.
    void Reserve(uint16_t n);
    // A plain open counts the components of each type anew: UseCount := 0 in every
    // entry of the module array.  A document that still holds records keeps them
    // (the new ones go behind them), so they are counted again; with
    // `resetSlotMax` the slot maxima start from 0 and are raised by their numbers.
    void RecountKeptRecords(bool resetSlotMax) const;
    // Tracks MinX and MinY over the new records of a merge; the first new record
    // (index OldCount) sets them.
    void NoteNewPosition(uint16_t i, int32_t x, int32_t y);
    // PasteX := (PasteX × 100) div Zoom − MinX, PasteY likewise, stored back into
    // the document.  The arithmetic is signed 32-bit: the product wraps, the
    // division truncates toward zero.  A Zoom of 0 fails the merge.
    void ApplyMergeOffsets() const;
    // Count := OldCount + N; LastIndex := Count − 1.
    void Finish() const;

    uint16_t oldCount = 0;  // Count on entry: the index of the first new record
    uint16_t n = 0;         // records in the file
    int16_t rememberedDocMode = 0;
    std::array<uint16_t, TARVERS_SLOT_COUNT + 1> savedSlotMax{};  // index 1..81
    int32_t minX = 0;
    int32_t minY = 0;

private:
    TGridInfo** grid_;
    std::unique_ptr<FileReader> file_;
};

// Signed 32-bit arithmetic that wraps, as stored positions expect.
inline int32_t Wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}
inline int32_t AddWrap(int32_t a, int32_t b) {
    return Wrap32(static_cast<int64_t>(a) + b);
}

// Keeps a new record on the sheet: when PosX + Width or then PosX + Height
// passes SheetWidth, PosX := 32; when PosY + Width or then PosY + Height passes
// SheetHeight, PosY := 0.  The four tests run in this order, each on the value
// the one before left; Width and Height are taken as the record holds them.
inline void KeepOnSheet(TCompoRec& rec, const TCircuitDoc& doc) {
    const int32_t sheetWidth = doc.SheetWidth;
    const int32_t sheetHeight = doc.SheetHeight;
    if (AddWrap(rec.PosX, rec.Width) > sheetWidth) rec.PosX = 32;
    if (AddWrap(rec.PosX, rec.Height) > sheetWidth) rec.PosX = 32;
    if (AddWrap(rec.PosY, rec.Width) > sheetHeight) rec.PosY = 0;
    if (AddWrap(rec.PosY, rec.Height) > sheetHeight) rec.PosY = 0;
}

}  // namespace tarvers
