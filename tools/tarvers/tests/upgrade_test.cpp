// tarvers upgrade on folders that hold what archives hold: circuits of every
// version, damaged and truncated ones, files that are no circuits, subfolders,
// a folder that cannot be read, a name that is not UTF-8, links and a FIFO, and
// workers that crash or hang.  The report must say what each file is, the exit
// status must follow, and nothing may change where nothing was asked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "scratch.h"
#include "tool_runner.h"

namespace tarvers::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::RunOptions;
using test::RunTool;
using test::RunToolAndSignal;
using test::ToolRun;

void Put(const std::string& path, const build::Bytes& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    build::WriteFile(path, bytes);
}
void PutText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    test::WriteText(path, text);
}

build::Bytes Cut(build::Bytes bytes, size_t n) {
    bytes.resize(n);
    return bytes;
}

// What the report must say of a file.
struct Expected {
    std::string outcome;
    std::optional<int> version;
    std::optional<int> components;
    std::string detail;  // the skip code of a skipped file, the stage of a failed one
    std::string reason;  // a part of the reason, or empty
};

std::map<std::string, json> ByFile(const json& report) {
    std::map<std::string, json> files;
    for (const json& f : report.at("files")) files[f.at("file").get<std::string>()] = f;
    return files;
}

void ExpectReport(const json& report, const std::map<std::string, Expected>& expected) {
    const std::map<std::string, json> files = ByFile(report);
    std::set<std::string> reported, wanted;
    for (const auto& [name, f] : files) reported.insert(name);
    for (const auto& [name, e] : expected) wanted.insert(name);
    EXPECT_EQ(reported, wanted);
    for (const auto& [name, e] : expected) {
        auto it = files.find(name);
        if (it == files.end()) continue;
        const json& f = it->second;
        SCOPED_TRACE(name + ": " + f.dump());
        EXPECT_EQ(f.at("outcome"), e.outcome);
        EXPECT_EQ(f.at("version").is_null() ? std::nullopt : std::optional<int>(f.at("version").get<int>()), e.version);
        EXPECT_EQ(f.at("components").is_null() ? std::nullopt : std::optional<int>(f.at("components").get<int>()),
                  e.components);
        if (e.outcome == "skipped") {
            EXPECT_EQ(f.value("skip", ""), e.detail);
        }
        if (e.outcome == "failed") {
            EXPECT_EQ(f.value("stage", ""), e.detail);
        }
        if (e.outcome != "converted") {
            EXPECT_FALSE(f.value("reason", "").empty());
        }
        if (!e.reason.empty()) {
            EXPECT_NE(f.value("reason", "").find(e.reason), std::string::npos);
        }
        EXPECT_TRUE(f.at("seconds").is_number());
    }
}

// What `show` says of a file: the expectation for the circuits whose opening
// the reference host decides (the samples, a version-2 circuit).
Expected AsShowSees(const std::string& path, int version) {
    const ToolRun show = RunTool({"show", path, "--json"});
    if (show.status == 0) {
        const json doc = json::parse(show.out);
        return {"converted", version, doc.at("count").get<int>(), "", ""};
    }
    std::string reason;
    const size_t at = show.err.find("Tarvers: ");
    if (at != std::string::npos) reason = show.err.substr(at + 9, show.err.find('\n', at) - at - 9);
    return {"failed", version, std::nullopt, "open", reason};
}

class Upgrade : public ::testing::Test {
protected:
    Upgrade() {
        // The tool may run as the user nobody: the folders are open to it to
        // read, and DEST goes into a folder that it can write.
        ::chmod(root.Path().c_str(), 0755);
        test::MakeFolder(src);
        test::MakeFolder(out, 0777);
    }

    ToolRun Upgrading(std::vector<std::string> args, RunOptions options = {}) {
        args.insert(args.begin(), "upgrade");
        return RunTool(args, options);
    }

    json Report(const std::string& path) {
        const std::string text = test::ReadText(path);
        try {
            return json::parse(text);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the report is no JSON: " << e.what() << "\n" << text;
            return json::object();
        }
    }

    tarvers::test::TempDir root;
    std::string src = root.File("src");
    std::string out = root.File("out");
    std::string dest = out + "/dest";
    std::string reportPath = out + "/report.json";
};

