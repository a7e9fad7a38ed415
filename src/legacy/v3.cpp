// Format 3: framed as format 4 with the shorter V3CompoRec, which does not carry
// Width, Height or the link offsets.
#include <cstring>

#include "format7/readers.h"
#include "format7/shared_steps.h"
#include "legacy/old_frame.h"
#include "legacy/old_records.h"

namespace tarvers {

namespace {

using V3CompoRec = ScratchRecord<6224>;

// Components of this type stored their texts one place earlier.
constexpr uint32_t kShiftedTextsType = 0x0AC1C8B3;

// Links are copied field by field because bytes 0 to 3 of a stored entry are not taken over. Entry
// 2 starts at 40 + 24 = 64, so its TypeId is at 68 and its Number at 72.
void CarryLinks(const V3CompoRec& s, TCompoRec& r) {
    for (size_t k = 0; k < TARVERS_LINK_COUNT; ++k) {
        const uint8_t* e = s.At(40 + 12 * k, 12);
        r.Links[k].TypeId = LoadLE<uint32_t>(e, 4);
        r.Links[k].Number = LoadLE<uint16_t>(e, 8);
        r.Links[k].PeerSlot = e[10];
        r.Links[k].LinkAux = e[11];
    }
}

// Chooses the layout by r.TypeId, so CarryOldCommon must have filled the record first.
void CarryTexts(const V3CompoRec& s, TCompoRec& r) {
    CarryCounted(r.Texts[0], TARVERS_TEXT_UNITS, OldText(s, 0), kCountedText);
    CarryCounted(r.Texts[1], TARVERS_TEXT_UNITS, OldText(s, 1), kCountedText);
    if (r.TypeId == kShiftedTextsType) {
        // Texts[2] has no stored counterpart here and is blanked; stored texts 2 to 5 land in
        // Texts[3] to Texts[6].
        std::memset(r.Texts[2], 0, sizeof r.Texts[2]);
        for (size_t k = 2; k <= 5; ++k)
            CarryCounted(r.Texts[k + 1], TARVERS_TEXT_UNITS, OldText(s, k), kCountedText);
        return;
    }
    for (size_t k = 2; k < TARVERS_TEXT_COUNT; ++k)
        CarryCounted(r.Texts[k], TARVERS_TEXT_UNITS, OldText(s, k), kCountedText);
}

void PlaceRecord(OpenContext& ctx, uint16_t i, AttachOptions& options) {
    V3CompoRec s;
    ctx.file->ReadExact(s.bytes, sizeof s.bytes, "a component record");
    TCompoRec& r = ctx.host.record(i);
    CarryOldCommon(s, r);
    CarryLinks(s, r);
    // The points stay zero until the attach sequence calls PointCompo, which UseAreaSection asks
    // for.
    std::memset(r.Points, 0, sizeof r.Points);
    CarryTexts(s, r);
    UseAreaSection(options);
}

// ReadV4Trailer seeks from the end of the file, so it does not depend on where ReadAreaSection
// stopped.
constexpr CircuitFormat kFormat3{"format 3", V3CompoRec::kSize, false, PlaceRecord, ReadAreaSection, ReadV4Trailer};

}  // namespace

void ReadVersion3(OpenContext& ctx) { OpenCircuit(ctx, kFormat3); }

}  // namespace tarvers
