// The seed corpus and the regression inputs of the fuzz target, run through the
// same entry as the fuzz target with all of its checks.  A seed also still shows
// what its name says: seed-v<N>-... gives the plug-in version N, and its plain
// open succeeds unless the name has "-fails-" in it, so that a change of a reader
// that makes the seeds meaningless is seen here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_run.h"
#include "scratch.h"

namespace tarvers::test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename() != "README") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string Describe(const fuzz::Outcome& o) {
    return "version " + std::to_string(o.version) + ", plain open " + std::to_string(o.plainOpen) + ", merge " +
           std::to_string(o.merge) + ", whole save " + std::to_string(o.wholeSave) + ", selection save " +
           std::to_string(o.selectionSave);
}

TEST(FuzzCorpus, EverySeedAndRegressionInputRunsCleanAndSeedsShowWhatTheirNamesSay) {
    const fs::path root = TARVERS_FUZZ_DIR;
    std::vector<fs::path> inputs = InputsOf(root / "corpus");
    const size_t seeds = inputs.size();
    ASSERT_GT(seeds, 0u);
    for (const fs::path& p : InputsOf(root / "regressions")) inputs.push_back(p);

    fuzz::Workspace workspace;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string name = inputs[i].filename().string();
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = ReadBytes(inputs[i].string());
        const fuzz::Outcome o = fuzz::RunInput(workspace, bytes.data(), bytes.size());
        for (const std::string& p : o.problems) ADD_FAILURE() << p;
        if (i >= seeds) continue;
        int version = -1;
        ASSERT_EQ(std::sscanf(name.c_str(), "seed-v%d-", &version), 1) << "a seed is named seed-v<version>-...";
        EXPECT_EQ(o.version, version) << Describe(o);
        const bool fails = name.find("-fails-") != std::string::npos;
        EXPECT_EQ(o.plainOpen, fails ? 1 : 0) << Describe(o);
    }
}

}  // namespace
}  // namespace tarvers::test
