// What the reference modules do when the version-2 reader hands a record over to
// them: CtlValCompo checks the texts list, MakeCompo completes the record and
// fills its area block, GetValCompo answers the value list of a part.
#pragma once

#include <cstdint>
#include <string>

#include "manifest.h"
#include "part_database.h"
#include "tarvers/layout.h"

namespace tarvers::host {

// The component types that a version-2 circuit becomes: a version-2 open needs a
// module of each of them in the module table.
inline constexpr uint32_t kVersion2Types[11] = {0x0AC1C8B3, 0x0AC1A5C4, 0x0AC18C30, 0x0AC1912F, 0x0AC1D241, 0x275395C9,
                                                0x2E808424, 0x275395C5, 0x0AC1D0A3, 0x0AC1B5F3, 0x0AC185F0};

// The texts list in `buffer` ("t0;t1;...;t19;"), normalised in place: twenty
// fields, each without blanks around it, an empty one taking the module's
// default for its place.
void CheckTexts(const ModuleConfig& config, TWideChar* buffer, int32_t capacity);

// Completes a record of the module's type: Prefix, Width and Height, LinkCount
// and the offsets of the connection points from the shape of its SubType.  With
// an area block, fills it with the numbers of the record's texts, one f64 each
// in text order (0 for a text that is no number), as far as the block holds
// them.  Answers 0 for a record of another type.
uint8_t CompleteRecord(const ModuleConfig& config, TCompoRec& rec, void* area);

// The value list of a record of this SubType: a leading field, then for each
// value the group "k=<value>;<name>;<unit>;", k being a, b, c... in order.  From
// a database, the leading field is the name of the part at position SubType and
// the values are that part's; a SubType beyond the database's parts, or a
// database that the catalog lacks, gives an empty list.
std::u16string ValueListText(const ModuleConfig& config, const PartCatalog* catalog, uint16_t subType);
void AnswerValueList(const ModuleConfig& config, const PartCatalog* catalog, TWideChar* buffer, int32_t capacity,
                     uint16_t subType);

}  // namespace tarvers::host
