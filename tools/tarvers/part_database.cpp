/*
 * Reads part databases from XML into a PartCatalog and answers lookups in them through four plain
 * functions that a module fetches by name. Loading checks each file strictly, so the lookups can
 * rely on the limits of a record. The functions take no handle: they share one current catalog and
 * one open database. A PartBank therefore has to be made first, with a catalog that outlives its
 * use; then LoadDB opens a database, the two read functions answer from it, and CloseDB ends that.
 */
#include "part_database.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "tarvers/host.h"
#include "wide_text.h"

namespace tarvers::host {

namespace {

// The most numbers a record of the bank holds: more is no part database's.
constexpr int64_t kMostFields = 1000;

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Folds ASCII letters only and leaves other characters as they are, so the comparison of names
// does not depend on the locale.
char16_t Lower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// For "  5 " both searches stop at index 2, which gives a length of 1. The early return covers
// text of white space alone, where there is no first character to count from.
std::string Trimmed(const char* text) {
    std::string s = text;
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// A whole decimal integer in [low, high].
bool IntegerOf(const std::string& text, int64_t low, int64_t high, int64_t& out) {
    // from_chars stops at the first character that does not fit, so comparing `ptr` with the end
    // refuses "12x". It skips no white space, which is why the callers trim first. `out` may be
    // written even when the range test fails, so it counts only after true.
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc() && ptr == end && out >= low && out <= high;
}

// A finite number in the C notation (1.752, 2.52E-9, +5), whatever the locale.
bool NumberOf(const std::string& text, double& out) {
    // from_chars does not accept a leading "+", so it is removed first. It does accept "inf" and
    // "nan", which the test for a finite number refuses; a value beyond double, such as 1E999, is
    // reported through `ec`.
    std::string s = text;
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, out);
    return !s.empty() && ec == std::errc() && ptr == end && std::isfinite(out);
}

// Line and column of a byte offset, for messages.
std::string Where(const std::string& xml, ptrdiff_t offset) {
    size_t line = 1;
    size_t column = 1;
    for (ptrdiff_t i = 0; i < offset && static_cast<size_t>(i) < xml.size(); ++i) {
        if (xml[static_cast<size_t>(i)] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

void OnlyAttributes(const pugi::xml_node& node, std::initializer_list<const char*> names, const std::string& where) {
    for (const pugi::xml_attribute& a : node.attributes()) {
        bool known = false;
        for (const char* n : names) known = known || std::string(a.name()) == n;
        if (!known) throw DatabaseError(where + ": unknown attribute \"" + a.name() + "\"");
    }
}

// Text between elements is not part of the layout; comments and processing
// instructions are ignored.
void NoTextIn(const pugi::xml_node& node, const std::string& where) {
    for (const pugi::xml_node& child : node.children())
        if ((child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) && !Trimmed(child.value()).empty())
            throw DatabaseError(where + ": text \"" + Trimmed(child.value()) + "\" outside an element");
}

// Name and unit are optional, as pugixml gives an empty text for a missing attribute. The number
// is required: an empty value fails NumberOf. The text is kept beside the number, so that
// ReadPCharDB can return the file's own spelling.
PartValue ValueOf(const pugi::xml_node& node, const std::string& where) {
    OnlyAttributes(node, {"name", "unit"}, where);
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_element) throw DatabaseError(where + ": a value holds no element");
    PartValue v;
    v.text = Trimmed(node.text().get());
    v.name = node.attribute("name").value();
    v.unit = node.attribute("unit").value();
    if (!NumberOf(v.text, v.number)) throw DatabaseError(where + ": \"" + v.text + "\" is not a finite number");
    return v;
}

Part PartOf(const pugi::xml_node& node, int32_t fields, const std::string& place) {
    OnlyAttributes(node, {"number", "name"}, place);
    if (!node.attribute("name")) throw DatabaseError(place + ": the part has no name");
    Part part;
    part.name = node.attribute("name").value();
    const std::string where = place + " (\"" + part.name + "\")";
    NoTextIn(node, where);
    // A missing number attribute reads as an empty text and is refused by IntegerOf, whose upper
    // limit also keeps the cast to int32_t exact.
    int64_t number = 0;
    const std::string numberText = Trimmed(node.attribute("number").value());
    if (!IntegerOf(numberText, 1, INT32_MAX, number))
        throw DatabaseError(where + ": number \"" + numberText + "\" is not a whole number from 1");
    part.number = static_cast<int32_t>(number);
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string at = where + ", value " + std::to_string(part.values.size() + 1);
        if (std::string(child.name()) != "value")
            throw DatabaseError(where + ": <" + child.name() + "> where a <value> belongs");
        // The part's number takes one field, so `fields` of 3 leaves room for two values: at the
        // third, 2 + 1 >= 3 throws. Fewer values are accepted, and the missing fields later read
        // as 0.
        if (static_cast<int64_t>(part.values.size()) + 1 >= fields)
            throw DatabaseError(at + ": more values than the " + std::to_string(fields) +
                                " fields of a record hold (the part's number is the first)");
        part.values.push_back(ValueOf(child, at));
    }
    return part;
}

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path.string() + ": the part database cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    // Tells a read that broke off from a file that simply ended, so that a partial text is not
    // parsed as if it were whole.
    if (in.bad()) throw std::runtime_error(path.string() + ": the part database cannot be read");
    return text.str();
}

}  // namespace

// The order here sets the order of the databases in a catalog, and the spelling here becomes each
// database's file name, whatever the case of the name on disk.
const char* const kPartDatabaseFiles[4] = {"DBDiode.xml", "DBTrans.xml", "DBTec.xml", "DBMos.xml"};

// Field 0 is the part's number, so value k sits at index k - 1; a field beyond the part's values
// gives 0.
double PartDatabase::NumberOf(const Part& part, size_t k) const {
    if (k == 0) return part.number;
    return k <= part.values.size() ? part.values[k - 1].number : 0.0;
}

const PartDatabase* PartCatalog::Find(std::u16string_view file) const {
    for (const PartDatabase& db : databases)
        if (SameName(WideFromUtf8(db.file), file)) return &db;
    return nullptr;
}

const PartDatabase* PartCatalog::Find(const std::string& file) const {
    return Find(WideFromUtf8(file));
}

// Syntax errors get a line and column from the parser's offset. Errors of content arrive as
// DatabaseError with the element's place, and the catch adds the source to them.
PartDatabase ParsePartDatabase(const std::string& xml, const std::string& file, const std::string& source) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
    if (!parsed)
        throw std::runtime_error(source + ": not well-formed XML at " + Where(xml, parsed.offset) + ": " +
                                 parsed.description());
    try {
        const pugi::xml_node root = doc.document_element();
        if (std::string(root.name()) != "database")
            throw DatabaseError("the root element is <" + std::string(root.name()) + ">, not <database>");
        OnlyAttributes(root, {"fields"}, "<database>");
        NoTextIn(root, "<database>");
        int64_t fields = 0;
        const std::string fieldsText = Trimmed(root.attribute("fields").value());
        if (!IntegerOf(fieldsText, 1, kMostFields, fields))
            throw DatabaseError("<database>: fields \"" + fieldsText + "\" is not a whole number from 1 to " +
                                std::to_string(kMostFields));
        PartDatabase db;
        db.file = file;
        db.fields = static_cast<int32_t>(fields);
        for (const pugi::xml_node& child : root.children()) {
            if (child.type() != pugi::node_element) continue;
            const std::string where = "part " + std::to_string(db.parts.size() + 1);
            if (std::string(child.name()) != "part")
                throw DatabaseError("<" + std::string(child.name()) + "> where a <part> belongs");
            db.parts.push_back(PartOf(child, db.fields, where));
        }
        return db;
    } catch (const DatabaseError& e) {
        throw std::runtime_error(source + ": " + e.what());
    }
}

