// What the open tests share: a scratch file, the test host, and the comparison
// of records that ignores the fields an open replaces (block pointers and sizes).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "builders.h"
#include "fake_module.h"
#include "scratch.h"
#include "test_host.h"

namespace tarvers::test {

using Bytes = std::vector<uint8_t>;

// A component of `typeId` with a few distinct values; everything else zero.
inline build::Component Comp(uint32_t typeId, uint16_t number, int32_t x = 100, int32_t y = 200) {
    build::Component c;
    c.rec.TypeId = typeId;
    c.rec.SubType = 3;
    c.rec.Number = number;
    c.rec.PosX = x;
    c.rec.PosY = y;
    c.rec.Width = 40;
    c.rec.Height = 20;
    c.rec.Angle = 90;
    c.rec.Style = 6;
    c.rec.Aspect = 1;
    c.rec.TextsMode = 2;
    return c;
}

inline TCompoLink Link(uint32_t typeId, uint16_t number, uint8_t peer = 0) {
    TCompoLink l{};
    l.OffsetX = 4;
    l.OffsetY = -4;
    l.TypeId = typeId;
    l.Number = number;
    l.PeerSlot = peer;
    l.LinkAux = 0x77;
    return l;
}

inline void AddSide(build::Component& c, uint32_t typeId, Bytes data) {
    size_t k = c.sideData.size();
    c.rec.SideBlocks[k].TypeId = typeId;
    c.rec.SideBlocks[k].Size = static_cast<uint16_t>(data.size());
    c.sideData.push_back(std::move(data));
}

// Writes exactly the units of `text` into a field of as many units.
template <size_t N>
void SetWideUnits(char16_t (&field)[N], const std::u16string& text) {
    for (size_t i = 0; i < N; ++i) field[i] = i < text.size() ? text[i] : u'\0';
}

inline std::u16string Utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

inline Bytes Filled(size_t n, uint8_t first) {
    Bytes b;
    b.reserve(n);
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(first + i));
    return b;
}

// The record with the fields that an open sets itself cleared: ModData,
// ModDataSize, AreaSize, AreaData and the Data of every side block.
inline TCompoRec WithoutBlocks(TCompoRec r) {
    r.ModData = nullptr;
    r.ModDataSize = 0;
    r.AreaSize = 0;
    r.AreaData = nullptr;
    for (TSideBlock& b : r.SideBlocks) b.Data = nullptr;
    return r;
}

// Compares two records byte for byte, naming the first differing offset.
inline ::testing::AssertionResult SameRecord(const TCompoRec& got, const TCompoRec& want) {
    const auto* g = reinterpret_cast<const uint8_t*>(&got);
    const auto* w = reinterpret_cast<const uint8_t*>(&want);
    for (size_t i = 0; i < sizeof(TCompoRec); ++i)
        if (g[i] != w[i])
            return ::testing::AssertionFailure()
                   << "first difference at offset " << i << ": got " << int(g[i]) << ", want " << int(w[i]);
    return ::testing::AssertionSuccess();
}

inline bool AllBytes(const void* p, size_t n, uint8_t v) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != v) return false;
    return true;
}

inline Bytes BlockBytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return Bytes(b, b + n);
}

class OpenFixture : public ::testing::Test {
protected:
    OpenFixture() { host.SetFileName(path); }

    uint8_t OpenBytes(const Bytes& bytes, bool merge = false) {
        WriteBytes(path, bytes);
        return host.Open(merge);
    }
    uint8_t OpenCircuit(int version, const build::Circuit& c, bool merge = false) {
        return OpenBytes(build::Build(version, c), merge);
    }
    // A fake module of the host; Install() puts all of them into the module array
    // in the order they were made.
    FakeModule& Module(uint32_t typeId, uint16_t flags = 0, uint16_t slot = 0) {
        modules_.push_back(std::make_unique<FakeModule>(typeId, &host));
        modules_.back()->flags = flags;
        modules_.back()->slot = slot;
        return *modules_.back();
    }
    void Install(std::vector<TModuleEntry> extra = {}) {
        std::vector<TModuleEntry> entries;
        for (const auto& m : modules_) entries.push_back(m->Entry());
        entries.insert(entries.end(), extra.begin(), extra.end());
        host.SetModules(entries);
    }
    // Host checks that every open test wants: guards intact and no misuse.
    void ExpectHostClean() {
        EXPECT_TRUE(host.CheckGuards());
        for (const std::string& p : host.Problems()) ADD_FAILURE() << p;
    }

    TempDir dir;
    std::string path = dir.File("circuit.trvc");
    TestHost host;
    std::vector<std::unique_ptr<FakeModule>> modules_;
};

// The same tests for every format given as the parameter.
class EachFormat : public OpenFixture, public ::testing::WithParamInterface<int> {
protected:
    int Version() const { return GetParam(); }
    uint8_t Open(const build::Circuit& c, bool merge = false) { return OpenCircuit(Version(), c, merge); }
    // Formats 3 and 4 open with DocMode 1; the others take it from the header.
    int16_t OpenedDocMode(int16_t stored) const { return Version() <= 4 ? int16_t{1} : stored; }
};

inline std::string FormatName(const ::testing::TestParamInfo<int>& p) {
    return "v" + std::to_string(p.param);
}

// Names the instances of a (format, case) table.
struct VersionAndCase {
    template <typename T>
    std::string operator()(const ::testing::TestParamInfo<std::tuple<int, T>>& p) const {
        return "v" + std::to_string(std::get<0>(p.param)) + "_case" + std::to_string(p.index);
    }
};

}  // namespace tarvers::test
