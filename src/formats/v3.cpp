// Format 3: framed as format 4 with the shorter V3CompoRec, which does not carry
// Width, Height or the link offsets.
#include <cstring>

#include "formats/old_frame.h"
#include "formats/old_records.h"
#include "formats/readers.h"
#include "io/stored_io.h"
#include "open/record_frame.h"

namespace tarvers {

namespace {

using R = layout::V3CompoRec;

// Components of this type stored their texts one place earlier.
constexpr uint32_t kShiftedTextsType = 0x0AC1C8B3;

// Copies field by field, not as a whole struct, so OffsetX and OffsetY of each link are left as
// they are; all entries are carried, whatever LinkCount says.
void CarryLinks(const R& s, TCompoRec& r) {
    for (size_t k = 0; k < TARVERS_LINK_COUNT; ++k) {
        const TCompoLink& stored = s.Head.Links[k];
        r.Links[k].TypeId = stored.TypeId;
        r.Links[k].Number = stored.Number;
        r.Links[k].PeerSlot = stored.PeerSlot;
        r.Links[k].LinkAux = stored.LinkAux;
    }
}

// Chooses the layout by r.TypeId, so the head must already have been carried into the record.
void CarryTexts(const R& s, TCompoRec& r) {
    auto carry = [&](size_t to, size_t from) { CarryCountedText(r.Texts[to], TARVERS_TEXT_UNITS, s.Tail.Texts[from]); };
    carry(0, 0);
    carry(1, 1);
    if (r.TypeId == kShiftedTextsType) {
        // Slot 2 has no stored counterpart here; stored texts 2 to 5 land in slots 3 to 6, so
        // stored text 2 becomes Texts[3].
        std::memset(r.Texts[2], 0, sizeof r.Texts[2]);
        for (size_t k = 2; k <= 5; ++k) carry(k + 1, k);
        return;
    }
    for (size_t k = 2; k < TARVERS_TEXT_COUNT; ++k) carry(k, k);
}

// Reads the whole record into a local copy before touching the host's; the head goes first because
// CarryTexts needs the type.
void PlaceRecord(OpenSession& s, uint16_t i, AttachOptions& options) {
    const auto stored = ReadStored<R>(s.file(), "a component record");
    TCompoRec& r = s.host.record(i);
    CarryOldHead(stored.Head, r);
    CarryLinks(stored, r);
    std::memset(r.Points, 0, sizeof r.Points);
    CarryTexts(stored, r);
    CarryOldTail(stored.Tail, r);
    UseAreaSection(options);
}

// The area data follow the last record, so PlaceRecord calls UseAreaSection and ReadAreaSection
// runs once the records are placed.
constexpr CircuitFormat kFormat3{.name = "format 3",
                                 .recordSize = kStoredSize<R>,
                                 .docModeInHeader = false,
                                 .placeRecord = PlaceRecord,
                                 .afterRecords = ReadAreaSection,
                                 .readTrailer = ReadV4Trailer};

}  // namespace

void ReadVersion3(OpenSession& s) {
    OpenCircuit(s, kFormat3);
}

}  // namespace tarvers