PartCatalog LoadPartCatalog(const std::string& folder) {
    namespace fs = std::filesystem;
    PartCatalog catalog;
    catalog.source = folder;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) throw std::runtime_error(folder + ": the part database folder cannot be read: " + ec.message());
    // Collects the matches per database before parsing anything. On a file system that tells case
    // apart, "DBMos.xml" and "dbmos.xml" can both exist, and taking either would depend on the
    // order of the directory, so that is an error. A database without a file is left out of the
    // catalog.
    std::vector<fs::path> found[4];
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw std::runtime_error(folder + ": the part database folder cannot be read: " + ec.message());
        const std::u16string name = WideFromUtf8(it->path().filename().string());
        for (size_t k = 0; k < 4; ++k)
            if (SameName(name, WideFromUtf8(kPartDatabaseFiles[k]))) found[k].push_back(it->path());
    }
    for (size_t k = 0; k < 4; ++k) {
        if (found[k].empty()) continue;
        if (found[k].size() > 1)
            throw std::runtime_error(folder + ": " + found[k][0].filename().string() + " and " +
                                     found[k][1].filename().string() + " are both the database " +
                                     kPartDatabaseFiles[k]);
        const fs::path& path = found[k][0];
        catalog.databases.push_back(ParsePartDatabase(ReadWhole(path), kPartDatabaseFiles[k], path.string()));
    }
    return catalog;
}

// The built-in texts pass through the same parser and checks as files, so a mistake in one of them
// throws here.
PartCatalog DefaultPartCatalog() {
    PartCatalog catalog;
    catalog.source = "the built-in part databases";
    for (const char* file : kPartDatabaseFiles)
        catalog.databases.push_back(
            ParsePartDatabase(DefaultPartFileText(file), file, std::string("the built-in ") + file));
    return catalog;
}

// ---------------------------------------------------------------------------
// The library's entry points.  They answer from the bank made last and from the
// database that the latest LoadDB opened.

