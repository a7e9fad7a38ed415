// tarvers upgrade on folders that hold what archives hold: circuits of every
// version, damaged and truncated ones, files that are no circuits, subfolders,
// a folder that cannot be read, a name that is not UTF-8, links and a FIFO, and
// workers that crash or hang.  The report must say what each file is, the exit
// status must follow, and nothing may change where nothing was asked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <pugixml.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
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
// The text counterpart of Put. WriteText opens the file in binary mode and truncates it, so NUL
// bytes and line ends arrive as given, and it throws when the write fails, which stops the test
// before it runs the tool on half a fixture.
void PutText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    test::WriteText(path, text);
}

// Takes the bytes by value, so the caller's circuit stays whole. n must not exceed the present
// size: resize would then lengthen the file instead of cutting it.
build::Bytes Cut(build::Bytes bytes, size_t n) {
    bytes.resize(n);
    return bytes;
}

// What the report must say of a file.
struct Expected {
    // Compared as text with the report's "outcome". The tables below use "converted", "failed",
    // "skipped" and "not-a-circuit", and the choice decides which of the other members
    // ExpectReport looks at.
    std::string outcome;
    // nullopt demands a JSON null in the report, not a missing member. A file can fail or be
    // skipped and still have a version, when its head could be read.
    std::optional<int> version;
    // Set for converted files and nullopt otherwise, as a count is known once the circuit has been
    // opened and saved.
    std::optional<int> components;
    std::string detail;  // the skip code of a skipped file, the stage of a failed one
    // An empty text turns off the search for a part of the reason, but a file that was not
    // converted must still give some reason.
    std::string reason;  // a part of the reason, or empty
};

// Indexes the report's files by name, holding copies, so the map stays valid after the report is
// gone. Two entries of one name would fall together, the later one winning. A report without
// "files", such as the empty object that Report returns after a parse error, makes at() throw,
// which fails the test.
std::map<std::string, json> ByFile(const json& report) {
    std::map<std::string, json> files;
    for (const json& f : report.at("files")) files[f.at("file").get<std::string>()] = f;
    return files;
}

