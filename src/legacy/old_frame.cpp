/*
 * Reads what formats 3 to 5 keep outside their component records: the trailer at the end of the
 * file and, for formats 3 and 4, the area section. UseAreaSection makes the attach sequence leave
 * the stored area bytes alone. ReadAreaSection runs once every record is attached, because it
 * fills the blocks allocated there. The trailer is found from the end of the file, and a merge
 * does not read it.
 */
#include "legacy/old_frame.h"

#include <algorithm>
#include <string>

#include "legacy/old_records.h"
#include "records/bytes.h"
#include "records/failure.h"

namespace tarvers {

namespace {

constexpr uint64_t kTrailerSize = 43;
using V4AreaHeader = ScratchRecord<152>;

// The two curve types whose shorter stored area block is completed by a value at
// offset 2968 of the area data.
constexpr uint32_t kCurveTypeA = 0x275395C5;
constexpr uint32_t kCurveTypeB = 0x275395C9;
constexpr size_t kCurveValueOffset = 2968;

}  // namespace

void ReadTrailerAtEnd(OpenContext& ctx) {
    FileReader& file = *ctx.file;
    if (file.Size() < kTrailerSize) Fail("the file is shorter than its 43-byte trailer");
    file.SeekTo(file.Size() - kTrailerSize);
    uint8_t t[kTrailerSize];
    file.ReadExact(t, sizeof t, "the trailer");
    TCircuitDoc& doc = ctx.host.doc();
    doc.TrackMode = t[0];
    doc.DistanceMode = t[1];
    std::memcpy(doc.CreateDate, t + 2, 8);
    doc.SaveDate = LoadLE<double>(t, 10);
    // The title is a count byte and 20 characters, bytes 18 to 38, so SheetWidth starts at 39.
    CarryCounted(doc.Title, TARVERS_TITLE_UNITS, t + 18, kCountedTitle);
    doc.SheetWidth = LoadLE<uint16_t>(t, 39);
    doc.SheetHeight = LoadLE<uint16_t>(t, 41);
    doc.SheetKind = 2;
    doc.TrailerInt1 = 0;
    doc.TrailerInt2 = 0;
}

void ReadV4Trailer(OpenContext& ctx) {
    ReadTrailerAtEnd(ctx);
    TCircuitDoc& doc = ctx.host.doc();
    // ReadTrailerAtEnd has just stored both bytes from the file, so these zeros must come after
    // it.
    doc.TrackMode = 0;
    doc.DistanceMode = 0;
}

void UseAreaSection(AttachOptions& options) {
    options.area = AreaData::InAreaSection;
    options.callPointCompo = true;
}

void ReadAreaSection(OpenContext& ctx) {
    FileReader& file = *ctx.file;
    uint16_t m = file.ReadValue<uint16_t>("the number of area blocks");
    for (uint16_t b = 0; b < m; ++b) {
        V4AreaHeader header;
        file.ReadExact(header.bytes, sizeof header.bytes, "an area block header");
        if (header.Get<int32_t, 52>() == 0) continue;  // HasData

        // The index counts this file's records from 0. A merge adds oldCount: index 2 behind 10
        // older records is Compos[12].
        int32_t index = header.Get<int32_t, 8>();
        if (index < 0 || index >= ctx.n)
            Fail("area block " + std::to_string(b) + " names component " + std::to_string(index) + " of " +
                 std::to_string(ctx.n));
        int32_t length = header.Get<int32_t, 48>();
        if (length < 0) Fail("area block " + std::to_string(b) + " has a negative length");
        auto stored = static_cast<uint32_t>(length);

        // No host message or module call happens here: the record stays in place.
        TCompoRec& c = ctx.host.record(static_cast<size_t>(ctx.oldCount) + static_cast<size_t>(index));
        uint32_t typeId = header.Get<uint32_t, 0>();
        if (c.AreaSize == stored) {
            if (c.AreaData != nullptr) file.ReadExact(c.AreaData, stored, "the area data");
            else file.SkipExact(stored, "the area data");
        } else if (typeId == kCurveTypeA || typeId == kCurveTypeB) {
            // With 100 stored bytes and an AreaSize of 3000, 100 are read; without a block all are
            // skipped. Either way the file ends up at the next block header.
            uint32_t take = c.AreaData != nullptr ? std::min<uint32_t>(stored, c.AreaSize) : 0;
            if (take > 0) file.ReadExact(c.AreaData, take, "the area data");
            file.SkipExact(stored - take, "the area data");
            // The double fills bytes 2968 to 2975, so the block must have at least 2976.
            if (c.AreaData != nullptr && c.AreaSize >= kCurveValueOffset + sizeof(double))
                StoreLE<double>(static_cast<uint8_t*>(c.AreaData), kCurveValueOffset,
                                typeId == kCurveTypeA ? 0.01 : 1e20);
        } else {
            file.SkipExact(stored, "the area data");
        }
    }
}

}  // namespace tarvers