namespace {

// gOpenDb points into the databases of gCatalog, so whatever changes the catalog has to clear it
// too, and the catalog's list must not change while a database is open.
const PartCatalog* gCatalog = nullptr;
const PartDatabase* gOpenDb = nullptr;

// The previous database is closed before anything is checked, so a failed call leaves none open.
// The result is the number of parts, and 0 stands both for a failure and for a database without
// parts; on success `valuesPerRecord` receives the fields of a record, the part's number included.
int32_t LoadDB(const TWideChar* databaseName, int32_t* valuesPerRecord) {
    gOpenDb = nullptr;
    if (valuesPerRecord != nullptr) *valuesPerRecord = 0;
    if (databaseName == nullptr || gCatalog == nullptr) return 0;
    gOpenDb = gCatalog->Find(std::u16string_view(databaseName));
    if (gOpenDb == nullptr) return 0;
    if (valuesPerRecord != nullptr) *valuesPerRecord = gOpenDb->fields;
    return static_cast<int32_t>(gOpenDb->parts.size());
}

// Records are positions counted from 1, not part numbers: record 1 is parts[0]. Null covers both a
// record out of range and no open database.
const Part* PartAt(int32_t record) {
    if (gOpenDb == nullptr || record < 1 || static_cast<size_t>(record) > gOpenDb->parts.size()) return nullptr;
    return &gOpenDb->parts[static_cast<size_t>(record) - 1];
}

// Field 0 is the part's name, field k its value k as the file writes it; the
// buffer holds highestIndex + 1 units.
void ReadPCharDB(int32_t record, int32_t field, TWideChar* buffer, int64_t highestIndex) {
    if (buffer == nullptr || highestIndex < 0) return;
    const Part* part = PartAt(record);
    std::string text;
    if (part != nullptr && field == 0) text = part->name;
    if (part != nullptr && field >= 1 && static_cast<size_t>(field) <= part->values.size())
        text = part->values[static_cast<size_t>(field) - 1].text;
    const std::u16string wide = WideFromUtf8(text);
    // The last unit is kept for the closing zero: with highestIndex 3, "2.52E-9" becomes "2.5" and
    // a zero in buffer[3]. An unknown record or field leaves `text` empty, so the caller still
    // gets a terminated, empty string.
    int64_t i = 0;
    for (; i < highestIndex && static_cast<size_t>(i) < wide.size(); ++i) buffer[i] = wide[static_cast<size_t>(i)];
    buffer[i] = 0;
}

void CloseDB() {
    gOpenDb = nullptr;
}

// Fills exactly highestIndex + 1 numbers: those of the record, then zeros.
void ReadNumDB(int32_t record, double* firstValue, int64_t highestIndex) {
    // For an unknown record the caller's numbers stay untouched, unlike the buffer in ReadPCharDB.
    // Otherwise, with 5 fields, part number 7, values 1.5 and 2 and highestIndex 5, the result is
    // 7, 1.5, 2, 0, 0, 0.
    const Part* part = PartAt(record);
    if (part == nullptr || firstValue == nullptr) return;
    for (int64_t k = 0; k <= highestIndex; ++k) {
        const size_t field = static_cast<size_t>(k);
        firstValue[k] = k < gOpenDb->fields ? gOpenDb->NumberOf(*part, field) : 0.0;
    }
}

}  // namespace

const char* const PartBank::kEntryNames[4] = {"LoadDB", "ReadPCharDB", "CloseDB", "ReadNumDB"};

// Making a bank redirects the shared lookups to its catalog and closes any open database, whose
// pointer would belong to the former catalog. The catalog is not copied.
PartBank::PartBank(const PartCatalog* catalog, std::set<std::string> withheld)
    : base_{&PartBank::FindEntry}, catalog_(catalog), withheld_(std::move(withheld)) {
    gCatalog = catalog;
    gOpenDb = nullptr;
}

PartBank::~PartBank() {
    // When a later bank has set another catalog, the shared state is no longer this bank's to
    // clear.
    if (gCatalog != catalog_) return;
    gCatalog = nullptr;
    gOpenDb = nullptr;
}

// The cast back from `self` relies on base_ lying at the very start of a PartBank. A withheld name
// gets the same null as an unknown one, so the caller sees a library without that entry. The
// static_casts let the compiler check each function against its declared type before the type is
// lost in void*.
void* PartBank::FindEntry(TarversModule* self, const char* name) {
    auto* bank = reinterpret_cast<PartBank*>(self);
    if (name == nullptr || bank->withheld_.count(name) != 0) return nullptr;
    std::string n(name);
    if (n == "LoadDB") return reinterpret_cast<void*>(static_cast<TLoadDBFn>(&LoadDB));
    if (n == "ReadPCharDB") return reinterpret_cast<void*>(static_cast<TReadPCharDBFn>(&ReadPCharDB));
    if (n == "CloseDB") return reinterpret_cast<void*>(static_cast<TCloseDBFn>(&CloseDB));
    if (n == "ReadNumDB") return reinterpret_cast<void*>(static_cast<TReadNumDBFn>(&ReadNumDB));
    return nullptr;
}

}  // namespace tarvers::host
