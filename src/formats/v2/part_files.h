// The embedded files of a version-2 circuit: extracted into the open's private
// folder in table order, read back by the translation, deleted at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/v2/v2_open.h"

namespace tarvers::v2 {

// Whether a Letter byte names a file that can stand in the private folder under
// a plain name: ASCII letters and digits and the punctuation that every file
// system takes in a name; never a path separator, a drive designator, a dot, a
// blank or a control character.
bool IsPlainLetter(uint8_t letter);

// The name of an embedded file: the Letter, as an upper-case letter so that both
// builds see the names as a Windows file system does (R7 and r7 are one file),
// then the Serial in decimal, then the extension (".cpt" or ".equ").
std::string EmbeddedFileName(uint8_t letter, uint8_t serial, const char* extension);

// Checks the Letter of every used entry of both tables before anything is written.
void CheckLetters(const V2Open& v);

// Makes the private folder and extracts the embedded files in table order: the
// part file of every component entry 1..N whose Letter is not 77, then the file
// of every equation entry 1..M likewise, each deleted right after it is written.
void ExtractEmbeddedFiles(V2Open& v);

// Reads the first `size` bytes of the part file of entry i into `out`; a file
// shorter than that reads as zeros behind its end.  Fails when the entry has no
// part file in the folder.
void ReadPartFile(V2Open& v, size_t i, uint8_t* out, size_t size);

template <typename Layout>
Stored<Layout> ReadPartRecord(V2Open& v, size_t i) {
    Stored<Layout> record;
    ReadPartFile(v, i, record.bytes, sizeof record.bytes);
    return record;
}

// Deletes the part files of the entries 1..N whose Letter is not 77.
void DeletePartFiles(V2Open& v);

}  // namespace tarvers::v2
