// The names of the temporary files that a save writes beside its target, shared
// by the plug-in (which makes them) and the reference host (which removes those
// of a worker it stopped).
//
// A save of the target NAME writes its file under a name of the form
// STEM.~tarvers-K and renames it over NAME only when it is whole.  STEM is NAME
// itself when NAME has at most kSaveStemBytes bytes; a longer NAME keeps its
// first bytes, cut at a character, followed by "~" and eight hexadecimal digits
// of a hash of the whole NAME, so that two long names that begin alike have
// different temporaries.  K is a slot number from 0 to kSaveTemporarySlots - 1:
// saves of the same target at the same time take different slots, and every
// save first removes the slots of its target that no save holds any more (a save
// that was killed), so that no temporary outlives the next save of its target.
//
// Names are UTF-8, without a folder: on Windows the plug-in converts its UTF-16
// names, so both systems give the same name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvers {

// The most bytes a stem has, so that a temporary's name (the stem, ".~tarvers-"
// and a digit) fits wherever its target's name fits: names are limited to 255
// bytes on Linux and 255 UTF-16 units on Windows.
inline constexpr size_t kSaveStemBytes = 64;

// How many temporaries of one target may exist at once.
inline constexpr size_t kSaveTemporarySlots = 8;
static_assert(kSaveTemporarySlots <= 10, "a slot is one digit");

// The part of a temporary's name that follows its stem and comes before the slot.
inline constexpr std::string_view kSaveTemporaryMark = ".~tarvers-";

// The stem of the temporaries of a target named `targetName`.
std::string SaveTemporaryStem(std::string_view targetName);

// The name of the temporary of slot `slot` (below kSaveTemporarySlots) of a
// target named `targetName`.
std::string SaveTemporaryName(std::string_view targetName, size_t slot);

// Whether `name` is the name of one of the temporaries of a target named
// `targetName` (both plain names, without a folder).
bool IsSaveTemporaryOf(std::string_view name, std::string_view targetName);

}  // namespace tarvers
