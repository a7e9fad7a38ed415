// Circuits and folders for the tests of the archive commands, built from field
// values with the project's file builders.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>

#include "builders.h"

namespace tarvers::host::test {

inline constexpr uint32_t kResistor = 0x0A100001;
inline constexpr uint32_t kCapacitor = 0x0A100002;

// n components, resistors and capacitors by turns (R1, C1, R2, ...), each with
// two connection points and a text, in formats 3 to 7 alike.
build::Circuit Parts(size_t n);
build::Bytes PartsFile(int version, size_t n);

// A version-2 circuit of two connected sources, which needs no part files.
build::Bytes TwoSourcesV2();

// A version-2 circuit of one curve source (kind 7) whose part file holds the
// segment y = t at the step of `stepIndex`; an index outside 0..17 keeps the
// step of the curve opened before it in the same process.
build::Bytes CurveV2(int32_t stepIndex);

// Writes `n` files into `root` (made if missing), a hundred a folder: circuits of
// every version and size, samples among them, damaged circuits and files that
// are no circuits, the same for the same n.  Returns the number written of
// each kind: "circuits", "damaged", "other".
std::map<std::string, size_t> WriteMixedArchive(const std::string& root, size_t n);

// The format version and component count at the head of a file.
int32_t HeadVersion(const std::string& path);
uint16_t HeadCount(const std::string& path);

// Every file below `root` (relative path, as bytes) with its content; folders
// end with '/' and hold nothing.  Entries that cannot be read are left out.
std::map<std::string, std::string> Snapshot(const std::string& root);

void MakeFolder(const std::string& path, mode_t mode = 0755);

}  // namespace tarvers::host::test
