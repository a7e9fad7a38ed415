#include "base/save_temporary.h"

#include <cstdint>

namespace tarvers {

namespace {

// Bytes of a long name that its stem keeps: the stem is these bytes, "~" and the
// eight digits of the hash.
constexpr size_t kKeptBytes = kSaveStemBytes - 9;

// FNV-1a over the bytes of the name: the same on every system and in every build.
uint32_t NameHash(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string SaveTemporaryStem(std::string_view targetName) {
    if (targetName.size() <= kSaveStemBytes) return std::string(targetName);
    size_t cut = kKeptBytes;
    while (cut > 0 && IsContinuationByte(targetName[cut])) --cut;  // not within a character
    static const char kDigits[] = "0123456789abcdef";
    std::string stem(targetName.substr(0, cut));
    stem += '~';
    const uint32_t h = NameHash(targetName);
    for (int shift = 28; shift >= 0; shift -= 4) stem += kDigits[(h >> shift) & 0xF];
    return stem;
}

std::string SaveTemporaryName(std::string_view targetName, size_t slot) {
    return SaveTemporaryStem(targetName) + std::string(kSaveTemporaryMark) + std::to_string(slot);
}

bool IsSaveTemporaryOf(std::string_view name, std::string_view targetName) {
    const std::string prefix = SaveTemporaryStem(targetName) + std::string(kSaveTemporaryMark);
    if (name.size() != prefix.size() + 1 || name.substr(0, prefix.size()) != prefix) return false;
    const char slot = name.back();
    return slot >= '0' && static_cast<size_t>(slot - '0') < kSaveTemporarySlots;
}

}  // namespace tarvers