TEST_F(Upgrade, EveryKindOfFileOfAnArchiveGetsItsOutcome) {
    std::map<std::string, Expected> expected;
    auto circuit = [&](const std::string& rel, int version, size_t n) {
        Put(src + "/" + rel, test::PartsFile(version, n));
        expected[rel] = {"converted", version, static_cast<int>(n), "", ""};
    };
    circuit("v7.cir", 7, 3);
    circuit("v6.cir", 6, 4);
    circuit("v5.cir", 5, 5);
    circuit("sub/v4.cir", 4, 2);
    circuit("sub/deeper/v3.cir", 3, 6);
    // Circuits whose opening the reference host decides: what show says.
    Put(src + "/v2.cir", test::TwoSourcesV2());
    expected["v2.cir"] = AsShowSees(src + "/v2.cir", 2);
    for (const auto& e : fs::directory_iterator(test::SamplesPath())) {
        if (e.path().extension() != ".cir") continue;
        const std::string rel = "samples/" + e.path().filename().string();
        Put(src + "/" + rel, build::ReadFile(e.path().string()));
        expected[rel] = AsShowSees(e.path().string(), test::HeadVersion(e.path().string()));
    }

    // Damaged circuits: the plug-in's open fails, with its reason.
    Put(src + "/damaged/truncated-v7.cir", Cut(test::PartsFile(7, 3), 8 + sizeof(TCompoRec) + 100));
    expected["damaged/truncated-v7.cir"] = {"failed", 7, std::nullopt, "open", "ends before"};
    build::Circuit unknown = test::Parts(2);
    unknown.components[1].rec.TypeId = 0x0BADBEEF;
    Put(src + "/damaged/unknown-type-v6.cir", build::Build(6, unknown));
    expected["damaged/unknown-type-v6.cir"] = {"failed", 6, std::nullopt, "open",
                                               "no module serves component type 0x0BADBEEF"};
    build::Circuit more = test::Parts(2);
    more.countOverride = 40;
    Put(src + "/damaged/count-v5.cir", build::Build(5, more));
    expected["damaged/count-v5.cir"] = {"failed", 5, std::nullopt, "open", ""};
    Put(src + "/damaged/garbage-v4.cir", build::Bytes{4, 0, 0, 0, 'x', 'y', 'z', 'z', 'y'});
    expected["damaged/garbage-v4.cir"] = {"failed", 4, std::nullopt, "open", ""};
    Put(src + "/damaged/cut-v2.cir", Cut(test::TwoSourcesV2(), 30000));
    expected["damaged/cut-v2.cir"] = {"failed", 2, std::nullopt, "open", ""};

    // Files that are no circuits are skipped, whatever their name.
    auto other = [&](const std::string& rel, const std::string& bytes) {
        PutText(src + "/" + rel, bytes);
        expected[rel] = {"skipped", std::nullopt, std::nullopt, "not-a-circuit", "not a circuit"};
    };
    other("other/readme.txt", "Read me first.\n");
    other("other/empty.cir", "");
    other("other/tiny.cir", std::string("\x07\x00", 2));
    other("other/head-only-v7.cir", std::string("\x07\x00\x00\x00\x01\x00", 6));
    other("other/version-8.cir", std::string("\x08\x00\x00\x00\x00\x00\x00\x00", 8));
    other("other/version-1.cir", std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8));
    other("other/picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));

    // A name that is not UTF-8: reported and skipped, whatever the file is.
    Put(src + "/caf\xe9.cir", test::PartsFile(6, 2));
    expected["caf\xef\xbf\xbd.cir"] = {"skipped", 6, std::nullopt, "name-not-utf8", "UTF-8"};
    PutText(src + "/caf\xe9.txt", "notes");
    expected["caf\xef\xbf\xbd.txt"] = {"skipped", std::nullopt, std::nullopt, "not-a-circuit", ""};

    // A link is not followed, a FIFO not opened.
    ASSERT_EQ(::symlink("v7.cir", (src + "/link.cir").c_str()), 0);
    expected["link.cir"] = {"skipped", std::nullopt, std::nullopt, "symbolic-link", ""};
    ASSERT_EQ(::mkfifo((src + "/pipe.cir").c_str(), 0644), 0);
    expected["pipe.cir"] = {"skipped", std::nullopt, std::nullopt, "not-a-regular-file", ""};

    // A worker that crashes costs its file only.
    Put(src + "/faults/crash-me.cir", test::PartsFile(7, 2));
    expected["faults/crash-me.cir"] = {"failed", 7, std::nullopt, "worker", "the worker crashed (signal 11"};

    // A folder that cannot be read.
    Put(src + "/locked/inside.cir", test::PartsFile(7, 1));
    ::chmod((src + "/locked").c_str(), 0);
    expected["locked/"] = {"failed", std::nullopt, std::nullopt, "folder", "cannot be read"};

    const bool unreadable = test::RunningAsRoot() ? true : ::access((src + "/locked").c_str(), R_OK) != 0;
    ASSERT_TRUE(unreadable);
    ::chmod((src + "/locked").c_str(), 0755);
    const auto before = test::Snapshot(src);
    ::chmod((src + "/locked").c_str(), 0);

    // As someone whom a folder without read permission stops.
    RunOptions options = test::WithEnv({{"TARVERS_WORKER_FAULT", "crash:crash-me.cir"}});
    options.unprivileged = true;
    const ToolRun run = Upgrading({src, dest, "--jobs", "4", "--report", reportPath}, options);
    ::chmod((src + "/locked").c_str(), 0755);
    EXPECT_EQ(run.status, 1) << run.all();

    const json report = Report(reportPath);
    ExpectReport(report, expected);
    const std::map<std::string, json> files = ByFile(report);
    EXPECT_EQ(files.at("caf\xef\xbf\xbd.cir").at("nameBytes"), "636166e92e636972");
    EXPECT_EQ(report.at("counts").at("files"), expected.size());

    // DEST holds exactly the converted files, each of format 7 with its components.
    std::set<std::string> converted;
    for (const auto& [name, e] : expected)
        if (e.outcome == "converted") converted.insert(name);
    std::set<std::string> written;
    for (const auto& [rel, content] : test::Snapshot(dest))
        if (rel.back() != '/') written.insert(rel);
    EXPECT_EQ(written, converted);
    for (const std::string& rel : converted) {
        EXPECT_EQ(test::HeadVersion(dest + "/" + rel), 7) << rel;
        EXPECT_EQ(test::HeadCount(dest + "/" + rel), expected[rel].components.value_or(-1)) << rel;
    }
    // SRC is as it was.
    EXPECT_TRUE(test::Snapshot(src) == before);

    // The summary names every failure with its reason, and every skip.
    for (const auto& [name, e] : expected) {
        if (e.outcome == "converted" || name.find('\xef') != std::string::npos) continue;
        EXPECT_NE(run.out.find("\n  " + name + ": "), std::string::npos) << name << "\n" << run.out;
    }
    EXPECT_NE(run.out.find("\n  damaged/unknown-type-v6.cir: record 1: no module serves component type 0x0BADBEEF"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n  caf\\xE9.cir\n"), std::string::npos) << run.out;
    // Without a terminal the progress comes as plain lines.
    EXPECT_NE(run.err.find("upgrade: 0 of "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

// Both ways of starting a worker: a copy of the upgrade process, or the tool afresh.
class UpgradeWorkers : public Upgrade, public ::testing::WithParamInterface<const char*> {};

TEST_P(UpgradeWorkers, AWorkerThatHangsIsStoppedAndOneThatCrashesCostsItsFileOnly) {
    Put(src + "/hang-me.cir", test::PartsFile(7, 2));
    Put(src + "/crash-me.cir", test::PartsFile(6, 2));
    Put(src + "/fine.cir", test::PartsFile(5, 3));
    Put(src + "/sub/also-fine.cir", test::PartsFile(3, 1));
    const auto started = std::chrono::steady_clock::now();
    const ToolRun run =
        Upgrading({src, dest, "--jobs", "2", "--timeout", "4", "--workers", GetParam(), "--report", reportPath},
                  test::WithEnv({{"TARVERS_WORKER_FAULT", "hang:hang-me.cir,crash:crash-me.cir"}}));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(run.status, 1) << run.all();
    const json report = Report(reportPath);
    EXPECT_EQ(report.at("workers"), GetParam());
    ExpectReport(report, {{"hang-me.cir", {"failed", 7, std::nullopt, "timeout", "took longer than 4 s"}},
                          {"crash-me.cir", {"failed", 6, std::nullopt, "worker", "the worker crashed (signal 11"}},
                          {"fine.cir", {"converted", 5, 3, "", ""}},
                          {"sub/also-fine.cir", {"converted", 3, 1, "", ""}}});
    EXPECT_GE(ByFile(report).at("hang-me.cir").at("seconds").get<double>(), 4.0);
    EXPECT_LT(took, 30.0);
    // Nothing of the stopped files is left in DEST.
    std::set<std::string> written;
    for (const auto& [rel, content] : test::Snapshot(dest)) written.insert(rel);
    EXPECT_EQ(written, (std::set<std::string>{"fine.cir", "sub/", "sub/also-fine.cir"}));
    EXPECT_EQ(test::HeadVersion(dest + "/sub/also-fine.cir"), 7);
}

INSTANTIATE_TEST_SUITE_P(Starts, UpgradeWorkers, ::testing::Values("fork", "exec"));

TEST_F(Upgrade, AnInterruptedRunStopsItsWorkersAndStillReports) {
    // The largest file first: the one that hangs is the largest.
    Put(src + "/a-hang.cir", test::PartsFile(7, 9));
    for (int i = 0; i < 4; ++i) Put(src + "/b" + std::to_string(i) + ".cir", test::PartsFile(4, 1));
    // SIGINT as Ctrl-C sends it, once the run has begun; one job, so that the
    // files behind the one that hangs are never started.
    const ToolRun run = RunToolAndSignal(
        {"upgrade", src, dest, "--jobs", "1", "--timeout", "0", "--report", reportPath},
        test::WithEnv({{"TARVERS_WORKER_FAULT", "hang:a-hang.cir"}}),
        [](const std::string& err) { return err.find("upgrade: 0 of 5 files") != std::string::npos; }, SIGINT);
    EXPECT_EQ(run.status, 1) << run.all();
    const json report = Report(reportPath);
    ASSERT_TRUE(report.contains("files")) << run.all();
    for (const json& f : report.at("files")) {
        EXPECT_EQ(f.at("outcome"), "failed") << f.dump();
        EXPECT_EQ(f.at("stage"), "interrupted") << f.dump();
    }
    EXPECT_EQ(report.at("counts").at("failed"), 5);
    EXPECT_NE(run.out.find("upgrade: 0 converted, 5 failed"), std::string::npos) << run.out;
    EXPECT_TRUE(test::Snapshot(dest).empty());
}

TEST_F(Upgrade, EveryCircuitConvertedEndsWithStatusZero) {
    Put(src + "/a.cir", test::PartsFile(3, 2));
    Put(src + "/b/c.cir", test::PartsFile(6, 1));
    PutText(src + "/notes.txt", "not a circuit, and no failure");
    const ToolRun run = Upgrading({src, dest, "--report", "-"});
    EXPECT_EQ(run.status, 0) << run.all();
    // The report alone on standard output, the summary on standard error.
    const json report = json::parse(run.out);
    EXPECT_EQ(report.at("counts").at("converted"), 2);
    EXPECT_EQ(report.at("counts").at("failed"), 0);
    EXPECT_EQ(report.at("counts").at("notACircuit"), 1);
    EXPECT_NE(run.err.find("upgrade: 2 converted, 0 failed, 1 skipped"), std::string::npos) << run.err;
}

TEST_F(Upgrade, ACircuitLeftForItsNameFailsTheRun) {
    Put(src + "/good.cir", test::PartsFile(7, 1));
    Put(src + "/bad\xff.cir", test::PartsFile(7, 1));
    const ToolRun run = Upgrading({src, dest});
    EXPECT_EQ(run.status, 1) << run.all();
    EXPECT_NE(run.out.find("rename them"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(dest + "/bad\xff.cir"));
}

TEST_F(Upgrade, InPlaceReplacesEachCircuitAndLeavesEverythingElse) {
    Put(src + "/v3.cir", test::PartsFile(3, 4));
    Put(src + "/sub/v5.cir", test::PartsFile(5, 2));
    Put(src + "/v2.cir", test::TwoSourcesV2());
    Put(src + "/damaged.cir", Cut(test::PartsFile(6, 2), 3000));
    PutText(src + "/notes.txt", "left as it is");
    ::chmod((src + "/v3.cir").c_str(), 0640);
    const auto before = test::Snapshot(src);
    const Expected v2 = AsShowSees(src + "/v2.cir", 2);

    const ToolRun run = Upgrading({"--in-place", src, "--report", reportPath});
    EXPECT_EQ(run.status, 1) << run.all();
    ExpectReport(Report(reportPath), {{"v3.cir", {"converted", 3, 4, "", ""}},
                                      {"sub/v5.cir", {"converted", 5, 2, "", ""}},
                                      {"v2.cir", v2},
                                      {"damaged.cir", {"failed", 6, std::nullopt, "open", ""}},
                                      {"notes.txt", {"skipped", std::nullopt, std::nullopt, "not-a-circuit", ""}}});
    const auto after = test::Snapshot(src);
    // The same names: no backup, no temporary file left over.
    std::set<std::string> namesBefore, namesAfter;
    for (const auto& [n, c] : before) namesBefore.insert(n);
    for (const auto& [n, c] : after) namesAfter.insert(n);
    EXPECT_EQ(namesAfter, namesBefore);
    EXPECT_EQ(test::HeadVersion(src + "/v3.cir"), 7);
    EXPECT_EQ(test::HeadCount(src + "/v3.cir"), 4);
    EXPECT_EQ(test::HeadVersion(src + "/sub/v5.cir"), 7);
    EXPECT_EQ(after.at("damaged.cir"), before.at("damaged.cir"));
    EXPECT_EQ(after.at("notes.txt"), before.at("notes.txt"));
    EXPECT_EQ(after.at("v2.cir") == before.at("v2.cir"), v2.outcome == "failed");
    // The replaced file keeps its mode.
    struct stat st {};
    ASSERT_EQ(::stat((src + "/v3.cir").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(Upgrade, InPlaceWithBackupKeepsEachOriginalBesideItsFile) {
    Put(src + "/v4.cir", test::PartsFile(4, 3));
    Put(src + "/damaged.cir", Cut(test::PartsFile(7, 2), 100));
    // A backup of an earlier run is never replaced, and is no file to convert.
    Put(src + "/old.cir", test::PartsFile(7, 2));
    Put(src + "/old.cir.bak", test::PartsFile(3, 2));
    const auto before = test::Snapshot(src);

    const ToolRun run = Upgrading({"--in-place", "--backup", src, "--report", reportPath});
    EXPECT_EQ(run.status, 1) << run.all();
    ExpectReport(Report(reportPath), {{"v4.cir", {"converted", 4, 3, "", ""}},
                                      {"damaged.cir", {"failed", 7, std::nullopt, "open", ""}},
                                      {"old.cir", {"failed", 7, std::nullopt, "backup", "old.cir.bak exists already"}},
                                      {"old.cir.bak", {"skipped", std::nullopt, std::nullopt, "backup-copy", ""}}});
    const auto after = test::Snapshot(src);
    EXPECT_EQ(after.at("v4.cir.bak"), before.at("v4.cir"));
    EXPECT_EQ(test::HeadVersion(src + "/v4.cir"), 7);
    EXPECT_EQ(after.count("damaged.cir.bak"), 0u);
    EXPECT_EQ(after.at("damaged.cir"), before.at("damaged.cir"));
    EXPECT_EQ(after.at("old.cir"), before.at("old.cir"));
    EXPECT_EQ(after.at("old.cir.bak"), before.at("old.cir.bak"));
    EXPECT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(ByFile(Report(reportPath)).at("v4.cir").at("backup"), src + "/v4.cir.bak");
}

TEST_F(Upgrade, OptionsThatWouldHarmTheArchiveAreRefused) {
    Put(src + "/a.cir", test::PartsFile(7, 1));
    test::MakeFolder(src + "/sub");
    PutText(root.File("plain-file"), "x");
    struct Case {
        std::vector<std::string> args;
        std::string says;
        std::string mustNotExist;
    };
    const Case cases[] = {
        {{src, src + "/converted"}, "lies inside SRC", src + "/converted"},
        {{src, src + "/sub/converted"}, "lies inside SRC", src + "/sub/converted"},
        {{src, src}, "lies inside SRC", ""},
        {{src + "/sub", src}, "SRC " + src + "/sub lies inside DEST", ""},
        {{src, dest, "--backup"}, "--backup needs --in-place", dest},
        {{"--in-place", src, dest}, "give no DEST", dest},
        {{src}, "DEST is required", ""},
        {{root.File("nothing"), dest}, "cannot be read", dest},
        {{root.File("plain-file"), dest}, "is not a folder", dest},
        {{src, root.File("plain-file")}, "is not a folder", ""},
        {{src, dest, "--jobs", "0"}, "--jobs: 0 is out of range: give 1 to 4096", dest},
        {{src, dest, "--jobs", "abc"}, "--jobs: 'abc' is not a whole number", dest},
        {{src, dest, "--timeout", "-1"}, "--timeout: -1 is negative: give 0 or more seconds", dest},
        {{src, dest, "--from-list", root.File("no-list")}, "cannot be read", dest},
    };
    const auto before = test::Snapshot(src);
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const ToolRun run = Upgrading(c.args);
        EXPECT_EQ(run.status, 2) << run.all();
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Run 'tarvers upgrade --help' for more information."), std::string::npos) << run.err;
        if (!c.mustNotExist.empty()) {
            EXPECT_FALSE(fs::exists(c.mustNotExist));
        }
        EXPECT_TRUE(test::Snapshot(src) == before);
    }
}

TEST_F(Upgrade, AListNamesTheFilesAndFoldersToTake) {
    Put(src + "/a.cir", test::PartsFile(7, 1));
    Put(src + "/b.cir", test::PartsFile(6, 2));
    Put(src + "/sub/c.cir", test::PartsFile(5, 3));
    Put(src + "/sub/d.cir", test::PartsFile(4, 4));
    Put(root.File("outside.cir"), test::PartsFile(7, 1));
    Put(root.File("elsewhere/e.cir"), test::PartsFile(7, 1));
    ASSERT_EQ(::symlink(root.File("elsewhere").c_str(), (src + "/linked").c_str()), 0);
    const std::map<std::string, Expected> expected = {
        {"a.cir", {"converted", 7, 1, "", ""}},
        {"sub/c.cir", {"converted", 5, 3, "", ""}},
        {"sub/d.cir", {"converted", 4, 4, "", ""}},
        {"../outside.cir", {"failed", std::nullopt, std::nullopt, "list", "not inside SRC"}},
        {"missing.cir", {"failed", std::nullopt, std::nullopt, "read", "No such file"}},
        {"linked/e.cir", {"skipped", std::nullopt, std::nullopt, "symbolic-link", "through a symbolic link"}},
    };
    // One a line (a Windows line end too), a folder walked, a name listed twice once.
    test::WriteText(out + "/list",
                    "a.cir\r\nsub\n\n../outside.cir\nmissing.cir\n" + src + "/sub/c.cir\nlinked/e.cir\n");
    ToolRun run = Upgrading({src, dest, "--from-list", out + "/list", "--report", reportPath});
    EXPECT_EQ(run.status, 1) << run.all();
    ExpectReport(Report(reportPath), expected);
    EXPECT_FALSE(fs::exists(dest + "/b.cir"));

    // Apart by NUL bytes, from standard input.
    fs::remove_all(dest);
    const std::string list = std::string("a.cir") + '\0' + "sub/d.cir" + '\0';
    run = Upgrading({src, dest, "--from-list", "-", "--report", reportPath}, test::WithInput(list));
    EXPECT_EQ(run.status, 0) << run.all();
    ExpectReport(Report(reportPath),
                 {{"a.cir", {"converted", 7, 1, "", ""}}, {"sub/d.cir", {"converted", 4, 4, "", ""}}});
}

TEST_F(Upgrade, RenderDrawsTheOldAndTheNewCircuitBesideIt) {
    Put(src + "/sub/v3.cir", build::ReadFile(test::SamplesPath() + "/bridge-v3.cir"));
    const ToolRun run = Upgrading({src, dest, "--render", "--report", reportPath});
    ASSERT_EQ(run.status, 0) << run.all();
    const json file = ByFile(Report(reportPath)).at("sub/v3.cir");
    EXPECT_EQ(file.at("pictures"), json::array({dest + "/sub/v3.cir.old.svg", dest + "/sub/v3.cir.svg"}));
    size_t components[2] = {};
    for (size_t k = 0; k < 2; ++k) {
        pugi::xml_document xml;
        ASSERT_TRUE(xml.load_file(file.at("pictures")[k].get<std::string>().c_str()));
        components[k] = xml.select_nodes("//g[@class='component']").size();
    }
    EXPECT_EQ(components[0], 7u);
    EXPECT_EQ(components[1], components[0]);
    // Nothing beside the circuit in SRC.
    EXPECT_EQ(test::Snapshot(src).size(), 2u);
}

TEST_F(Upgrade, OnATerminalTheProgressIsABarRedrawnInPlace) {
    for (int i = 0; i < 6; ++i) Put(src + "/f" + std::to_string(i) + ".cir", test::PartsFile(3 + i % 5, 2));
    const std::string command = "'" + test::ToolPath() + "' upgrade --jobs 2 '" + src + "' '" + dest + "'";
    const ToolRun run = RunTool({"-qec", command, "/dev/null"}, test::WithProgram(TARVERS_SCRIPT));
    ASSERT_EQ(run.status, 0) << run.all();
    EXPECT_NE(run.out.find("\r[>"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("] 6/6  0 failed  "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" files/s  0 s left\x1b[K"), std::string::npos) << run.out;
    // The bar is taken away before the summary.
    EXPECT_NE(run.out.find("\r\x1b[Kupgrade: 6 converted, 0 failed"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tarvers::host
