// upgrade opens every file it saved again and compares it with what the source
// gave: with a module that loses a text on save, the files of that module fail
// with the text that went, and only they, leaving what their names held as it
// was; --no-verify lets them through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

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
        WriteSources();
        // The built-in modules, the resistor's InitFlag losing text 0 on save.
        json manifest = json::parse(DefaultManifestText());
        for (json& m : manifest["modules"])
            if (m["name"] == "resistor.dll") m["initFlag"] = {{"clearTexts", {0}}};
        test::WriteText(lossy, manifest.dump());
    }

    void WriteSources() {
        std::filesystem::remove_all(src);
        test::MakeFolder(src);
        build::WriteFile(src + "/resistors-v7.cir", test::PartsFile(7, 3));  // R1, C1, R2, each with text 0
        build::WriteFile(src + "/resistors-v4.cir", test::PartsFile(4, 2));  // R1, C1
        build::WriteFile(src + "/capacitor-v5.cir", [] {                     // C1 alone
            build::Circuit c = test::Parts(2);
            c.components.erase(c.components.begin());
            return build::Build(5, c);
        }());
        build::WriteFile(src + "/sources-v2.cir", test::TwoSourcesV2());
    }

    std::map<std::string, json> Upgrading(std::vector<std::string> more, int status) {
        std::vector<std::string> args{"upgrade", src, dest, "--modules", lossy, "--report", report};
        args.insert(args.end(), more.begin(), more.end());
        run = test::RunTool(args);
        EXPECT_EQ(run.status, status) << run.all();
        return FilesOfReport();
    }

    // The report's entries by the file's name.
    std::map<std::string, json> FilesOfReport() const {
        std::map<std::string, json> files;
        const json parsed = json::parse(test::ReadText(report));
        for (const json& f : parsed["files"]) files[f["file"]] = f;
        return files;
    }

    // DEST as a run with modules that lose nothing left it, and the sources
    // changed since, so that a second run converts them again.
    void WriteEarlierOutput() {
        ASSERT_EQ(test::RunTool({"upgrade", src, dest}).status, 0);
        const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 60, 0}};
        for (const auto& [name, content] : test::Snapshot(src))
            ::utimensat(AT_FDCWD, (src + "/" + name).c_str(), later, 0);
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

// What a file that must stay untouched is: its bytes, the file itself (no new
// one took its name), its mode and its time.
struct Untouched {
    std::string bytes;
    ino_t inode = 0;
    mode_t mode = 0;
    int64_t mtime = 0;
    bool operator==(const Untouched&) const = default;
};

Untouched Look(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {test::ReadText(path), st.st_ino, st.st_mode,
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::set<std::string> Names(const std::map<std::string, std::string>& snapshot) {
    std::set<std::string> names;
    for (const auto& [name, content] : snapshot) names.insert(name);
    return names;
}

// The file that fails its verification leaves what its name held exactly as it
// was, and nothing beside it: the source in place (no backup is left), the
// output of an earlier run in DEST.  The files that verify take their place.
struct FailingRun {
    const char* name;
    bool inPlace;
    std::vector<std::string> options;
    bool earlierOutput;  // DEST holds the files of a run with modules that lose nothing
};
const FailingRun kFailingRuns[] = {
    {"in place", true, {}, false},
    {"in place with a backup", true, {"--backup"}, false},
    {"into DEST, a second run", false, {}, true},
    {"into DEST with --skip-existing, the sources changed since", false, {"--skip-existing"}, true}};

TEST_F(Verify, AFileThatFailsLeavesWhatItsNameHeldAsItWas) {
    for (const FailingRun& c : kFailingRuns) {
        SCOPED_TRACE(c.name);
        WriteSources();
        std::filesystem::remove_all(dest);
        if (c.earlierOutput) WriteEarlierOutput();
        const std::string folder = c.inPlace ? src : dest;
        // In place a file in format 7 is left as it is.
        const std::vector<std::string> failing = c.inPlace
                                                     ? std::vector<std::string>{"resistors-v4.cir"}
                                                     : std::vector<std::string>{"resistors-v4.cir", "resistors-v7.cir"};
        const auto before = test::Snapshot(folder);
        std::map<std::string, Untouched> kept;
        for (const std::string& name : failing) kept[name] = Look(folder + "/" + name);

        std::vector<std::string> args = c.inPlace ? std::vector<std::string>{"upgrade", "--in-place", src}
                                                  : std::vector<std::string>{"upgrade", src, dest};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--modules", lossy, "--report", report});
        run = test::RunTool(args);
        EXPECT_EQ(run.status, 1) << run.all();
        std::map<std::string, json> files = FilesOfReport();

        for (const std::string& name : failing) {
            SCOPED_TRACE(name);
            EXPECT_EQ(files[name]["stage"], "verify") << files[name].dump(2);
            const bool saysKept =
                files[name].value("reason", "").find("DEST keeps the file it held before") != std::string::npos;
            EXPECT_EQ(saysKept, c.earlierOutput) << files[name].dump(2);
            EXPECT_TRUE(Look(folder + "/" + name) == kept[name]);
        }
        for (const char* name : {"capacitor-v5.cir", "sources-v2.cir"}) {
            EXPECT_EQ(files[name]["outcome"], "converted") << files[name].dump(2);
            EXPECT_EQ(test::HeadVersion(folder + "/" + name), 7) << name;
        }
        // No backup of a file left as it was, no temporary of a save.
        std::set<std::string> names = Names(before);
        if (c.inPlace && !c.options.empty()) names.insert({"capacitor-v5.cir.bak", "sources-v2.cir.bak"});
        EXPECT_EQ(Names(test::Snapshot(folder)), names);
    }
}

// A file replaced in place after its verification is the file the user had:
// its owner, group and mode (the set-group bit included) are the original's.
TEST_F(Verify, AFileReplacedInPlaceKeepsItsOwnerGroupAndMode) {
    const std::string file = src + "/capacitor-v5.cir";
    const bool root = test::RunningAsRoot();
    if (root) {
        ASSERT_EQ(::chown(file.c_str(), test::kNobody, test::kNobody), 0);
    }
    ASSERT_EQ(::chmod(file.c_str(), root ? 02604 : 0604), 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    run = test::RunTool({"upgrade", "--in-place", src, "--modules", lossy});
    EXPECT_EQ(run.status, 1) << run.all();  // the resistors fail
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was not replaced";
    EXPECT_EQ(test::HeadVersion(file), 7);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

}  // namespace
}  // namespace tarvers::host
