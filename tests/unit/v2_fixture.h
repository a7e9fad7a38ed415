// What the tests of version-2 opens share: a host with the eleven component
// modules that a version-2 circuit needs and a bound part database, a temporary
// folder of their own that an open must leave empty, and entry builders.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_partbank.h"
#include "layout/v2.h"
#include "open_fixture.h"

namespace tarvers::test {

inline constexpr uint32_t kV2Types[11] = {0x0AC1C8B3, 0x0AC1A5C4, 0x0AC18C30, 0x0AC1912F, 0x0AC1D241, 0x275395C9,
                                          0x2E808424, 0x275395C5, 0x0AC1D0A3, 0x0AC1B5F3, 0x0AC185F0};
inline constexpr uint32_t kTypeSource = 0x2E808424;  // kinds 8, 9, 10 and kind 6 mode 2
inline constexpr uint32_t kTypeKind1 = 0x0AC1C8B3;
inline constexpr uint32_t kTypeKind2 = 0x0AC1A5C4;
inline constexpr uint32_t kTypeKind3 = 0x0AC18C30;
inline constexpr uint32_t kTypeKind4 = 0x0AC1912F;
inline constexpr uint32_t kTypeKind5 = 0x0AC1D241;
inline constexpr uint32_t kTypeKind6 = 0x275395C9;
inline constexpr uint32_t kTypeKind7 = 0x275395C5;
inline constexpr uint32_t kTypeKind11 = 0x0AC1D0A3;
inline constexpr uint32_t kTypeKind12 = 0x0AC1B5F3;
inline constexpr uint32_t kTypeKind13 = 0x0AC185F0;

// The 20 texts of a record, each up to its first NUL.
inline std::vector<std::u16string> RecordTexts(const TCompoRec& r) {
    std::vector<std::u16string> texts;
    for (const auto& text : r.Texts) {
        size_t n = 0;
        while (n < TARVERS_TEXT_UNITS && text[n] != u'\0') ++n;
        texts.emplace_back(text, n);
    }
    return texts;
}

// The texts named, followed by empty ones up to 20.
inline std::vector<std::u16string> Padded(std::vector<std::u16string> texts) {
    texts.resize(TARVERS_TEXT_COUNT);
    return texts;
}

// An entry of `kind` with its (Kind, Serial) and position; no part file (Letter 77).
inline build::V2Component V2Entry(uint8_t kind, uint8_t serial, int32_t x = 100, int32_t y = 200) {
    build::V2Component c;
    c.entry.Kind = kind;
    c.entry.Letter = v2::kNoPartFile;
    c.entry.Serial = serial;
    c.entry.EntryX = x;
    c.entry.EntryY = y;
    return c;
}

// The same with a part file named by `letter` and the entry's Serial.
inline build::V2Component V2EntryWithPart(uint8_t kind, uint8_t serial, uint8_t letter, Bytes part) {
    build::V2Component c = V2Entry(kind, serial);
    c.entry.Letter = letter;
    c.part = std::move(part);
    return c;
}

// Pin p of an entry connects to pin `peerPin` of (peerKind, peerSerial); the entry
// has at least p + 1 pins.
inline void Connect(build::V2Component& c, size_t p, uint8_t peerKind, uint8_t peerSerial, uint8_t peerPin) {
    c.entry.Pins[p].PeerKind = peerKind;
    c.entry.Pins[p].PeerSerial = peerSerial;
    c.entry.Pins[p].PeerPin = peerPin;
    if (c.entry.PinCount <= p) c.entry.PinCount = static_cast<uint8_t>(p + 1);
}

class V2Fixture : public OpenFixture {
protected:
    V2Fixture() {
        for (uint32_t t : kV2Types) modules[t] = &Module(t);
        // Records start from a clean slot with a sheet-sized box of 0 × 0, so that
        // positions are not clamped unless a test says so.
        TCompoRec slot;
        std::memset(&slot, kSlotFill, sizeof slot);
        slot.Width = 0;
        slot.Height = 0;
        host.newSlot = slot;
        host.view.Zoom = 100;
    }

    // Puts the eleven modules and the part database into the module table and binds.
    void InstallAll(std::vector<TModuleEntry> extra = {}) {
        extra.insert(extra.begin(), MakeModuleEntry(u"partbank.dll", bank.Handle(), 0));
        Install(extra);
        host.CallTarvel();
    }
    void SetUp() override { InstallAll(); }

    uint8_t OpenV2(const build::V2Circuit& c, bool merge = false) { return OpenBytes(build::BuildV2(c), merge); }

    FakeModule& Of(uint32_t type) { return *modules.at(type); }

    // What the temporary folder holds besides the folders of the test itself
    // (TempDir's, named tarvers-test-...): nothing after every open, as an open
    // makes no file.
    std::vector<std::string> TempLeftovers() const {
        std::vector<std::string> left;
        for (const std::string& e : partsTemp.Entries())
            if (e.rfind("tarvers-test-", 0) != 0) left.push_back(e);
        return left;
    }

    std::map<uint32_t, FakeModule*> modules;
    FakePartBank bank;
    TempDir partsTemp;
    ScopedEnv tmpdir{"TMPDIR", partsTemp.Path()};
    ScopedSettings settings;  // no settings file: the key does not open
};

}  // namespace tarvers::test
