// The connections of a version-2 circuit, rebuilt from the pin lists of its
// entries once every new record has its final TypeId and Number.
#pragma once

#include "formats/v2/v2_open.h"

namespace tarvers::v2 {

// The link slot of pin p of entry e: the number of active pins of e that come
// before p in the order 0, 4, 2, 6, 1, 7, 3, 5.  For a pin that is not active,
// the number of active pins.  A pin is active when it is below PinCount and its
// PinOff byte is 0.
size_t SlotOfPin(const V2CompoEntry& e, size_t p);
bool IsActivePin(const V2CompoEntry& e, size_t p);

// First applies the reversal of the entries marked as reversed, then fills the
// link slots of the new records, each connection from both ends where the two
// pin lists agree.  Only the records of this file take part.
void RebuildLinks(V2Open& v);

}  // namespace tarvers::v2
