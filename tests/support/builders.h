// File builders: write circuit files of formats 3 to 7 field by field from
// values, independently of the readers, for the tests, the fuzz corpus, the
// benchmarks and the sample circuits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/stored.h"
#include "layout/v2.h"
#include "tarvers/layout.h"

namespace tarvers::build {

using Bytes = std::vector<uint8_t>;

// One component entry.  `rec` holds the fields as the current record names them;
// each format writes the fields that its own record layout stores.
struct Component {
    TCompoRec rec{};
    // Area data behind the record (formats 5 to 7), or the data of this
    // component's block in the area section (formats 3 and 4, see Circuit::areaBlocks).
    Bytes area;
    // Data of side blocks 0, 1, ...: written behind the area data in table order.
    // The table entries (TypeId, Size) come from rec.SideBlocks; the builder does
    // not check that Size matches.
    std::vector<Bytes> sideData;

    // Formats 3 to 5: counted strings as single-byte text (bytes of the ANSI code
    // page).  The length byte is the text's size unless overridden; the text is cut
    // to the field's capacity (9 for the prefix, 15 for a text).
    std::string prefix8;
    std::array<std::string, 20> texts8{};
    std::optional<uint8_t> prefixLength;
    std::array<std::optional<uint8_t>, 20> textLengths{};
    // Format 5: the stored AreaSize L at +6242; area.size() unless overridden.
    std::optional<uint16_t> storedAreaLength;
    // Formats 6 and 7: the stored pointer and size fields hold this junk, which an
    // open must ignore.
    uint64_t junk = 0xDEADBEEFCAFEF00Dull;
    // Formats 6 and 7: store those fields as a save leaves them instead: the sizes of
    // the blocks that this component carries (rec.ModDataSize, area.size(), the side
    // blocks' Size), and a junk address only where a block exists.  A description of
    // the file that takes the stored area size then finds the area data.
    bool storedAsSaved = false;
};

// One block of the area section of formats 3 and 4.
struct AreaBlock {
    uint32_t typeId = 0;
    int32_t compoIndex = 0;
    int32_t dataLength = 0;
    int32_t hasData = 1;
    Bytes data;  // written when hasData != 0 (its size need not equal dataLength)
};

struct Circuit {
    int16_t docMode = 0;  // formats 5 to 7
    std::vector<Component> components;
    // Overrides the stored component count N (to announce more than the file holds).
    std::optional<uint16_t> countOverride;

    // Trailer.
    uint8_t trackMode = 0;
    uint8_t distanceMode = 0;
    std::array<uint8_t, 8> createDate{};
    double saveDate = 0;
    std::array<char16_t, 22> title{};  // formats 6 and 7: 22 units as stored
    std::string title8;                // formats 3 to 5: counted string of capacity 20
    std::optional<uint8_t> title8Length;
    uint16_t sheetWidth = 0;
    uint16_t sheetHeight = 0;
    int16_t sheetKind = 0;    // formats 6 and 7
    int32_t trailerInt1 = 0;  // format 7
    int32_t trailerInt2 = 0;  // format 7
    // Formats 6 and 7: write only the first trailerBytes bytes of the trailer.
    std::optional<size_t> trailerBytes;

    // Formats 3 and 4: the area section.  When unset, one block per component with
    // non-empty area data (its own TypeId and index, DataLength = area.size()).
    std::optional<std::vector<AreaBlock>> areaBlocks;
    // Formats 3 to 5: bytes between the last entry (or the area section) and the
    // 43-byte trailer, which a reader must ignore.
    Bytes gap;
};

// ---- version 2 ---------------------------------------------------------------

// One entry of the component table, with its embedded part file.
struct V2Component {
    v2::V2CompoEntry entry{};
    // The part file, embedded when entry.Letter is not 77.
    Bytes part;
    // The stored length of the embedded file; part.size() unless overridden.
    std::optional<int32_t> storedLength;
};

struct V2Equation {
    v2::V2EquationEntry entry{};
    Bytes file;  // embedded when entry.Letter is not 77
};

struct V2Circuit {
    std::vector<V2Component> components;  // entries 1..N, at most 250 go into the table
    std::vector<V2Equation> equations;    // entries 1..M, at most 500 go into the table
    // Override the stored N and M.
    std::optional<uint16_t> countOverride;
    std::optional<uint16_t> equationCountOverride;
    std::array<uint8_t, 8> createDate{};
    double saveDate = 0;
    Bytes trailer = Bytes(v2::kUnusedTrailerBytes, 0x7E);
};

Bytes BuildV2(const V2Circuit& c);

// The stored bytes of a structure (a part record, say), through its description.
template <typename T>
Bytes BytesOf(const T& value) {
    const StoredBytes<T> bytes = Encode(value);
    return Bytes(bytes.begin(), bytes.end());
}

// The stored bytes of one component record, without its area and side data.
Bytes RecordV7(const Component& c);  // 6680 bytes
Bytes RecordV6(const Component& c);  // 6584 bytes
Bytes RecordV4(const Component& c);  // 6248 bytes, also the record of format 5
Bytes RecordV3(const Component& c);  // 6224 bytes

// Whole files.
Bytes BuildV7(const Circuit& c);
Bytes BuildV6(const Circuit& c);
Bytes BuildV5(const Circuit& c);
Bytes BuildV4(const Circuit& c);
Bytes BuildV3(const Circuit& c);
Bytes Build(int version, const Circuit& c);  // 3 to 7

// Helpers for the values.
void SetWide(char16_t* field, size_t units, const std::u16string& text);  // NUL-padded
// A CreateDate as the host keeps it: the 8 bytes of an OLE Automation date.
std::array<uint8_t, 8> HostDate(double day);
std::array<char16_t, 22> Title(const std::u16string& text);
void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

}  // namespace tarvers::build