// Compares the two sets of names first, so both a file missing from the report and one too many
// show up in a single message. The loop then goes through the expected files and checks the
// members that their outcome calls for.
void ExpectReport(const json& report, const std::map<std::string, Expected>& expected) {
    const std::map<std::string, json> files = ByFile(report);
    std::set<std::string> reported, wanted;
    for (const auto& [name, f] : files) reported.insert(name);
    for (const auto& [name, e] : expected) wanted.insert(name);
    EXPECT_EQ(reported, wanted);
    for (const auto& [name, e] : expected) {
        auto it = files.find(name);
        // The comparison of the sets has already reported this name as missing, and there is no
        // entry to look into.
        if (it == files.end()) continue;
        const json& f = it->second;
        SCOPED_TRACE(name + ": " + f.dump());
        EXPECT_EQ(f.at("outcome"), e.outcome);
        // Turns the JSON null into nullopt, so that null against a number fails in either
        // direction. at() throws when the member is absent, so the tool has to write the null out.
        EXPECT_EQ(f.at("version").is_null() ? std::nullopt : std::optional<int>(f.at("version").get<int>()), e.version);
        EXPECT_EQ(f.at("components").is_null() ? std::nullopt : std::optional<int>(f.at("components").get<int>()),
                  e.components);
        if (e.outcome == "skipped") {
            EXPECT_EQ(f.value("skip", ""), e.detail);
        }
        if (e.outcome == "failed") {
            EXPECT_EQ(f.value("stage", ""), e.detail);
        }
        // Applies to files that are no circuits as well as to failed and skipped ones: whatever
        // was not converted must say why, even where the table expects no particular words.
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
    // Asks the tool's own `show` and turns its answer into an expectation, so the test need not
    // know whether the host can open this circuit. The version comes from the caller, because show
    // is consulted just for the component count or the error.
    const ToolRun show = RunTool({"show", path, "--json"});
    if (show.status == 0) {
        const json doc = json::parse(show.out);
        return {"converted", version, doc.at("count").get<int>(), "", ""};
    }
    std::string reason;
    const size_t at = show.err.find("Tarvers: ");
    // Takes the rest of the line after the nine characters of the mark. With "Tarvers: bad\n" at 0
    // the line end is at 12, so 12 - 0 - 9 = 3 characters, "bad", are kept. Without a line end the
    // length becomes huge and substr stops at the end of the text.
    if (at != std::string::npos) reason = show.err.substr(at + 9, show.err.find('\n', at) - at - 9);
    // When the mark was not found the reason stays empty, and ExpectReport then asks for any
    // reason at all instead of a certain one.
    return {"failed", version, std::nullopt, "open", reason};
}

// Gives each test a scratch folder of its own with SRC made and empty, and a writable folder
// beside it for DEST and the report. GoogleTest builds a new fixture object for each test, so
// nothing carries over. Tests fill src with Put, run Upgrading, then read the result with Report
// and test::Snapshot.
class Upgrade : public ::testing::Test {
protected:
    Upgrade() {
        // The tool may run as the user nobody: the folders are open to it to
        // read, and DEST goes into a folder that it can write.
        ::chmod(root.Path().c_str(), 0755);
        // DEST itself is not made here. Tests of refused or stopped runs rely on that when they
        // check that the tool did not create it.
        test::MakeFolder(src);
        test::MakeFolder(out, 0777);
    }

    // Puts the subcommand in front of the arguments and runs the tool in the tests' environment.
    // The tests below expect status 0 when nothing failed, 1 when some file or the report did, 2
    // for refused options and 128 plus the signal after an interrupt.
    ToolRun Upgrading(std::vector<std::string> args, RunOptions options = {}) {
        args.insert(args.begin(), "upgrade");
        return RunTool(args, options);
    }

    // A missing report reads as an empty text, which does not parse, so it ends in the same
    // failure as a broken one. The failure is not fatal here: the caller goes on with an empty
    // object, and its first at() on a member throws.
    json Report(const std::string& path) {
        const std::string text = test::ReadText(path);
        try {
            return json::parse(text);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the report is no JSON: " << e.what() << "\n" << text;
            return json::object();
        }
    }

    // Must stay the first member: the paths below are initialised from it in the order of
    // declaration, and dest and reportPath in turn from out.
    tarvers::test::TempDir root;
    std::string src = root.File("src");
    std::string out = root.File("out");
    std::string dest = out + "/dest";
    std::string reportPath = out + "/report.json";
};

// Builds the folder and the table of expected outcomes side by side, keyed by the names the report
// uses, then runs the tool once over everything. One run matters: a crash, an unreadable folder
// and damaged files must not disturb the outcome of their neighbours.
TEST_F(Upgrade, EveryKindOfFileOfAnArchiveGetsItsOutcome) {
    std::map<std::string, Expected> expected;
    // Writes a circuit of n components and enters it as converted with the version it had before
    // the upgrade, since the report gives the source's version and not the 7 of the output.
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
        // show runs on the original sample, while the upgrade gets the copy under samples/. The
        // version is read from the file's head, so samples of any version can be added to the
        // folder without touching this test.
        expected[rel] = AsShowSees(e.path().string(), test::HeadVersion(e.path().string()));
    }

    // Damaged circuits: the plug-in's open fails, with its reason.
    Put(src + "/damaged/truncated-v7.cir", Cut(test::PartsFile(7, 3), 8 + sizeof(TCompoRec) + 100));
    // The file keeps its head, one whole component record and 100 bytes more, so it is still
    // recognised as version 7. It must therefore fail at the open and not pass for a file that is
    // no circuit.
    expected["damaged/truncated-v7.cir"] = {"failed", 7, std::nullopt, "open", "bytes long; "};
    build::Circuit unknown = test::Parts(2);
    // Index 1 is the second component. The summary checked further down calls it "record 1", so
    // the tool counts records from 0 as well.
    unknown.components[1].rec.TypeId = 0x0BADBEEF;
    Put(src + "/damaged/unknown-type-v6.cir", build::Build(6, unknown));
    expected["damaged/unknown-type-v6.cir"] = {"failed", 6, std::nullopt, "open",
                                               "no module serves component type 0x0BADBEEF"};
    build::Circuit more = test::Parts(2);
    more.countOverride = 40;
    Put(src + "/damaged/count-v5.cir", build::Build(5, more));
    expected["damaged/count-v5.cir"] = {"failed", 5, std::nullopt, "open", ""};
    // The first four bytes read as version 4, which is enough for the file to be taken for a
    // circuit. What follows makes no sense, so the outcome is a failed open.
    Put(src + "/damaged/garbage-v4.cir", build::Bytes{4, 0, 0, 0, 'x', 'y', 'z', 'z', 'y'});
    expected["damaged/garbage-v4.cir"] = {"failed", 4, std::nullopt, "open", ""};
    Put(src + "/damaged/cut-v2.cir", Cut(test::TwoSourcesV2(), 30000));
    expected["damaged/cut-v2.cir"] = {"failed", 2, std::nullopt, "open", ""};

    // Files that are no circuits are skipped, whatever their name.
    auto other = [&](const std::string& rel, const std::string& bytes) {
        // The expected version is null even where the first byte looks like one: a file that is
        // not recognised gets no version in the report.
        PutText(src + "/" + rel, bytes);
        expected[rel] = {"not-a-circuit", std::nullopt, std::nullopt, "", "not a circuit"};
    };
    other("other/readme.txt", "Read me first.\n");
    other("other/empty.cir", "");
    // The length is given because the bytes contain a NUL. Built from the literal alone, the
    // string would end before it, and the file would have one byte instead of two.
    other("other/tiny.cir", std::string("\x07\x00", 2));
    // Starts like a version-7 circuit but is six bytes long, too short to be recognised. The two
    // files after it have eight bytes and fail on the version instead: 8 and 1 lie on either side
    // of the versions 2 to 7 that the tool converts.
    other("other/head-only-v7.cir", std::string("\x07\x00\x00\x00\x01\x00", 6));
    other("other/version-8.cir", std::string("\x08\x00\x00\x00\x00\x00\x00\x00", 8));
    other("other/version-1.cir", std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8));
    other("other/picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));

    // A name that is not UTF-8: reported and skipped, whatever the file is.
    Put(src + "/caf\xe9.cir", test::PartsFile(6, 2));
    // The lone byte E9 is not valid UTF-8, so the report shows the replacement character, EF BF
    // BD, in its place. The version is still 6: the head was read before the file was skipped for
    // its name.
    expected["caf\xef\xbf\xbd.cir"] = {"skipped", 6, std::nullopt, "name-not-utf8", "UTF-8"};
    PutText(src + "/caf\xe9.txt", "notes");
    // The same name problem on a file that is no circuit does not turn it into a skipped one. What
    // the file is gets decided first, since nothing would have been written for it anyway.
    expected["caf\xef\xbf\xbd.txt"] = {"not-a-circuit", std::nullopt, std::nullopt, "", ""};

    // A link is not followed, a FIFO not opened.
    ASSERT_EQ(::symlink("v7.cir", (src + "/link.cir").c_str()), 0);
    // The target v7.cir converts without trouble in this same run, so the link is passed over for
    // being a link. The version is null because nothing was read through it.
    expected["link.cir"] = {"skipped", std::nullopt, std::nullopt, "symbolic-link", ""};
    // Opening a FIFO for reading waits until somebody opens it for writing, which nobody does
    // here. A tool that tried would hang on this entry.
    ASSERT_EQ(::mkfifo((src + "/pipe.cir").c_str(), 0644), 0);
    expected["pipe.cir"] = {"skipped", std::nullopt, std::nullopt, "not-a-regular-file", ""};

    // A worker that crashes costs its file only.
    Put(src + "/faults/crash-me.cir", test::PartsFile(7, 2));
    expected["faults/crash-me.cir"] = {"failed", 7, std::nullopt, "worker", "the worker crashed (signal 11"};

    // A folder that cannot be read.
    Put(src + "/locked/inside.cir", test::PartsFile(7, 1));
    ::chmod((src + "/locked").c_str(), 0);
    // A folder is reported under its name with a slash at the end. The file inside has no entry in
    // the table, so it must not appear in the report: the tool cannot know of it.
    expected["locked/"] = {"failed", std::nullopt, std::nullopt, "folder", "cannot be read"};

    // As root, access() would call the folder readable whatever its mode, although the run itself
    // goes without that power. Root is therefore taken to be fine, and for another user the test
    // makes sure that mode 0 really shuts the folder.
    const bool unreadable = test::RunningAsRoot() ? true : ::access((src + "/locked").c_str(), R_OK) != 0;
    ASSERT_TRUE(unreadable);
    ::chmod((src + "/locked").c_str(), 0755);
    // Taken while the folder is open, because the snapshot has to read locked/inside.cir too. The
    // comparison after the run is made with the folder open again, so both snapshots see the same
    // tree.
    const auto before = test::Snapshot(src);
    ::chmod((src + "/locked").c_str(), 0);

    // As someone whom a folder without read permission stops.
    RunOptions options = test::WithEnv({{"TARVERS_WORKER_FAULT", "crash:crash-me.cir"}});
    // Has an effect when the tests run as root: the child then gives up the capabilities that pass
    // over permissions. For other users the run is the same as without it.
    options.unprivileged = true;
    const ToolRun run = Upgrading({src, dest, "--jobs", "4", "--report", reportPath}, options);
    ::chmod((src + "/locked").c_str(), 0755);
    EXPECT_EQ(run.status, 1) << run.all();

    const json report = Report(reportPath);
    ExpectReport(report, expected);
    const std::map<std::string, json> files = ByFile(report);
    // The name's bytes in hexadecimal: 63 61 66 is "caf", e9 the odd byte, 2e 63 69 72 ".cir". The
    // name shown in the report has lost the byte, so this member is what still identifies the file
    // on disk.
    EXPECT_EQ(files.at("caf\xef\xbf\xbd.cir").at("nameBytes"), "636166e92e636972");
    EXPECT_EQ(report.at("counts").at("files"), expected.size());

    // DEST holds exactly the converted files, each of format 7 with its components.
    std::set<std::string> converted;
    // Folders in a snapshot end with a slash and are left out of the comparison. Comparing the two
    // sets finds a missing output as well as one for a file that failed or was skipped.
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
        // Names that held the byte E9 are passed over, because the summary does not print them as
        // the report does. It writes the byte as an escape, caf\xE9.cir, which is checked
        // separately below.
        if (e.outcome == "converted" || name.find('\xef') != std::string::npos) continue;
        EXPECT_NE(run.out.find("\n  " + name + ": "), std::string::npos) << name << "\n" << run.out;
    }
    EXPECT_NE(
        run.out.find("\n  damaged/unknown-type-v6.cir: format 6: record 1: no module serves component type 0x0BADBEEF"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n  caf\\xE9.cir\n"), std::string::npos) << run.out;
    // Without a terminal the progress comes as plain lines.
    EXPECT_NE(run.err.find("upgrade: 0 of "), std::string::npos) << run.err;
    // A carriage return is how the bar on a terminal is redrawn. In a captured stream it would run
    // the lines together.
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

TEST_F(Upgrade, AWorkerThatHangsIsStoppedAndOneThatCrashesCostsItsFileOnly) {
    // In folders of their own, which the workers make in DEST before they stop.
    Put(src + "/new/hang-me.cir", test::PartsFile(7, 2));
    Put(src + "/other/deeper/crash-me.cir", test::PartsFile(6, 2));
    Put(src + "/fine.cir", test::PartsFile(5, 3));
    Put(src + "/sub/also-fine.cir", test::PartsFile(3, 1));
    const auto started = std::chrono::steady_clock::now();
    // The fault variable takes several entries apart by commas, each a fault and the file name it
    // strikes. With two jobs both faults can be under way at once, and the two good files need a
    // worker after them or beside them.
    const ToolRun run = Upgrading({src, dest, "--jobs", "2", "--timeout", "1.5", "--report", reportPath},
                                  test::WithEnv({{"TARVERS_WORKER_FAULT", "hang:hang-me.cir,crash:crash-me.cir"}}));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(run.status, 1) << run.all();
    const json report = Report(reportPath);
    ExpectReport(report,
                 {{"new/hang-me.cir", {"failed", 7, std::nullopt, "timeout", "took longer than 1.5 s"}},
                  {"other/deeper/crash-me.cir", {"failed", 6, std::nullopt, "worker", "the worker crashed (signal 11"}},
                  {"fine.cir", {"converted", 5, 3, "", ""}},
                  {"sub/also-fine.cir", {"converted", 3, 1, "", ""}}});
    // The time of the stopped file covers the whole wait up to the limit, so it cannot be less
    // than 1.5 s. The bound on the whole run is set wide, to fail for a hang and not for a slow
    // machine.
    EXPECT_GE(ByFile(report).at("new/hang-me.cir").at("seconds").get<double>(), 1.5);
    EXPECT_LT(took, 30.0);
    // The two stopped workers were replaced: four processes at least.
    EXPECT_GE(report.at("workersStarted").get<int>(), 3);
    // Nothing of the stopped files is left in DEST, not even their folders.
    std::set<std::string> written;
    // Folders are kept in this set on purpose: an empty new/ or other/deeper/ left behind by a
    // stopped worker would show up here, where FilesIn would hide it.
    for (const auto& [rel, content] : test::Snapshot(dest)) written.insert(rel);
    EXPECT_EQ(written, (std::set<std::string>{"fine.cir", "sub/", "sub/also-fine.cir"}));
    EXPECT_EQ(test::HeadVersion(dest + "/sub/also-fine.cir"), 7);
}

TEST_F(Upgrade, AnInterruptedRunStopsItsWorkersAndSaysWhatWasNotStarted) {
    // With one job and the name a/a-hang.cir this file comes first and holds the run. The four
    // files b0 to b3 stay behind it, which gives the five files counted below.
    Put(src + "/a/a-hang.cir", test::PartsFile(7, 9));
    for (int i = 0; i < 4; ++i) Put(src + "/b" + std::to_string(i) + ".cir", test::PartsFile(4, 1));
    // SIGINT as Ctrl-C sends it, once the run has begun; one job, so that the
    // files behind the one that hangs are never started.
    const ToolRun run = RunToolAndSignal(
        {"upgrade", src, dest, "--jobs", "1", "--timeout", "0", "--report", reportPath},
        test::WithEnv({{"TARVERS_WORKER_FAULT", "hang:a-hang.cir"}}),
        [](const std::string& err) { return err.find("upgrade: 0 of ") != std::string::npos; }, SIGINT);
    // 128 plus the number of SIGINT, which is 2: the status a shell gives for a program ended by
    // that signal. The tool exits with it by itself, after writing its report and summary.
    EXPECT_EQ(run.status, 130) << run.all();
    const json report = Report(reportPath);
    ASSERT_TRUE(report.contains("files")) << run.all();
    EXPECT_EQ(report.at("interrupted"), true);
    EXPECT_EQ(report.at("signal"), "SIGINT");
    for (const json& f : report.at("files")) {
        // This holds for the hanging file too. Its worker was stopped before anything was saved,
        // so the report treats it as untouched and a later run can take it up.
        EXPECT_EQ(f.at("outcome"), "not-started") << f.dump();
    }
    EXPECT_EQ(report.at("counts").at("notStarted"), 5);
    EXPECT_EQ(report.at("counts").at("files"), 5);
    EXPECT_NE(run.out.find("upgrade: interrupted after 0 of 5 files: 0 converted, 0 failed, 5 not started\n"),
              std::string::npos)
        << run.out;
    // The summary gives the number of files not started and does not list them, so that stopping a
    // large run does not print the rest of the archive.
    EXPECT_EQ(run.out.find("b0.cir"), std::string::npos) << run.out;
    EXPECT_TRUE(test::Snapshot(dest).empty());
}

TEST_F(Upgrade, EveryCircuitConvertedEndsWithStatusZero) {
    Put(src + "/a.cir", test::PartsFile(3, 2));
    Put(src + "/b/c.cir", test::PartsFile(6, 1));
    PutText(src + "/notes.txt", "not a circuit, and no failure");
    // No --jobs here: the run takes the default. The dash as the report's name sends it to
    // standard output.
    const ToolRun run = Upgrading({src, dest, "--report", "-"});
    EXPECT_EQ(run.status, 0) << run.all();
    // The report alone on standard output, the summary on standard error.
    const json report = json::parse(run.out);
    // notes.txt counts as no circuit and leaves the status at 0. json::parse above would have
    // thrown on any text before or after the report, so a summary line on standard output fails
    // the test.
    EXPECT_EQ(report.at("counts").at("converted"), 2);
    EXPECT_EQ(report.at("counts").at("failed"), 0);
    EXPECT_EQ(report.at("counts").at("notACircuit"), 1);
    EXPECT_NE(run.err.find("upgrade: 2 converted, 0 failed, 1 not a circuit in "), std::string::npos) << run.err;
}

// Every file below `folder` that is no folder, relative.
std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& [rel, content] : test::Snapshot(folder))
        if (rel.back() != '/') names.insert(rel);
    return names;
}

