// upgrade opens every file it saved again and compares it with what the source
// gave: with a module that loses a text on save, the files of that module fail
// with the text that went, and only they; --no-verify lets them through.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "archive_fixtures.h"
#include "manifest.h"
#include "scratch.h"
#include "tool_runner.h"

namespace tarvers::host {
namespace {

using nlohmann::json;

class Verify : public ::testing::Test {
protected:
    Verify() {
        test::MakeFolder(src);
        build::WriteFile(src + "/resistors-v7.cir", test::PartsFile(7, 3));   // R1, C1, R2, each with text 0
        build::WriteFile(src + "/resistors-v4.cir", test::PartsFile(4, 2));   // R1, C1
        build::WriteFile(src + "/capacitor-v5.cir", [] {                   // C1 alone
            build::Circuit c = test::Parts(2);
            c.components.erase(c.components.begin());
            return build::Build(5, c);
        }());
        build::WriteFile(src + "/sources-v2.cir", test::TwoSourcesV2());
        // The built-in modules, the resistor's InitFlag losing text 0 on save.
        json manifest = json::parse(DefaultManifestText());
        for (json& m : manifest["modules"])
            if (m["name"] == "resistor.dll") m["initFlag"] = {{"clearTexts", {0}}};
        test::WriteText(lossy, manifest.dump());
    }

    std::map<std::string, json> Upgrading(std::vector<std::string> more, int status) {
        std::vector<std::string> args{"upgrade", src, dest, "--modules", lossy, "--report", report};
        args.insert(args.end(), more.begin(), more.end());
        run = test::RunTool(args);
        EXPECT_EQ(run.status, status) << run.all();
        std::map<std::string, json> files;
        const json parsed = json::parse(test::ReadText(report));
        for (const json& f : parsed["files"]) files[f["file"]] = f;
        return files;
    }

    tarvers::test::TempDir dir;
    std::string src = dir.File("old");
    std::string dest = dir.File("new");
    std::string lossy = dir.File("lossy.json");
    std::string report = dir.File("report.json");
    test::ToolRun run;
};

TEST_F(Verify, FilesThatDoNotComeBackTheSameFail) {
    auto files = Upgrading({}, 1);
    for (const char* name : {"resistors-v7.cir", "resistors-v4.cir"}) {
        SCOPED_TRACE(name);
        const json& f = files[name];
        EXPECT_EQ(f["outcome"], "failed") << f.dump(2);
        EXPECT_EQ(f["stage"], "verify");
        EXPECT_NE(f.value("reason", "").find("R1 (0x0A100001) texts[0]: \"1k\" \u2192 (none)"), std::string::npos)
            << f.dump(2);
        EXPECT_EQ(f["verify"]["result"], "differs");
        EXPECT_EQ(f["verify"]["fields"][0]["field"], "texts[0]");
        EXPECT_EQ(f["verify"]["fields"][0]["component"], "R1");
        // Only converted circuits go to DEST.
        EXPECT_FALSE(std::filesystem::exists(dest + "/" + name));
    }
    for (const char* name : {"capacitor-v5.cir", "sources-v2.cir"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(files[name]["outcome"], "converted") << files[name].dump(2);
        EXPECT_EQ(files[name]["verify"]["result"], "same");
        EXPECT_EQ(files[name]["verify"]["differences"], 0);
    }
    // The summary names the field that went.
    EXPECT_NE(run.out.find("resistors-v4.cir: the saved file does not hold what the source gave: R1 (0x0A100001) "
                           "texts[0]"),
              std::string::npos)
        << run.out;
}

TEST_F(Verify, NoVerifyLetsThemThrough) {
    auto files = Upgrading({"--no-verify"}, 0);
    for (const auto& [name, f] : files) {
        EXPECT_EQ(f["outcome"], "converted") << name;
        EXPECT_FALSE(f.contains("verify")) << name;
    }
}

TEST_F(Verify, InPlaceWithABackupKeepsTheOriginal) {
    const std::string original = test::ReadText(src + "/resistors-v4.cir");
    run = test::RunTool({"upgrade", "--in-place", "--backup", src, "--modules", lossy});
    EXPECT_EQ(run.status, 1) << run.all();
    EXPECT_EQ(test::ReadText(src + "/resistors-v4.cir.bak"), original);
}

}  // namespace
}  // namespace tarvers::host
