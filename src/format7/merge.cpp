/*
 * Finishes a merge once the new records stand behind the old ones. The paste position is turned
 * into a shift, which then moves each new record; records that would cross the sheet's far edges
 * are put back, and link numbers are raised past those in use before the merge. The old records
 * are not touched.
 */
#include <algorithm>
#include <string>

#include "format7/shared_steps.h"

namespace tarvers {

namespace {

// Signed 32-bit arithmetic that wraps, as the stored positions expect.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int32_t AddWrap(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) + b); }

// (paste × 100) div zoom − min, with the product wrapping to 32 bits and the
// division truncating toward zero.
int32_t MergeOffset(int32_t paste, int32_t zoom, int32_t min) {
    int32_t product = Wrap(static_cast<int64_t>(paste) * 100);
    // Divided in 64 bits because -2147483648 / -1 does not fit in 32. Paste 640, zoom 200 and min
    // 50 give 64000 / 200 - 50 = 270.
    int32_t quotient = Wrap(static_cast<int64_t>(product) / zoom);
    return Wrap(static_cast<int64_t>(quotient) - min);
}

}  // namespace

void MergeFinish(OpenContext& ctx) {
    const HostRefs& h = ctx.host;
    int32_t zoom = h.view().Zoom;
    if (zoom == 0) Fail("the view's zoom is 0: the merge position cannot be scaled");
    TCircuitDoc& doc = h.doc();
    // The shift replaces the paste position in the document, so a second run would scale it again.
    doc.PasteX = MergeOffset(doc.PasteX, zoom, ctx.minX);
    doc.PasteY = MergeOffset(doc.PasteY, zoom, ctx.minY);

    const int32_t sheetWidth = doc.SheetWidth;
    const int32_t sheetHeight = doc.SheetHeight;
    const ModuleArray modules = h.modules();
    for (uint32_t j = 0; j < ctx.n; ++j) {
        // No host message and no module call happens in this loop.
        TCompoRec& rec = h.record(ctx.oldCount + j);
        rec.PosX = AddWrap(rec.PosX, doc.PasteX);
        rec.PosY = AddWrap(rec.PosY, doc.PasteY);
        // Width and Height are both tested against each side, so the larger decides: on a sheet
        // 3745 wide, PosX 3700 with Width 40 and Height 60 goes to 32.
        if (AddWrap(rec.PosX, rec.Width) > sheetWidth) rec.PosX = 32;
        if (AddWrap(rec.PosX, rec.Height) > sheetWidth) rec.PosX = 32;
        if (AddWrap(rec.PosY, rec.Width) > sheetHeight) rec.PosY = 0;
        if (AddWrap(rec.PosY, rec.Height) > sheetHeight) rec.PosY = 0;

        for (size_t k = 0; k < UsedLinks(rec); ++k) {
            TCompoLink& link = rec.Links[k];
            if (link.TypeId == 0) continue;
            size_t m = FindModuleAnywhere(modules, link.TypeId);
            if (m == kNoModule)
                Fail("record " + std::to_string(ctx.oldCount + j) + ": link " + std::to_string(k) +
                     " reaches a component type that no module serves");
            // With a saved maximum of 12 for the module's slot, link number 3 becomes 15.
            link.Number = static_cast<uint16_t>(link.Number + ctx.savedSlotMax[NumberingSlot(modules[m])]);
        }
    }
}

}  // namespace tarvers
