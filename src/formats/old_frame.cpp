/*
 * Fills the host's document from the parts of an old file outside its records: the trailer, found
 * by counting back from the end of the file, and the area section, walked block by block from the
 * current position. Area data go into buffers that the records already own, so the records must be
 * in place with AreaSize and AreaData set before the section is read. The trailer check measures
 * from the read position and so has to run before the seek to the trailer.
 */
#include "formats/old_frame.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "formats/old_records.h"
#include "io/stored_io.h"
#include "layout/circuit.h"

namespace tarvers {

namespace {

using layout::OldTrailer;
using layout::V4AreaHeader;

constexpr size_t kCurveLimitOffset = StoredOffsetOf<&TCurveBlock::Limit>();

}  // namespace

void CheckTrailerPlace(OpenSession& s) {
    const FileReader& file = s.file();
    if (file.Remaining() < kStoredSize<OldTrailer>)
        Fail(BeyondTheEnd(file.Size(), "the trailer after the data", file.Position(), kStoredSize<OldTrailer>));
}

void ReadTrailerAtEnd(OpenSession& s) {
    CheckTrailerPlace(s);
    FileReader& file = s.file();
    // The check above keeps this subtraction from wrapping; spare bytes are jumped over, so a
    // 1000-byte file seeks to 957.
    file.SeekTo(file.Size() - kStoredSize<OldTrailer>);
    const auto t = ReadStored<OldTrailer>(file, "the trailer");
    TCircuitDoc& doc = s.host.doc();
    doc.TrackMode = t.TrackMode;
    doc.DistanceMode = t.DistanceMode;
    std::memcpy(doc.CreateDate, t.CreateDate, sizeof doc.CreateDate);
    doc.SaveDate = t.SaveDate;
    CarryCountedText(doc.Title, TARVERS_TITLE_UNITS, t.Title);
    doc.SheetWidth = t.SheetWidth;
    doc.SheetHeight = t.SheetHeight;
    doc.SheetKind = layout::kDefaultSheetKind;
    doc.TrailerInt1 = 0;
    doc.TrailerInt2 = 0;
}

void ReadV4Trailer(OpenSession& s) {
    // Must come first, since it stores the file's two modes that are then cleared.
    ReadTrailerAtEnd(s);
    TCircuitDoc& doc = s.host.doc();
    doc.TrackMode = 0;
    doc.DistanceMode = 0;
}

void UseAreaSection(AttachOptions& options) {
    options.area = AreaData::InAreaSection;
    options.callPointCompo = true;
}

void ReadAreaSection(OpenSession& s) {
    FileReader& file = s.file();
    const auto m = ReadStored<uint16_t>(file, "the number of area blocks");
    for (uint16_t b = 0; b < m; ++b) {
        const auto header = ReadStored<V4AreaHeader>(file, "an area block header");
        // Such a header has no data behind it, and its index and length go unchecked.
        if (header.HasData == 0) continue;

        int32_t index = header.CompoIndex;
        if (index < 0 || index >= s.n)
            Fail("area block " + std::to_string(b) + " names component " + std::to_string(index) + " of " +
                 std::to_string(s.n));
        int32_t length = header.DataLength;
        // Tested before the cast, which would turn -1 into 4294967295.
        if (length < 0) Fail("area block " + std::to_string(b) + " has a negative length");
        auto stored = static_cast<uint32_t>(length);

        // No host message or module call happens here: the record stays in place.
        TCompoRec& c = s.host.record(static_cast<size_t>(s.oldCount) + static_cast<size_t>(index));
        uint32_t typeId = header.TypeId;
        if (c.AreaSize == stored) {
            if (c.AreaData != nullptr)
                file.ReadExact(c.AreaData, stored, "the area data");
            else
                file.SkipExact(stored, "the area data");
        } else if (typeId == layout::kCurveTypeOfKind7 || typeId == layout::kCurveTypeOfKind6) {
            // A curve source's shorter stored block is completed by the Limit of its type.
            uint32_t take = c.AreaData != nullptr ? std::min<uint32_t>(stored, c.AreaSize) : 0;
            // With AreaSize 80, a stored length of 100 reads 80 and skips 20; a length of 50 reads
            // 50 and leaves the rest of the buffer alone.
            if (take > 0) file.ReadExact(c.AreaData, take, "the area data");
            file.SkipExact(stored - take, "the area data");
            if (c.AreaData != nullptr && c.AreaSize >= kCurveLimitOffset + sizeof(double))
                StoreLE<double>(
                    static_cast<uint8_t*>(c.AreaData), kCurveLimitOffset,
                    typeId == layout::kCurveTypeOfKind7 ? layout::kCurveLimitOfKind7 : layout::kCurveLimitOfKind6);
        } else {
            // A size mismatch leaves the record's buffer as it was; skipping keeps the next header
            // aligned.
            file.SkipExact(stored, "the area data");
        }
    }
    CheckTrailerPlace(s);
}

}  // namespace tarvers
