#include "open/record_frame.h"

#include <string>

#include "base/failure.h"
#include "io/stored_io.h"
#include "layout/circuit.h"
#include "open/merge.h"

namespace tarvers {

namespace {

// The header behind the version: DocMode (formats 5 to 7) and the count.
uint16_t ReadHeader(const OpenSession& s, const CircuitFormat& format) {
    FileReader& file = s.file();
    if (format.docModeInHeader) {
        const auto header = ReadStored<layout::HeaderWithDocMode>(file, "the header");
        s.host.doc().DocMode = header.DocMode;
        return header.Count;
    }
    const auto header = ReadStored<layout::HeaderWithoutDocMode>(file, "the header");
    s.host.doc().DocMode = 1;
    return header.Count;
}

// A count is believed only as far as the file can hold its records, so that a
// damaged header never makes the host reserve room for records that are not there.
void CheckCount(const OpenSession& s, const CircuitFormat& format, uint16_t n) {
    uint64_t needed = static_cast<uint64_t>(n) * format.recordSize;
    if (needed > s.file().Remaining())
        Fail(BeyondTheEnd(s.file().Size(), "the records of its " + CountOf(n, "component", "components"),
                          s.file().Position(), needed, n == 1 ? "needs" : "need"));
}

}  // namespace

void OpenCircuit(OpenSession& s, const CircuitFormat& format) {
    s.Begin();
    uint16_t n = ReadHeader(s, format);
    CheckCount(s, format, n);
    s.Reserve(n);

    if (!s.merge) s.RecountKeptRecords(false);
    s.minX = 0;
    s.minY = 0;

    ModuleEntryPoints entryPoints;
    for (uint32_t j = 0; j < s.n; ++j) {
        auto i = static_cast<uint16_t>(s.oldCount + j);
        AttachOptions options;
        format.placeRecord(s, i, options);
        AttachRecord(s, i, options, entryPoints);
    }
    if (format.afterRecords != nullptr) format.afterRecords(s);

    if (s.merge) {
        MergeFinish(s);
        s.host.doc().DocMode = s.rememberedDocMode;
    } else {
        format.readTrailer(s);
    }
    // A plain open into a document that still holds records keeps them counted,
    // so that Count never covers records of the file that were not placed there.
    s.Finish();
}

}  // namespace tarvers
