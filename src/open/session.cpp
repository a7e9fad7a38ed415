/*
 * Keeps what one open or merge must remember about the document while records are added behind the
 * existing ones. Begin comes first, since the later steps build on the old count and slot maxima
 * it saves; Reserve then makes room and sets n, and new records take the indexes from oldCount up.
 * Finish publishes the new count at the end.
 */
#include "open/session.h"

#include <algorithm>
#include <string>

#include "platform/platform.h"

namespace tarvers {

OpenSession::OpenSession(const OpenRequest& request, std::unique_ptr<FileReader> file)
    : app(request.app),
      host(request.doc, request.view, request.table, request.info),
      merge(request.merge),
      binding(*request.binding),
      grid_(request.grid),
      file_(std::move(file)) {}

FileReader& OpenSession::file() const {
    if (!file_) Fail("the circuit file is closed");
    return *file_;
}

TGridInfo& OpenSession::grid() const {
    if (grid_ == nullptr || *grid_ == nullptr) Fail("the host gave no grid record");
    return **grid_;
}

void OpenSession::Begin() {
    TCircuitDoc& doc = host.doc();
    oldCount = doc.Count;
    rememberedDocMode = doc.DocMode;
    for (unsigned s = 1; s <= TARVERS_SLOT_COUNT; ++s) savedSlotMax[s] = doc.SlotMax[s];
}

void OpenSession::Reserve(uint16_t count) {
    // Added in 32 bits so that the sum cannot wrap: 65000 + 600 is refused as 65600 instead of
    // passing as 64.
    if (static_cast<uint32_t>(oldCount) + count > 0xFFFFu) Fail("the circuit would hold more than 65535 components");
    if (platform::SendHostMessage(host.hostWindow(), HM_RESERVE, static_cast<uintptr_t>(count) + 1) == 0)
        Fail("the host could not make room for the records");
    n = count;
}

void OpenSession::RecountKeptRecords(bool resetSlotMax) const {
    ModuleArray modules = host.modules();
    for (size_t m = 0; m < modules.count; ++m) modules[m].UseCount = 0;
    TCircuitDoc& doc = host.doc();
    if (resetSlotMax)
        for (unsigned s = 1; s <= TARVERS_SLOT_COUNT; ++s) doc.SlotMax[s] = 0;
    // Only kept records are counted here; Number adds the new ones as they are attached. Records
    // without a serving module count for none.
    for (uint16_t j = 0; j < oldCount; ++j) {
        const TCompoRec& rec = host.record(j);
        size_t m = ServingModule(modules, rec.TypeId);
        if (m == kNoModule) continue;
        ++modules[m].UseCount;
        if (!resetSlotMax) continue;
        unsigned s = NumberingSlot(modules[m]);
        doc.SlotMax[s] = std::max(doc.SlotMax[s], rec.Number);
    }
}

void OpenSession::NoteNewPosition(uint16_t i, int32_t x, int32_t y) {
    // The first new record seeds both minima; starting from 0 would give 0 for positions 300 and
    // 200 instead of 200.
    if (i == oldCount) {
        minX = x;
        minY = y;
    } else {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
    }
}

namespace {

// (paste × 100) div zoom − min, with the product wrapping to 32 bits and the
// division truncating toward zero.
int32_t MergeOffset(int32_t paste, int32_t zoom, int32_t min) {
    // For paste 250, zoom 200 and min 40 this gives 25000, then 125, then 85. The division runs in
    // 64 bits, so the lowest value divided by -1 does not overflow.
    int32_t product = Wrap32(static_cast<int64_t>(paste) * 100);
    int32_t quotient = Wrap32(static_cast<int64_t>(product) / zoom);
    return Wrap32(static_cast<int64_t>(quotient) - min);
}

}  // namespace

void OpenSession::ApplyMergeOffsets() const {
    int32_t zoom = host.view().Zoom;
    if (zoom == 0) Fail("the view's zoom is 0: the merge position cannot be scaled");
    TCircuitDoc& doc = host.doc();
    // Overwrites the paste position with the offset, so this may run only once per merge, after
    // the last position is noted.
    doc.PasteX = MergeOffset(doc.PasteX, zoom, minX);
    doc.PasteY = MergeOffset(doc.PasteY, zoom, minY);
}

void OpenSession::Finish() const {
    TCircuitDoc& doc = host.doc();
    doc.Count = static_cast<uint16_t>(oldCount + n);
    // An empty document gets -1.
    doc.LastIndex = static_cast<int32_t>(doc.Count) - 1;
}

}  // namespace tarvers
