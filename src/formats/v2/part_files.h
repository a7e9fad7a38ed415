// The embedded files of a version-2 circuit, held in memory for the open: each
// part file under the name the circuit gives it, read by the translation of the
// entries that name it.  An open makes no file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/v2/v2_open.h"

namespace tarvers::v2 {

// The most of a part file that any translation reads: the part record of a curve
// source.  Only that much of each part file is held, so that a part file of any
// length costs no more memory.
inline constexpr size_t kPartFileBytesRead =
    std::max({kStoredSize<Kind1Part>, kStoredSize<Kind2Part>, kStoredSize<Kind3Part>, kStoredSize<Kind8Part>,
              kStoredSize<Kind9Part>, kStoredSize<UnusedPart>, kStoredSize<CurvePart>});

// Whether a Letter byte may begin the name of a part file: ASCII letters and
// digits and the punctuation that every file system takes in a name; never a
// path separator, a drive designator, a dot, a blank or a control character.
bool IsPlainLetter(uint8_t letter);

// The name of an embedded file: the Letter, as an upper-case letter so that both
// builds see the names as a Windows file system does (R7 and r7 are one file),
// then the Serial in decimal, then the extension (".cpt" or ".equ").
std::string EmbeddedFileName(uint8_t letter, uint8_t serial, const char* extension);

// Checks the Letter of every used entry of both tables before any embedded file
// is taken.
void CheckLetters(const V2Open& v);

// Takes the embedded files in table order: the part file of every component
// entry 1..N whose Letter is not 77, held under its name (a later file of the
// same name replaces the earlier one), then the file of every equation entry
// 1..M likewise, which nothing reads: it is only checked and passed over.
void TakeEmbeddedFiles(V2Open& v);

// Copies the first `size` bytes of the part file of entry i into `out`; a file
// shorter than that reads as zeros behind its end.  Fails when the entry has no
// part file in the circuit.
void ReadPartFile(const V2Open& v, size_t i, uint8_t* out, size_t size);

// The part record of entry i, decoded from the start of its part file.
template <typename Part>
Part ReadPartRecord(const V2Open& v, size_t i) {
    static_assert(kStoredSize<Part> <= kPartFileBytesRead, "a part record longer than what is held of a part file");
    StoredBytes<Part> bytes;
    ReadPartFile(v, i, bytes.data(), bytes.size());
    return Decode<Part>(bytes);
}

}  // namespace tarvers::v2
