// A part-database library for the Windows suite, built as real DLLs: the .def
// files give one library with all four entry points and one without each of
// them.  The binding only looks the entry points up; the bodies answer as a
// library with one empty database would.
#include <cstdint>

#include "tarvers/host.h"

extern "C" {

int32_t LoadDB(const TWideChar* /*databaseName*/, int32_t* valuesPerRecord) {
    if (valuesPerRecord != nullptr) *valuesPerRecord = 0;
    return 0;
}

void ReadPCharDB(int32_t /*record*/, int32_t /*field*/, TWideChar* buffer, int64_t highestIndex) {
    if (buffer != nullptr && highestIndex >= 0) buffer[0] = u'\0';
}

void CloseDB(void) {}

void ReadNumDB(int32_t /*record*/, double* firstValue, int64_t highestIndex) {
    for (int64_t i = 0; firstValue != nullptr && i <= highestIndex; ++i) firstValue[i] = 0.0;
}

}  // extern "C"
