// The reference part database "partbank.dll": the parts of the databases that a
// version-2 circuit names (DBDiode.xml, DBTrans.xml, DBTec.xml, DBMos.xml), read
// from XML database files of a folder the user names, or from the built-in set.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tarvers/posix_binding.h"

namespace tarvers::host {

struct PartValue {
    double number = 0;
    std::string text;  // as the database file writes it
    std::string name;
    std::string unit;
};

// A record of a database.  Its numbers are the part's number, then its values;
// a record holds `fields` numbers, the values it does not list being 0.
struct Part {
    int32_t number = 0;
    std::string name;
    std::vector<PartValue> values;
};

struct PartDatabase {
    std::string file;  // its name, such as "DBDiode.xml"
    int32_t fields = 0;
    std::vector<Part> parts;  // records 1..n in the order of the file

    // Number k of record `part` (0: the part's number).
    double NumberOf(const Part& part, size_t k) const;
};

struct PartCatalog {
    std::string source;  // where the databases came from, for messages
    std::vector<PartDatabase> databases;

    // The database of that file name, compared without regard to case; null when
    // the catalog has none.
    const PartDatabase* Find(std::u16string_view file) const;
    const PartDatabase* Find(const std::string& file) const;
};

// The databases the part bank knows, by file name.
extern const char* const kPartDatabaseFiles[4];

// Reads one database file's text; throws std::runtime_error naming `source`
// with what is wrong (XML that is not well-formed, an element or a value that the
// layout does not allow).
PartDatabase ParsePartDatabase(const std::string& xml, const std::string& file, const std::string& source);
// The databases that the folder holds; a database file it lacks is not in the catalog.
PartCatalog LoadPartCatalog(const std::string& folder);
// The built-in set, compiled into the tool from tools/tarvers/parts/.
PartCatalog DefaultPartCatalog();
// The text of a built-in database file, by its name.
const char* DefaultPartFileText(const std::string& file);

// The part-database library: LoadDB, ReadPCharDB, CloseDB and ReadNumDB over a
// catalog.  Entry points named in `withheld` are not found, as if the library
// lacked them.  The entry points answer from the bank made last.
class PartBank {
public:
    explicit PartBank(const PartCatalog* catalog, std::set<std::string> withheld = {});
    ~PartBank();
    PartBank(const PartBank&) = delete;
    PartBank& operator=(const PartBank&) = delete;

    TarversModule* handle() { return &base_; }
    static const char* const kEntryNames[4];

private:
    static void* FindEntry(TarversModule* self, const char* name);

    TarversModule base_;
    const PartCatalog* catalog_;
    std::set<std::string> withheld_;
};

}  // namespace tarvers::host
