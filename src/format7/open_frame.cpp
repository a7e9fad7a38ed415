#include <cstring>
#include <string>

#include "format7/shared_steps.h"
#include "platform/platform.h"
#include "records/bytes.h"
#include "records/text.h"

namespace tarvers {

namespace {

constexpr uint16_t kDefaultSheetSide = 3745;
constexpr int16_t kDefaultSheetKind = 2;

void ReadHeader(OpenContext& ctx, const CircuitFormat& format) {
    FileReader& file = *ctx.file;
    file.ReadValue<int32_t>("the format version");
    int16_t docMode = format.docModeInHeader ? file.ReadValue<int16_t>("the document word") : int16_t{1};
    ctx.host.doc().DocMode = docMode;
    ctx.n = file.ReadValue<uint16_t>("the number of components");
}

// A count is believed only as far as the file can hold its records, so that a
// damaged header never makes the host reserve room for records that are not there.
void CheckCount(const OpenContext& ctx, const CircuitFormat& format) {
    uint64_t needed = static_cast<uint64_t>(ctx.n) * format.recordSize;
    if (needed > ctx.file->Remaining())
        Fail(std::string(format.name) + ": the file announces " + std::to_string(ctx.n) +
             " components but ends before their records");
    if (static_cast<uint32_t>(ctx.oldCount) + ctx.n > 0xFFFFu)
        Fail("the circuit would hold more than 65535 components");
}

// A plain open counts the components of each type anew.  A document that still
// holds records keeps them (the new ones go behind them), so they are counted too.
void ResetUseCounts(const OpenContext& ctx) {
    const HostRefs& h = ctx.host;
    ModuleArray modules = h.modules();
    for (size_t m = 0; m < modules.count; ++m) modules[m].UseCount = 0;
    for (uint16_t j = 0; j < ctx.oldCount; ++j) {
        size_t m = FindModuleInUse(modules, h.record(j).TypeId);
        if (m != kNoModule) ++modules[m].UseCount;
    }
}

}  // namespace

void OpenCircuit(OpenContext& ctx, const CircuitFormat& format) {
    const HostRefs& h = ctx.host;
    ctx.file = FileReader::Open(h.doc().FileName);
    if (!ctx.file) Fail("the file cannot be opened");

    TCircuitDoc& doc = h.doc();
    ctx.oldCount = doc.Count;
    ctx.rememberedDocMode = doc.DocMode;
    for (unsigned s = 1; s <= TARVERS_SLOT_COUNT; ++s) ctx.savedSlotMax[s] = doc.SlotMax[s];

    ReadHeader(ctx, format);
    CheckCount(ctx, format);
    if (platform::SendHostMessage(h.hostWindow(), HM_RESERVE, static_cast<uintptr_t>(ctx.n) + 1) == 0)
        Fail("the host could not make room for the records");

    if (!ctx.merge) ResetUseCounts(ctx);
    ctx.minX = 0;
    ctx.minY = 0;

    for (uint32_t j = 0; j < ctx.n; ++j) {
        auto i = static_cast<uint16_t>(ctx.oldCount + j);
        AttachOptions options;
        format.placeRecord(ctx, i, options);
        AttachRecord(ctx, i, options);
    }
    if (format.afterRecords != nullptr) format.afterRecords(ctx);

    if (ctx.merge) {
        MergeFinish(ctx);
        h.doc().DocMode = ctx.rememberedDocMode;
    } else {
        format.readTrailer(ctx);
    }
    // A plain open into a document that still holds records keeps them counted,
    // so that Count never covers records of the file that were not placed there.
    TCircuitDoc& done = h.doc();
    done.Count = static_cast<uint16_t>(ctx.oldCount + ctx.n);
    done.LastIndex = static_cast<int32_t>(done.Count) - 1;
}

void ReadTrailerHead(OpenContext& ctx) {
    uint8_t head[62];
    if (!ctx.file->TryReadWhole(head, sizeof head)) return;
    TCircuitDoc& doc = ctx.host.doc();
    doc.TrackMode = head[0];
    doc.DistanceMode = head[1];
    std::memcpy(doc.CreateDate, head + 2, 8);
    doc.SaveDate = LoadLE<double>(head, 10);
    std::memcpy(doc.Title, head + 18, sizeof doc.Title);
    // The host relies on a closed title.
    if (WideLength(doc.Title, TARVERS_TITLE_UNITS) == TARVERS_TITLE_UNITS) doc.Title[TARVERS_TITLE_UNITS - 1] = u'\0';
}

void ReadSheetGroup(OpenContext& ctx) {
    uint8_t group[4];
    TCircuitDoc& doc = ctx.host.doc();
    if (ctx.file->TryReadWhole(group, sizeof group)) {
        doc.SheetWidth = LoadLE<uint16_t>(group, 0);
        doc.SheetHeight = LoadLE<uint16_t>(group, 2);
    } else {
        doc.SheetWidth = kDefaultSheetSide;
        doc.SheetHeight = kDefaultSheetSide;
    }
}

void ReadSheetKindGroup(OpenContext& ctx) {
    uint8_t group[2];
    ctx.host.doc().SheetKind =
        ctx.file->TryReadWhole(group, sizeof group) ? LoadLE<int16_t>(group, 0) : kDefaultSheetKind;
}

}  // namespace tarvers