// The files are converted, but a report that a full disk cut short is no
// report: the run fails and says so, and no page is made from it.
TEST_F(Upgrade, AReportThatCannotBeWrittenWholeFailsTheRun) {
    // /dev/full is a Linux device on which writes fail with "No space left on device", which
    // stands for a full disk without filling one. Where it is missing the test is skipped.
    struct stat full {};
    if (::stat("/dev/full", &full) != 0 || !S_ISCHR(full.st_mode)) GTEST_SKIP() << "no full device here";
    Put(src + "/a.cir", test::PartsFile(3, 2));
    Put(src + "/b/c.cir", test::PartsFile(6, 1));
    const std::string page = out + "/report.html";
    const std::vector<std::vector<std::string>> cases = {
        {src, dest, "--report", "/dev/full"},
        {src, dest, "--report", "/dev/full", "--report-html", page},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args.size());
        // The second case must convert both files again and not find the output of the first. The
        // trace above shows 4 or 6 arguments, which tells the two cases apart.
        fs::remove_all(dest);
        const ToolRun run = Upgrading(args);
        // The status is 1 although the summary counts no failed file: the conversions stay in
        // DEST, and it is the lost report that fails the run.
        EXPECT_EQ(run.status, 1) << run.all();
        EXPECT_NE(run.out.find("upgrade: 2 converted, 0 failed"), std::string::npos) << run.out;
        EXPECT_NE(
            run.err.find("tarvers upgrade: the report /dev/full could not be written whole: No space left on device"),
            std::string::npos)
            << run.err;
        EXPECT_EQ(FilesIn(dest), (std::set<std::string>{"a.cir", "b/c.cir"}));
        EXPECT_FALSE(fs::exists(page));
    }
}

// A page asked into a pipe goes into it; a file put in the pipe's place would
// leave the reader with nothing (and, for root, take away a /dev/stdout).
TEST_F(Upgrade, AReportPageNamedByAPipeIsWrittenIntoIt) {
    Put(src + "/a.cir", test::PartsFile(3, 2));
    const std::string pipe = out + "/page";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    // Opened before the tool starts and without blocking, since a plain open for reading would
    // wait for a writer. With a reader in place the tool's own open goes through. O_CLOEXEC closes
    // the descriptor in the tool when it is executed, so the test holds the one reading end.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Shared by the two threads, hence atomic. The text in `taken` needs no lock: the reading
    // thread alone fills it, and the test looks at it after join.
    std::atomic<bool> ended{false};
    std::string taken;
    // Reading has to go on while the tool runs. A pipe holds a limited amount, so a page larger
    // than that would block the tool in its write while RunTool waited for it to end.
    std::thread reading([&] {
        char buffer[64 * 1024];
        for (;;) {
            // The limit of 50 ms brings the loop back to look at `ended` even when no writer ever
            // appears.
            pollfd p{reader, POLLIN, 0};
            ::poll(&p, 1, 50);
            // Without a writer read returns 0, and with a writer that has sent nothing yet it
            // returns -1. Neither means that the page is complete, so both fall through to the
            // check of `ended`.
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0) {
                taken.append(buffer, static_cast<size_t>(n));
                continue;
            }
            // No writer yet, or none any more: only the tool's end ends the reading.
            if (ended) break;
        }
    });
    const ToolRun run = Upgrading({src, dest, "--report-html", pipe});
    // Has to come before join: the thread leaves its loop on this flag, and joining first would
    // wait for ever.
    ended = true;
    reading.join();
    ::close(reader);
    EXPECT_EQ(run.status, 0) << run.all();
    struct stat st {};
    // lstat looks at the entry itself and not at what a link points to. If the tool had written a
    // temporary file and renamed it over the name, the entry would be a regular file now.
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_NE(taken.find("<html"), std::string::npos) << taken.substr(0, 200);
    EXPECT_NE(taken.find("a.cir"), std::string::npos);
    // The pipe is listed among the files, and there is nothing else beside DEST, so no temporary
    // page was left behind.
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"dest/a.cir", "page"}));
}

