// One fuzz input through the exports, with every check that the fuzz target
// makes: the import entry that fuzz/fuzz_open.cpp and the unit test replaying
// fuzz/corpus and fuzz/regressions share.
//
// An input is the control bytes of fuzz_circuit.h and a circuit file.  The run
// binds the part database, opens the file into a document (empty, or holding
// records), merges it into the result at a position and zoom, saves the whole
// document and/or the selection and opens each saved file again in a new host,
// under a host that moves its arrays on every message and modules that move them
// in their calls, with the failures, code page and settings that the control bytes
// choose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fake_partbank.h"

namespace tarvers::fuzz {

// The folder of one process's runs: the circuit file, the save targets, the
// settings file, and a temporary folder that TMPDIR points to while the workspace
// lives, which stays empty: an open makes no file, and one that it made would be
// seen there.  Also the part database,
// which the binding keeps for the life of the process.  The environment is given
// back and the folder removed when the workspace ends.
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::string& Folder() const { return folder_; }
    std::string Circuit() const { return folder_ + "/circuit.trvc"; }
    std::string WholeSave() const { return folder_ + "/whole.trvc"; }
    std::string SelectionSave() const { return folder_ + "/selection.trvc"; }
    std::string Settings() const { return folder_ + "/settings.ini"; }
    std::string Temp() const { return folder_ + "/tmp"; }

    test::FakePartBank bank;

    // Applied only when they differ from what the previous input used.
    void UseCodePage(const char* codePage);
    void UseSettings(int variant);
    void UseDatabases(bool empty);

private:
    struct SavedEnv {
        std::string name;
        bool had = false;
        std::string value;
    };
    void Set(const char* name, const char* value);  // null: unset
    void FillDatabases();

    std::string folder_;
    std::vector<SavedEnv> saved_;
    std::string codePage_ = "?";
    int settings_ = -1;
    bool databasesEmpty_ = false;
    std::map<std::u16string, std::vector<std::vector<double>>> spareDatabases_;
};

// What one input did.
struct Outcome {
    int version = -1;    // the version word given to the plug-in; -1 for a file too short for one
    int plainOpen = -1;  // the results of the calls; -1 where the call did not run
    int merge = -1;
    int wholeSave = -1;
    int selectionSave = -1;
    std::vector<std::string> problems;  // what the checks found; empty when all was well
};

Outcome RunInput(Workspace& workspace, const uint8_t* data, size_t size);

}  // namespace tarvers::fuzz
