// The host of the open tests: four component modules beside an unused entry,
// circuit files written by the builders, and AncVersions on the real DLL.
#pragma once

#include <cstring>
#include <set>
#include <string>

#include "builders.h"
#include "win_host.h"

namespace wintest {

namespace build = tarvers::build;

// Module A: every entry point, a module data block and 6 bytes of area data
// that OpenCompo fills; numbering slot 5.
constexpr uint32_t kTypeA = 0x0A00000A;
// Module B: no OpenCompo, so the stored area data are read; shared slot 81.
constexpr uint32_t kTypeB = 0x0B00000B;
// Module C: no AreaCompo, own slot 1, so ChangeCompo runs.
constexpr uint32_t kTypeC = 0x0C00000C;
// Module D sits behind the entry without a handle: no record and no side block
// ever reaches it, but links to it are renumbered in its slot 10.
constexpr uint32_t kTypeD = 0x0D00000D;
// In no module entry at all.
constexpr uint32_t kTypeNone = 0x0F0F0F0F;

constexpr uint8_t kOpenFill = 0xA5;
constexpr uint16_t kChangeMark = 0xC4C4;

inline FakeCompoConfig ConfigA() {
    FakeCompoConfig c{};
    c.MemDonDll = 8;
    c.AreaSize = 6;
    c.Fill = kOpenFill;
    c.PointX = 5;
    c.PointY = 6;
    return c;
}
inline FakeCompoConfig ConfigB() {
    FakeCompoConfig c{};
    c.AreaSize = 4;
    return c;
}
inline FakeCompoConfig ConfigC() {
    FakeCompoConfig c{};
    c.ChangeMark = kChangeMark;
    return c;
}

// A component of a file: a sample record with its area data.
inline build::Component MakeComponent(uint32_t typeId, uint16_t number, int seed, build::Bytes area = {}) {
    build::Component c;
    c.rec = SampleRecord(typeId, number, seed);
    c.area = std::move(area);
    return c;
}
// Adds the next side block to a component of a file, with its data.
inline void AddSideBlock(build::Component& c, uint32_t typeId, build::Bytes data) {
    size_t k = c.sideData.size();
    c.rec.SideBlocks[k].TypeId = typeId;
    c.rec.SideBlocks[k].Size = static_cast<uint16_t>(data.size());
    c.sideData.push_back(std::move(data));
}

class OpenTest : public PluginTest {
protected:
    enum Entry { kEntryA, kEntryB, kEntryC, kEntryUnused, kEntryD };

    void SetUp() override {
        PluginTest::SetUp();
        moduleA = std::make_unique<FakeModule>(L"fakecompo", ConfigA());
        moduleB = std::make_unique<FakeModule>(L"fakecompo_noopen", ConfigB());
        moduleC = std::make_unique<FakeModule>(L"fakecompo_noarea", ConfigC());
        moduleD = std::make_unique<FakeModule>(L"fakecompo", ConfigA());
        SetModules(2, 2);
        TCircuitDoc& d = host->doc();
        d.SlotMax[5] = 2;
        d.SlotMax[81] = 10;
        d.SlotMax[10] = 50;
        file = PathFor(L"circuit.trvc");
        host->SetFileName(file);
    }

    // flagsC: the flags of module C's entry (2 = own slot, and ChangeCompo runs);
    // `more` go behind C, before the unused entry.
    void SetModules(uint16_t flagsA, uint16_t flagsC, const std::vector<ModuleSetup>& more = {}) {
        ModuleSetup unused;
        unused.useCount = 9;
        std::vector<ModuleSetup> entries = {{u"a.dll", moduleA->handle(), kTypeA, flagsA, 4, 9},
                                            {u"b.dll", moduleB->handle(), kTypeB, 0, 7, 9},
                                            {u"c.dll", moduleC->handle(), kTypeC, flagsC, 0, 9}};
        entries.insert(entries.end(), more.begin(), more.end());
        entries.push_back(unused);
        entries.push_back({u"d.dll", moduleD->handle(), kTypeD, 2, 9, 9});
        host->SetModules(entries);
    }

    // Makes every module move the host's component array during its calls.
    void ModulesMoveCompos() {
        for (auto [module, config] : {std::pair{moduleA.get(), ConfigA()}, std::pair{moduleB.get(), ConfigB()},
                                      std::pair{moduleC.get(), ConfigC()}}) {
            config.MoveCompos = FAKE_MOVE_IN_AREA | FAKE_MOVE_IN_OPEN | FAKE_MOVE_IN_CHANGE;
            module->Configure(config);
        }
    }

    uint8_t Open(bool merge) {
        return plugin->AncVersions(host->appWindow(), host->docRef(), host->viewRef(), host->gridRef(),
                                   host->tableRef(), host->infoRef(), merge ? 1 : 0);
    }
    uint8_t OpenFile(const build::Bytes& bytes, bool merge = false) {
        WriteBytes(file, bytes);
        return Open(merge);
    }

    // A block that the host handed out, holding exactly `content`.
    void ExpectBlock(const void* block, const Bytes& content, const char* what) {
        std::optional<size_t> size = host->BlockSize(block);
        ASSERT_TRUE(size.has_value()) << what << " is not a block of the host";
        ASSERT_EQ(*size, content.size()) << what;
        EXPECT_TRUE(std::memcmp(block, content.data(), content.size()) == 0) << what << " holds other bytes";
    }
    void ExpectSideBlocks(const TCompoRec& r, const std::vector<std::pair<uint32_t, Bytes>>& blocks) {
        for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k) {
            SCOPED_TRACE("side block " + std::to_string(k));
            const TSideBlock& b = r.SideBlocks[k];
            if (k < blocks.size()) {
                EXPECT_EQ(b.TypeId, blocks[k].first);
                EXPECT_EQ(b.Size, blocks[k].second.size());
                ExpectBlock(b.Data, blocks[k].second, "the side block's data");
            } else {
                EXPECT_EQ(b.Size, 0);
                EXPECT_EQ(b.Data, nullptr);
            }
        }
    }
    static std::set<std::string> WithoutSideBlocks(std::set<std::string> ignore) {
        for (size_t b = 0; b < TARVERS_SIDE_BLOCKS; ++b)
            for (const char* f : {".TypeId", ".Size", ".Pad", ".Data"})
                ignore.insert("SideBlocks[" + std::to_string(b) + "]" + f);
        return ignore;
    }
    // The document fields that changed, as a set of names.
    static std::set<std::string> Changed(const TCircuitDoc& before, const TCircuitDoc& after) {
        std::vector<std::string> names = DocDiff(before, after);
        return std::set<std::string>(names.begin(), names.end());
    }
    static std::string Names(const std::set<std::string>& names) {
        return Join(std::vector<std::string>(names.begin(), names.end()));
    }

    std::unique_ptr<FakeModule> moduleA;
    std::unique_ptr<FakeModule> moduleB;
    std::unique_ptr<FakeModule> moduleC;
    std::unique_ptr<FakeModule> moduleD;
    std::wstring file;
};

}  // namespace wintest