// The first of `starts` that no line of `text` begins with; empty when all are there.
std::string FirstNotSaid(const std::string& text, const std::vector<std::string>& starts) {
    // A start counts at the very beginning of the text or right after a line end: "b" is found in
    // "a\nb", but not in "ab". rfind with position 0 tests the beginning alone. Returning the
    // missing start, and not just false, lets the failed comparison print it.
    for (const std::string& start : starts)
        if (text.rfind(start, 0) != 0 && text.find("\n" + start) == std::string::npos) return start;
    return {};
}

// -v says each file as it ends, with the export and its result for a failed
// open, and each start and end of a worker; -q says only the counts and what
// failed; without either the status line runs and no file is said on its own.
TEST_F(Upgrade, WhatItSaysFollowsQuietAndVerbose) {
    // One file for each outcome, lettered so that their order in the folder is plain. The crash in
    // second place makes the later files depend on a worker started in place of the first.
    Put(src + "/a-good.cir", test::PartsFile(4, 3));
    Put(src + "/b-crash.cir", test::PartsFile(6, 2));
    Put(src + "/c-damaged.cir", Cut(test::PartsFile(6, 2), 200));
    ASSERT_EQ(::symlink("a-good.cir", (src + "/d-link.cir").c_str()), 0);
    PutText(src + "/e-notes.txt", "no circuit");
    Put(src + "/f-good.cir", test::PartsFile(5, 1));
    struct Case {
        const char* option;
        std::vector<std::string> saidOnError;  // each a line's start
        // Unlike the starts above, these texts may not occur anywhere in standard error, not even
        // in the middle of a line.
        std::vector<std::string> notOnError;
        bool skipsListed;
    };
    const Case cases[] = {
        {"-v",
         {"upgrade: worker 1 started (process ", "upgrade: a-good.cir: converted (format 4, 3 components, ",
          "upgrade: b-crash.cir: failed at worker: the worker crashed (signal 11",
          "upgrade: c-damaged.cir: failed at open: format 6: ", "upgrade: d-link.cir: skipped: a symbolic link",
          "upgrade: e-notes.txt: not a circuit: ", "upgrade: f-good.cir: converted (format 5, 1 component, "},
         {},
         true},
        {"-q", {}, {"upgrade: "}, false},
        {"", {"upgrade: 0 of "}, {"a-good.cir", "worker 1", "converted ("}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        fs::remove_all(dest);
        std::vector<std::string> args{src, dest, "--jobs", "1"};
        // The case without an option must pass no argument at all. An empty string would reach the
        // tool as one more argument.
        if (*c.option != '\0') args.push_back(c.option);
        const ToolRun run = Upgrading(args, test::WithEnv({{"TARVERS_WORKER_FAULT", "crash:b-crash.cir"}}));
        EXPECT_EQ(run.status, 1) << run.all();
        EXPECT_EQ(FirstNotSaid(run.err, c.saidOnError), "") << run.err;
        for (const std::string& text : c.notOnError) EXPECT_EQ(run.err.find(text), std::string::npos) << run.err;
        // The crashed worker and the one in its place, and the export that failed.
        if (std::string(c.option) == "-v") {
            // With one job the new process takes over the number 1, and its start follows the
            // crash directly, so the two lines can be looked for as one text.
            EXPECT_NE(run.err.find(") crashed (signal 11, Segmentation fault), on b-crash.cir\nupgrade: worker 1 "
                                   "started (process "),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find(", in place of process "), std::string::npos) << run.err;
            const size_t damaged = run.err.find("upgrade: c-damaged.cir: failed at open: ");
            ASSERT_NE(damaged, std::string::npos);
            // Cuts out the one line about the damaged file, from its start up to the line end, so
            // that the ending is checked on this line and not somewhere in the rest of the output.
            const std::string line = run.err.substr(damaged, run.err.find('\n', damaged) - damaged);
            EXPECT_TRUE(line.ends_with(" (AncVersions returned 1)")) << line;
        }
        // The summary: the counts first, then the failures; the rest only without -q.
        EXPECT_EQ(run.out.rfind("upgrade: 2 converted, 2 failed, 1 skipped, 1 not a circuit in ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("\nfailed:\n  b-crash.cir: the worker crashed"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\n  c-damaged.cir: format 6: "), std::string::npos) << run.out;
        // Compares "was it found" with the wanted answer, so one line checks both ways: the
        // heading must be there for -v and for no option, and must be missing for -q.
        EXPECT_EQ(run.out.find("skipped or not a circuit:") != std::string::npos, c.skipsListed) << run.out;
    }
}

// A skip does not always leave the status at 0. Here a good circuit stays unconverted because of
// its name, so the run must not look complete, and the summary tells the user what to do about it.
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
    // Has to be asked before the run, which may replace v2.cir with its format-7 form. show would
    // then describe the new file instead of the version-2 one.
    const Expected v2 = AsShowSees(src + "/v2.cir", 2);

    const ToolRun run = Upgrading({"--in-place", src, "--report", reportPath});
    EXPECT_EQ(run.status, 1) << run.all();
    ExpectReport(Report(reportPath), {{"v3.cir", {"converted", 3, 4, "", ""}},
                                      {"sub/v5.cir", {"converted", 5, 2, "", ""}},
                                      {"v2.cir", v2},
                                      {"damaged.cir", {"failed", 6, std::nullopt, "open", ""}},
                                      {"notes.txt", {"not-a-circuit", std::nullopt, std::nullopt, "", ""}}});
    const auto after = test::Snapshot(src);
    // The same names: no backup, no temporary file left over.
    std::set<std::string> namesBefore, namesAfter;
    for (const auto& [n, c] : before) namesBefore.insert(n);
    for (const auto& [n, c] : after) namesAfter.insert(n);
    // Compares names and not contents, folders included. Anything the tool had added beside a
    // file, or taken away, would make the sets differ.
    EXPECT_EQ(namesAfter, namesBefore);
    EXPECT_EQ(test::HeadVersion(src + "/v3.cir"), 7);
    EXPECT_EQ(test::HeadCount(src + "/v3.cir"), 4);
    EXPECT_EQ(test::HeadVersion(src + "/sub/v5.cir"), 7);
    EXPECT_EQ(after.at("damaged.cir"), before.at("damaged.cir"));
    EXPECT_EQ(after.at("notes.txt"), before.at("notes.txt"));
    // Ties the content to the outcome, whichever it is on this host: the bytes are unchanged
    // exactly when the circuit could not be opened.
    EXPECT_EQ(after.at("v2.cir") == before.at("v2.cir"), v2.outcome == "failed");
    // The replaced file keeps its mode.
    struct stat st {};
    ASSERT_EQ(::stat((src + "/v3.cir").c_str(), &st), 0);
    // The mask takes off the bits of the file's type. 0640 was set before the run because it is
    // not what a newly made file usually gets, so a replacement that did not copy the mode would
    // show.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(Upgrade, InPlaceWithBackupKeepsEachOriginalBesideItsFile) {
    Put(src + "/v4.cir", test::PartsFile(4, 3));
    Put(src + "/damaged.cir", Cut(test::PartsFile(6, 2), 100));
    // A backup of an earlier run is never replaced, and is no file to convert.
    Put(src + "/old.cir", test::PartsFile(6, 2));
    // A different circuit from old.cir, so the existing backup cannot pass for one of that file.
    // The tool has to stop before the save, as going on would lose either the earlier backup or
    // the present original.
    Put(src + "/old.cir.bak", test::PartsFile(3, 2));
    // A file in format 7 is done already.
    Put(src + "/current.cir", test::PartsFile(7, 2));
    const auto before = test::Snapshot(src);

    const ToolRun run = Upgrading({"--in-place", "--backup", src, "--report", reportPath});
    EXPECT_EQ(run.status, 1) << run.all();
    ExpectReport(Report(reportPath),
                 {{"v4.cir", {"converted", 4, 3, "", ""}},
                  {"damaged.cir", {"failed", 6, std::nullopt, "open", ""}},
                  {"old.cir", {"failed", 6, std::nullopt, "backup", "old.cir.bak exists already and differs"}},
                  {"old.cir.bak", {"skipped", std::nullopt, std::nullopt, "backup-copy", ""}},
                  {"current.cir", {"skipped", 7, std::nullopt, "already-format-7", "already in format 7"}}});
    const auto after = test::Snapshot(src);
    // The backup holds the bytes from before the run. Together with the new version of v4.cir this
    // shows that the original was kept and not a copy of the converted file.
    EXPECT_EQ(after.at("v4.cir.bak"), before.at("v4.cir"));
    EXPECT_EQ(test::HeadVersion(src + "/v4.cir"), 7);
    EXPECT_EQ(after.count("damaged.cir.bak"), 0u);
    EXPECT_EQ(after.count("current.cir.bak"), 0u);
    for (const char* kept : {"damaged.cir", "old.cir", "old.cir.bak", "current.cir"}) {
        EXPECT_EQ(after.at(kept), before.at(kept)) << kept;
    }
    // One new entry, v4.cir.bak, and nothing else. This covers backups and temporary files under
    // names that the checks above do not think of.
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
        // A path the refused run must not have made. An empty text leaves the check out, for the
        // cases whose DEST exists already or was not given.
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
        {{src, dest, "--report", root.File("nowhere/report.json")}, "does not exist", dest},
        {{src, dest, "--report", src}, "is a folder", dest},
        {{src, root.File("plain-file") + "/dest"}, "is not a folder", ""},
        {{src, dest, "--shard", "0/3"}, "--shard: '0/3'", dest},
        {{src, dest, "--shard", "4/3"}, "--shard: '4/3'", dest},
        {{src, dest, "--shard", "two"}, "--shard: 'two'", dest},
        {{"--in-place", "--skip-existing", src}, "--skip-existing needs DEST", ""},
    };
    // The same snapshot serves all the cases, since a refused run must leave SRC untouched. If one
    // case did change it, the later ones would fail with it.
    const auto before = test::Snapshot(src);
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const ToolRun run = Upgrading(c.args);
        // Status 2 tells a command that was refused from one that ran and had failures, which ends
        // with 1. The pointer to the help text below belongs to the refusal.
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
    // The link leads out of SRC to a folder with a good circuit in it. Naming linked/e.cir in the
    // list must not get round the rule that links are not followed.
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
    // The file outside SRC and the missing one count as failures, because the user named them.
    // They do not keep the other entries of the list from being converted.
    EXPECT_EQ(run.status, 1) << run.all();
    ExpectReport(Report(reportPath), expected);
    // b.cir is a good circuit in SRC but the list does not name it, so the list replaces the walk
    // through the folder and does not add to it.
    EXPECT_FALSE(fs::exists(dest + "/b.cir"));

    // Apart by NUL bytes, from standard input.
    fs::remove_all(dest);
    // The NUL is added as a character of its own, which std::string keeps. Written inside a
    // literal it would end the text there. The last entry is closed by a NUL too, and that must
    // not produce an empty name after it.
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
    // The order is fixed, the old circuit first and the new one second, and the loop below relies
    // on it. Both pictures lie in DEST, even the one of the source.
    EXPECT_EQ(file.at("pictures"), json::array({dest + "/sub/v3.cir.old.svg", dest + "/sub/v3.cir.svg"}));
    size_t components[2] = {};
    for (size_t k = 0; k < 2; ++k) {
        pugi::xml_document xml;
        ASSERT_TRUE(xml.load_file(file.at("pictures")[k].get<std::string>().c_str()));
        // Counts the drawn components in each picture. Eight in the old one shows that the drawing
        // is not empty, and the same number in the new one that the conversion lost none on the
        // way.
        components[k] = xml.select_nodes("//g[@class='component']").size();
    }
    EXPECT_EQ(components[0], 8u);
    EXPECT_EQ(components[1], components[0]);
    // Nothing beside the circuit in SRC.
    EXPECT_EQ(test::Snapshot(src).size(), 2u);
}

