/*
 * Moves the records added by a merge to the paste position and renumbers their links to match.
 * ApplyMergeOffsets must run first, because it turns PasteX and PasteY into the shift that the
 * loop adds.
 */
#include "open/merge.h"

#include <string>

namespace tarvers {

void MergeFinish(const OpenSession& session) {
    session.ApplyMergeOffsets();
    const HostRefs& h = session.host;
    TCircuitDoc& doc = h.doc();

    const ModuleArray modules = h.modules();
    for (uint32_t j = 0; j < session.n; ++j) {
        // No host message and no module call happens in this loop.
        TCompoRec& rec = h.record(session.oldCount + j);
        rec.PosX = AddWrap(rec.PosX, doc.PasteX);
        rec.PosY = AddWrap(rec.PosY, doc.PasteY);
        KeepOnSheet(rec, doc);

        for (size_t k = 0; k < UsedLinks(rec); ++k) {
            TCompoLink& link = rec.Links[k];
            // An unused link has no module to look up and keeps its number.
            if (link.TypeId == 0) continue;
            size_t m = FindModuleAnywhere(modules, link.TypeId);
            if (m == kNoModule)
                Fail("record " + std::to_string(session.oldCount + j) + ": link " + std::to_string(k) +
                     " reaches a component type that no module serves");
            // The same shift the linked record's number got: with a saved maximum of 12, link
            // number 3 becomes 15.
            link.Number = static_cast<uint16_t>(link.Number + session.savedSlotMax[NumberingSlot(modules[m])]);
        }
    }
}

}  // namespace tarvers