TEST_F(Upgrade, OnATerminalTheProgressIsABarRedrawnInPlace) {
    for (int i = 0; i < 6; ++i) Put(src + "/f" + std::to_string(i) + ".cir", test::PartsFile(3 + i % 5, 2));
    // The command goes through a shell, so the paths are quoted to reach the tool as single
    // arguments.
    const std::string command = "'" + test::ToolPath() + "' upgrade --jobs 2 '" + src + "' '" + dest + "'";
    // The program gives the tool a terminal of its own, which a captured stream is not. -c names
    // the command, -e hands on its exit status, -q leaves out the program's own messages, and
    // /dev/null takes the recording. Both of the tool's streams go to that terminal, hence the
    // progress is looked for in run.out.
    const ToolRun run = RunTool({"-qec", command, "/dev/null"}, test::WithProgram(TARVERS_SCRIPT));
    ASSERT_EQ(run.status, 0) << run.all();
    EXPECT_NE(run.out.find("\r[>"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("] 6/6  0 failed  "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" files/s  0 s left\x1b[K"), std::string::npos) << run.out;
    // The bar is taken away before the summary.
    EXPECT_NE(run.out.find("\r\x1b[Kupgrade: 6 converted, 0 failed"), std::string::npos) << run.out;
}

// ---- runs stopped, resumed and counted --------------------------------------

TEST_F(Upgrade, AWorkerStoppedAfterItsSaveHasConvertedItsFile) {
    struct Case {
        const char* name;
        bool inPlace;
        bool render;
    };
    const Case cases[] = {{"into DEST", false, false}, {"with pictures", false, true}, {"in place", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SRC is built anew as well, because the case in place converts it. Put makes the folder
        // again.
        fs::remove_all(src);
        fs::remove_all(dest);
        Put(src + "/slow.cir", test::PartsFile(5, 3));
        Put(src + "/quick.cir", test::PartsFile(4, 2));
        std::vector<std::string> args = {src, "--timeout", "1.5", "--report", reportPath};
        if (c.inPlace)
            args.push_back("--in-place");
        else
            args.push_back(dest);
        if (c.render) args.push_back("--render");
        const ToolRun run = Upgrading(args, test::WithEnv({{"TARVERS_WORKER_FAULT", "hang-after-save:slow.cir"}}));
        // Status 0 even though a worker had to be stopped: the file was saved whole, and the time
        // limit is told in the file's note instead of as a failure.
        EXPECT_EQ(run.status, 0) << run.all();
        const json slow = ByFile(Report(reportPath)).at("slow.cir");
        EXPECT_EQ(slow.at("outcome"), "converted") << slow.dump();
        EXPECT_NE(slow.value("note", "").find("took longer than 1.5 s"), std::string::npos) << slow.dump();
        const std::string saved = (c.inPlace ? src : dest) + "/slow.cir";
        EXPECT_EQ(test::HeadVersion(saved), 7);
        EXPECT_EQ(test::HeadCount(saved), 3);
        EXPECT_EQ(slow.at("bytes"), fs::file_size(saved));
        std::set<std::string> expected = {"quick.cir", "slow.cir"};
        // slow.cir.svg is missing from the set on purpose. The old circuit is drawn before the
        // save and the new one after it, and the worker was stopped in between.
        if (c.render) expected.insert({"quick.cir.old.svg", "quick.cir.svg", "slow.cir.old.svg"});
        EXPECT_EQ(FilesIn(c.inPlace ? src : dest), expected);
    }
}

TEST_F(Upgrade, AWorkerKilledFromOutsideCostsOnlyTheFileItWasOn) {
    for (int i = 0; i < 30; ++i) Put(src + "/f" + std::to_string(i) + ".cir", test::PartsFile(3 + i % 5, 2));
    Put(src + "/victim.cir", test::PartsFile(6, 2));
    // The workers get a temporary folder of their own, so the test can tell at the end that
    // nothing was left in it. Mode 0777 lets any user write there.
    const std::string tmp = root.File("tmp");
    test::MakeFolder(tmp, 0777);
    // Once every other file is done, only the victim's worker is on a file: all
    // the workers are killed, the idle ones with it.
    const ToolRun run =
        test::RunToolActing({"upgrade", src, dest, "--jobs", "3", "--timeout", "0", "--report", reportPath},
                            test::WithEnv({{"TARVERS_WORKER_FAULT", "hang:victim.cir"}, {"TMPDIR", tmp}}),
                            [](pid_t tool, const std::string& err) {
                                // Until the progress reports 30 of 31 files the callback returns
                                // false and is called again. After the kill it returns true, which
                                // ends the polling and leaves RunToolActing waiting for the tool.
                                if (err.find("upgrade: 30 of 31 files") == std::string::npos) return false;
                                for (pid_t worker : test::ChildrenOf(tool)) ::kill(worker, SIGKILL);
                                return true;
                            });
    EXPECT_EQ(run.status, 1) << run.all();
    const json report = Report(reportPath);
    // The idle workers were killed too and had no file to lose, so a single failure is right. More
    // would mean that a finished file was blamed for the death of its worker.
    EXPECT_EQ(report.at("counts").at("converted"), 30);
    EXPECT_EQ(report.at("counts").at("failed"), 1);
    const json victim = ByFile(report).at("victim.cir");
    EXPECT_EQ(victim.at("stage"), "worker");
    EXPECT_NE(victim.at("reason").get<std::string>().find("the worker crashed (signal 9"), std::string::npos);
    EXPECT_EQ(FilesIn(dest).count("victim.cir"), 0u);
    EXPECT_TRUE(test::Snapshot(tmp).empty());
}

// What an interrupted run must say of itself, checked against the folders.
void ExpectTruthfulReport(const json& report, const ToolRun& run, const std::string& dest, bool inPlace) {
    // Recounts the outcomes from the list of files. operator[] gives 0 for an outcome that did not
    // occur, so the comparisons below hold for it as well.
    std::map<std::string, size_t> counted;
    for (const json& f : report.at("files")) {
        const std::string outcome = f.at("outcome");
        ++counted[outcome];
        if (outcome != "converted") continue;
        const std::string out = f.at("output");
        // A file called converted must be there in format 7 and have the length the report states.
        // A save that was cut short would differ in length even if its head were already written.
        EXPECT_EQ(test::HeadVersion(out), 7) << f.dump();
        EXPECT_EQ(fs::file_size(out), f.at("bytes").get<uint64_t>()) << f.dump();
    }
    const json& counts = report.at("counts");
    EXPECT_EQ(counts.at("converted"), counted["converted"]);
    EXPECT_EQ(counts.at("failed"), counted["failed"]);
    EXPECT_EQ(counts.at("notStarted"), counted["not-started"]);
    EXPECT_EQ(counts.at("notACircuit"), counted["not-a-circuit"]);
    EXPECT_EQ(counts.at("files"), report.at("files").size());
    if (report.at("interrupted") == true) {
        // "After" counts the files that were dealt with, whatever their outcome. Of 250 files with
        // 200 not started the line begins "upgrade: interrupted after 50 of 250 files".
        const std::string line = "upgrade: interrupted after " +
                                 std::to_string(counts.at("files").get<size_t>() - counted["not-started"]) + " of " +
                                 std::to_string(counts.at("files").get<size_t>()) +
                                 " files: " + std::to_string(counted["converted"]) + " converted, " +
                                 std::to_string(counted["failed"]) + " failed";
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
    // In place the sources, the backups and the other files share the folder, so the strict
    // comparison below would not hold there.
    if (inPlace) return;
    // DEST holds the converted files and nothing else: no half-written file, no temporary.
    std::set<std::string> converted;
    // Files skipped as up to date belong in DEST too: an earlier run put them there, and this run
    // left them.
    for (const json& f : report.at("files"))
        if (f.at("outcome") == "converted" || f.value("skip", "") == "up-to-date")
            converted.insert(f.at("file").get<std::string>());
    const std::set<std::string> written = FilesIn(dest);
    for (const std::string& f : written) EXPECT_EQ(converted.count(f), 1u) << f << " is in DEST, not converted";
    for (const std::string& f : converted) EXPECT_EQ(written.count(f), 1u) << f << " is converted, not in DEST";
}

// ---- a worker a file ahead of what its parent has read ----------------------

// The state letter of a process ("S" sleeping, "T" stopped), or "" once it is gone.
std::string ProcessState(pid_t pid) {
    const std::string stat = test::ReadText("/proc/" + std::to_string(pid) + "/stat");
    // The name stands in parentheses and may itself hold spaces and parentheses, so the last ")"
    // is the one to go by. In "42 (a b) S 1" it is at 7, and the letter stands two further on, at
    // 9. The text of a process that is gone is empty, which gives "".
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? "" : stat.substr(paren + 2, 1);
}

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    // 0 stands for a file that is not there. Comparing the numbers before and after shows whether
    // the name now belongs to a new file, which the content cannot tell when an earlier output was
    // in format 7 already.
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// True when the main thread of `pid` has SIGINT blocked: the tool blocks it
// everywhere but in its waits.
bool BlocksInterrupts(pid_t pid) {
    const std::string status = test::ReadText("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigBlk:");
    // Without the line the answer is "blocked", on which the caller lets the tool go on and tries
    // again, instead of taking it to be in a wait.
    if (at == std::string::npos) return true;
    // The mask is hexadecimal, with signal n at bit n - 1. SIGINT is 2, so the bit is 1 << 1, and
    // a mask ending in 2 has it blocked. stoull passes over the tab after the colon and stops at
    // the line end.
    return (std::stoull(status.substr(at + 7, 24), nullptr, 16) & (1ull << (SIGINT - 1))) != 0;
}

// The tool is stopped (SIGSTOP) in a wait, so that it reads nothing more while
// its one worker converts a.cir, answers for it and goes on with b.cir, which
// the fault holds up; the interrupt then finds the answer for a.cir unread, and
// b.cir, which the tool has not yet seen begun, in whatever state the fault left it.
TEST_F(Upgrade, AnInterruptThatFindsTheWorkerAFileAheadTellsWhatItDidToThatFile) {
    struct Case {
        const char* name;
        const char* fault;  // on b.cir
        bool inPlace;
        bool backup;
        bool earlier;  // DEST holds an earlier output of b.cir
        const char* outcome;
    };
    const Case cases[] = {
        {"saved into DEST", "hang-after-save", false, false, false, "converted"},
        {"saved over an earlier output", "hang-after-save", false, false, true, "converted"},
        {"saved in place", "hang-after-save", true, false, false, "converted"},
        {"saved in place with a backup", "hang-after-save", true, true, false, "converted"},
        {"begun in place with a backup", "hang", true, true, false, "not-started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(src);
        fs::remove_all(dest);
        Put(src + "/a.cir", test::PartsFile(4, 2));
        Put(src + "/b.cir", test::PartsFile(5, 3));
        const std::string source = test::ReadText(src + "/b.cir");
        if (c.earlier) {
            // A full run beforehand, without the fault, leaves a format-7 b.cir in DEST. The tool
            // must then tell its worker's new file from this old one.
            ASSERT_EQ(Upgrading({src, dest}).status, 0);
        }
        const std::string target = (c.inPlace ? src : dest) + "/b.cir";
        // Noted before the run; 0 when the target does not exist yet. The callback takes a
        // different number as the sign that the save has happened.
        const ino_t before = InodeOf(target);
        std::vector<std::string> args = {"upgrade", src, "--jobs", "1", "--report", reportPath};
        if (c.inPlace)
            args.push_back("--in-place");
        else
            args.push_back(dest);
        if (c.backup) args.push_back("--backup");
        // Kept outside the callback, which is called again every 20 ms: the first calls try to
        // stop the tool at the right place, the later ones wait for the worker.
        bool stopped = false;
        const auto began = std::chrono::steady_clock::now();
        const ToolRun run = test::RunToolActing(
            args, test::WithEnv({{"TARVERS_WORKER_FAULT", std::string(c.fault) + ":b.cir"}}),
            [&](pid_t tool, const std::string&) {
                const std::vector<pid_t> workers = test::ChildrenOf(tool);
                if (!stopped) {
                    // Until a worker exists there is nobody to get ahead of the tool, so stopping
                    // it this early would leave the run standing still.
                    if (workers.empty()) return false;
                    ::kill(tool, SIGSTOP);
                    while (ProcessState(tool) == "S" || ProcessState(tool) == "R") ::usleep(1000);
                    // Stopped outside its wait, it would read the answers before
                    // it saw the interrupt: let it go on and try again.
                    stopped = !BlocksInterrupts(tool);
                    // Stopped at the wrong place, the tool is set going again, and the next call
                    // tries anew.
                    if (!stopped) ::kill(tool, SIGCONT);
                    return false;
                }
                // Held at the open, the worker's note names its second request;
                // after the save, a new file has the target's name.
                const std::string note =
                    workers.empty() ? "" : test::ReadText("/proc/" + std::to_string(workers[0]) + "/fd/4");
                // The two faults hold the worker at different points, so each needs its own sign.
                // The save is recognised by a new inode together with version 7, since an earlier
                // output has the version already.
                const bool held = std::string(c.fault) == "hang"
                                      ? note.rfind("2 ", 0) == 0
                                      : InodeOf(target) != before && test::HeadVersion(target) == 7;
                // After 30 seconds the interrupt goes out anyway, so that a sign that does not
                // come ends in failed checks and not in a tool left stopped. SIGINT is sent before
                // SIGCONT: it is then already pending when the tool wakes, before it can read the
                // answer for a.cir.
                if (!held && std::chrono::steady_clock::now() - began < std::chrono::seconds(30)) return false;
                ::kill(tool, SIGINT);
                ::kill(tool, SIGCONT);
                return true;
            });
        EXPECT_EQ(run.status, 128 + SIGINT) << run.all();
        const json report = Report(reportPath);
        ExpectTruthfulReport(report, run, dest, c.inPlace);
        const std::map<std::string, json> files = ByFile(report);
        EXPECT_EQ(files.at("a.cir").at("outcome"), "converted");
        const json& b = files.at("b.cir");
        EXPECT_EQ(b.at("outcome"), std::string(c.outcome)) << b.dump();
        // The names that may be left in the folder. b.cir.bak is added just for a converted b.cir,
        // so a backup made for a file that was then not saved must have been taken away again.
        std::set<std::string> left = {"a.cir", "b.cir"};
        if (c.backup) left.insert("a.cir.bak");
        if (c.outcome == std::string("converted")) {
            EXPECT_EQ(test::HeadVersion(target), 7);
            EXPECT_EQ(test::HeadCount(target), 3);
            EXPECT_NE(b.value("note", "").find("interrupted"), std::string::npos) << b.dump();
            if (c.backup) {
                EXPECT_TRUE(test::ReadText(src + "/b.cir.bak") == source);
                left.insert("b.cir.bak");
            }
        } else {
            // A file reported as not started must still be the original, byte for byte.
            EXPECT_TRUE(test::ReadText(target) == source);
        }
        EXPECT_EQ(FilesIn(c.inPlace ? src : dest), left);
    }
}

TEST_F(Upgrade, InterruptsAtAnyMomentTellTheTruthAndASecondRunCompletesTheRest) {
    // Some hundreds of circuits of every version, and files that are none.
    auto fill = [&](const std::string& folder) {
        // Every sixth circuit is of version 2, the others run through versions 3 to 7. File 7, for
        // example, is d1/c7.cir, of version 3 + 2 = 5 with 1 + 0 = 1 component. The same calls
        // fill both folders, which lets outputs made from one be compared with the other.
        for (int i = 0; i < 240; ++i) {
            const std::string name = folder + "/d" + std::to_string(i % 6) + "/c" + std::to_string(i) + ".cir";
            Put(name, i % 6 == 5 ? test::TwoSourcesV2() : test::PartsFile(3 + i % 5, 1 + i % 7));
        }
        for (int i = 0; i < 10; ++i) PutText(folder + "/notes" + std::to_string(i) + ".txt", "no circuit");
    };
    fill(src);
    const std::string whole = out + "/whole";
    ASSERT_EQ(Upgrading({src, whole}).status, 0);
    // The outputs of one undisturbed run, against which each stopped and resumed pair is measured.
    const auto reference = test::Snapshot(whole);
    const auto sources = test::Snapshot(src);

    // A fixed seed gives the same delays each time the test runs, and the trace names the delay of
    // a failing round. Where in the work the signal falls still depends on the machine.
    std::mt19937 random(20240611);
    const std::string tmp = root.File("tmp");
    test::MakeFolder(tmp, 0777);
    for (int round = 0; round < 6; ++round) {
        // Odd rounds work in place, and rounds 2 and 5 use SIGTERM. Over six rounds each signal
        // therefore meets each mode at least once.
        const bool inPlace = round % 2 == 1;
        const int signal = round % 3 == 2 ? SIGTERM : SIGINT;
        const int delayMs = std::uniform_int_distribution<int>(0, 400)(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", after " + std::to_string(delayMs) + " ms");
        const std::string folder = inPlace ? root.File("inplace") : src;
        if (inPlace) {
            // The round before has converted this folder, so it is made afresh. SRC needs no such
            // care, since runs into DEST leave it alone.
            fs::remove_all(folder);
            fill(folder);
        }
        fs::remove_all(dest);
        // Otherwise the report of the round before could be taken for one that this run wrote.
        fs::remove(reportPath);
        std::vector<std::string> args = {"upgrade", folder, "--jobs", "4", "--report", reportPath};
        if (inPlace)
            args.insert(args.end(), {"--in-place", "--backup"});
        else
            args.push_back(dest);
        const auto start = std::chrono::steady_clock::now();
        const ToolRun stopped = RunToolAndSignal(
            args, test::WithEnv({{"TMPDIR", tmp}}),
            [&](const std::string&) {
                return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(delayMs);
            },
            signal);
        // The signal ended the process itself, so the tool was not yet ready to handle it. In that
        // case there is no report to check.
        if (stopped.signal == signal) {
            // Stopped before the upgrade began: it wrote nothing.
            EXPECT_FALSE(fs::exists(reportPath));
            EXPECT_FALSE(fs::exists(dest));
        } else {
            // Status 0 is allowed: with a long delay the run may have finished before the signal
            // came.
            if (stopped.status != 0) {
                EXPECT_EQ(stopped.status, 128 + signal) << stopped.all();
            }
            ExpectTruthfulReport(Report(reportPath), stopped, dest, inPlace);
        }
        EXPECT_TRUE(test::Snapshot(tmp).empty());

        // The same command again (into DEST: skipping what is there) does the rest.
        if (!inPlace) args.push_back("--skip-existing");
        const ToolRun resumed = RunTool(args, test::WithEnv({{"TMPDIR", tmp}}));
        EXPECT_EQ(resumed.status, 0) << resumed.all();
        ExpectTruthfulReport(Report(reportPath), resumed, dest, inPlace);
        EXPECT_TRUE(test::Snapshot(tmp).empty());
        auto converted = test::Snapshot(inPlace ? folder : dest);
        for (auto it = converted.begin(); it != converted.end();) {
            // In place the backups and the files that are no circuits stay beside them.
            const bool extra =
                inPlace && (it->first.size() > 4 && (it->first.compare(it->first.size() - 4, 4, ".bak") == 0 ||
                                                     it->first.compare(it->first.size() - 4, 4, ".txt") == 0));
            // erase returns the entry after the removed one, so the loop must not step on by
            // itself in that case.
            it = extra ? converted.erase(it) : std::next(it);
        }
        // Byte for byte what one whole run gives; in place a file in format 7 stays as it was.
        for (const auto& [rel, content] : reference) {
            if (rel.back() == '/') continue;
            auto it = converted.find(rel);
            ASSERT_NE(it, converted.end()) << rel;
            // In place a source already in format 7 is left alone, so it is compared with the
            // source's bytes. Into DEST such a file is written anew, and there the output of the
            // whole run is the measure.
            const std::string& wanted = inPlace && test::HeadVersion(src + "/" + rel) == 7 ? sources.at(rel) : content;
            EXPECT_TRUE(it->second == wanted) << rel;
        }
        if (inPlace) {
            for (const auto& [rel, content] : test::Snapshot(folder)) {
                if (rel.size() > 4 && rel.compare(rel.size() - 4, 4, ".bak") == 0) {
                    // After a stop and a second run a backup must still hold the original. One in
                    // format 7 would mean that the second run had backed up an already converted
                    // file over it.
                    EXPECT_NE(test::HeadVersion(folder + "/" + rel), 7) << rel;
                }
            }
        }
    }
}

TEST_F(Upgrade, TheStatusLineTheSummaryAndTheReportCountTheSameFiles) {
    Put(src + "/a.cir", test::PartsFile(7, 2));
    Put(src + "/b.cir", test::PartsFile(4, 2));
    Put(src + "/damaged.cir", Cut(test::PartsFile(6, 2), 200));
    PutText(src + "/notes.txt", "no circuit");
    ASSERT_EQ(::symlink("a.cir", (src + "/link.cir").c_str()), 0);
    Put(src + "/locked.cir", test::PartsFile(5, 1));
    ::chmod((src + "/locked.cir").c_str(), 0);
    Put(src + "/closed/inside.cir", test::PartsFile(5, 1));
    ::chmod((src + "/closed").c_str(), 0);
    RunOptions options;
    options.unprivileged = true;
    const ToolRun run = Upgrading({src, dest, "--report", reportPath}, options);
    ::chmod((src + "/closed").c_str(), 0755);
    EXPECT_EQ(run.status, 1) << run.all();
    const json counts = Report(reportPath).at("counts");
    // Converted are a.cir and b.cir; failed are damaged.cir, locked.cir and the folder closed/;
    // link.cir is skipped and notes.txt is no circuit: 2 + 3 + 1 + 1 = 7. The file inside closed/
    // is not counted, because the folder stands for it.
    EXPECT_EQ(counts, json::parse(R"({"files": 7, "converted": 2, "failed": 3, "skipped": 1, "notACircuit": 1,
                                     "notStarted": 0})"));
    // The last status line counts them all, and the summary says the same.
    EXPECT_NE(run.err.find("upgrade: 7 of 7 files, 3 failed"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("upgrade: 2 converted, 3 failed, 1 skipped, 1 not a circuit in "), std::string::npos)
        << run.out;
    for (const char* failed : {"damaged.cir: ", "locked.cir: ", "closed/: "}) {
        EXPECT_NE(run.out.find(std::string("\n  ") + failed), std::string::npos) << failed << "\n" << run.out;
    }
}

TEST_F(Upgrade, EachVersion2FileConvertsAsInAProcessOfItsOwn) {
    // The first curve sets the step, the second keeps whatever step it finds.
    Put(src + "/a-sets-the-step.cir", test::CurveV2(5));
    Put(src + "/b-keeps-the-step.cir", test::CurveV2(99));
    const ToolRun run = Upgrading({src, dest, "--jobs", "1", "--report", reportPath});
    ASSERT_EQ(run.status, 0) << run.all();
    // Shows that one process did convert both files. With two workers the second curve could not
    // have met the step left by the first, and the comparison would prove nothing.
    EXPECT_EQ(Report(reportPath).at("workersStarted"), 1);
    for (const char* name : {"a-sets-the-step.cir", "b-keeps-the-step.cir"}) {
        const std::string alone = out + "/" + name;
        // convert starts a new process for each file, so its output cannot carry anything over
        // from another circuit.
        ASSERT_EQ(RunTool({"convert", src + "/" + name, alone}).status, 0);
        EXPECT_TRUE(test::ReadText(dest + "/" + name) == test::ReadText(alone)) << name;
    }
    // And the two differ, or the case shows nothing.
    EXPECT_FALSE(test::ReadText(dest + "/a-sets-the-step.cir") == test::ReadText(dest + "/b-keeps-the-step.cir"));
}

TEST_F(Upgrade, NoOutputIsWrittenThroughASymbolicLinkInsideDest) {
    Put(src + "/sub/a.cir", test::PartsFile(7, 1));
    Put(src + "/b.cir", test::PartsFile(6, 1));
    Put(src + "/c.cir", test::PartsFile(5, 1));
    const std::string elsewhere = root.File("elsewhere");
    test::MakeFolder(elsewhere);
    test::MakeFolder(dest);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (dest + "/sub").c_str()), 0);
    // The link points to a file that does not exist. Writing through it would create
    // elsewhere/b.cir, and the folder link above would let sub/a.cir land there as well. The check
    // for an empty folder at the end catches both.
    ASSERT_EQ(::symlink((elsewhere + "/b.cir").c_str(), (dest + "/b.cir").c_str()), 0);
    const ToolRun run = Upgrading({src, dest, "--report", reportPath});
    EXPECT_EQ(run.status, 1) << run.all();
    ExpectReport(Report(reportPath), {{"sub/a.cir", {"failed", 7, std::nullopt, "write", "symbolic link"}},
                                      {"b.cir", {"failed", 6, std::nullopt, "write", "symbolic link"}},
                                      {"c.cir", {"converted", 5, 1, "", ""}}});
    EXPECT_TRUE(test::Snapshot(elsewhere).empty());
}

TEST_F(Upgrade, SkipExistingLeavesWhatDestHoldsNewerInFormat7) {
    Put(src + "/a.cir", test::PartsFile(4, 1));
    Put(src + "/b.cir", test::PartsFile(5, 2));
    Put(src + "/c.cir", test::PartsFile(6, 3));
    ASSERT_EQ(Upgrading({src, dest}).status, 0);
    // b changed since; c's output is no format-7 file any more.
    ::utimensat(AT_FDCWD, (src + "/b.cir").c_str(), nullptr, 0);
    // Dated from the output's own time and not from the clock, so b.cir is newer than its output
    // by five seconds however coarse the file system's times are.
    const auto later = fs::last_write_time(dest + "/b.cir") + std::chrono::seconds(5);
    fs::last_write_time(src + "/b.cir", later);
    // This output is newer than its source, so going by the age alone would skip it. Its format 6
    // is what makes the tool convert the file again.
    Put(dest + "/c.cir", test::PartsFile(6, 3));
    const ToolRun run = Upgrading({src, dest, "--skip-existing", "--report", reportPath});
    EXPECT_EQ(run.status, 0) << run.all();
    ExpectReport(Report(reportPath), {{"a.cir", {"skipped", 4, std::nullopt, "up-to-date", "newer than the source"}},
                                      {"b.cir", {"converted", 5, 2, "", ""}},
                                      {"c.cir", {"converted", 6, 3, "", ""}}});
    EXPECT_EQ(test::HeadVersion(dest + "/c.cir"), 7);
}

TEST_F(Upgrade, ShardsShareTheFilesOutAndKeepTheirShareWhenOthersAreAdded) {
    for (int i = 0; i < 30; ++i)
        Put(src + "/s" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".cir", test::PartsFile(7, 1));
    // Runs one share into the common DEST and returns the names in its report. The report is
    // overwritten by each call, so it is read before the next one starts.
    auto shard = [&](int k) {
        const ToolRun run = Upgrading({src, dest, "--shard", std::to_string(k) + "/3", "--report", reportPath});
        EXPECT_EQ(run.status, 0) << run.all();
        std::set<std::string> files;
        const json report = Report(reportPath);
        for (const json& f : report.at("files")) files.insert(f.at("file").get<std::string>());
        return files;
    };
    std::set<std::string> all;
    std::vector<std::set<std::string>> shares;
    for (int k = 1; k <= 3; ++k) {
        shares.push_back(shard(k));
        EXPECT_FALSE(shares.back().empty());
        // insert gives false in `second` for a name that is there already, which means that two
        // shards took the same file. With the count of 30 below, the shares are disjoint and
        // complete.
        for (const std::string& f : shares.back()) EXPECT_TRUE(all.insert(f).second) << f << " in two shards";
    }
    EXPECT_EQ(all.size(), 30u);
    EXPECT_EQ(FilesIn(dest), all);
    for (int i = 0; i < 10; ++i) Put(src + "/new/g" + std::to_string(i) + ".cir", test::PartsFile(7, 1));
    for (int k = 1; k <= 3; ++k) {
        std::set<std::string> now = shard(k);
        // Each shard must still hold the files it had, while the ten new ones may go to any of
        // them. Dealing the files out by their position in the list would fail here, as new names
        // would shift the others.
        for (const std::string& f : shares[static_cast<size_t>(k - 1)]) EXPECT_EQ(now.count(f), 1u) << f;
    }
}

}  // namespace
}  // namespace tarvers::host
