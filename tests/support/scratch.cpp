/*
 * Ties temporary files and environment changes to the life of an object: constructors make the
 * change and destructors undo it. ScopedSettings joins a TempDir and a ScopedEnv, and members are
 * destroyed in reverse order, so the variable is restored before the folder it points into goes.
 * The byte helpers move whole files and throw when a file cannot be opened.
 */
#include "scratch.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tarvers/posix_binding.h"

namespace tarvers::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp overwrites the six X in place, so it needs a writable string, and pattern then holds
    // the real name.
    std::string pattern = (fs::temp_directory_path() / "tarvers-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overloads report failure without throwing, which a destructor must not do.
    std::error_code ec;
    // A test may have taken write permission away; give it back so that removal works.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::vector<std::string> TempDir::Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // The old value is copied before setenv can invalidate getenv's pointer; old_ stays empty for
    // an unset variable, which the destructor then unsets again.
    if (const char* v = std::getenv(name_.c_str())) old_ = v;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

// Only the path is set here; the file appears with the first Write or WriteRaw.
ScopedSettings::ScopedSettings() : env_(TARVERS_SETTINGS_ENV, dir_.File("settings.ini")) {}

ScopedSettings::ScopedSettings(const std::vector<std::string>& lines) : ScopedSettings() {
    Write(lines);
}

void ScopedSettings::Write(const std::vector<std::string>& lines) {
    std::string content = "[SoftWare\\Tarvel\\Circuit]\n";
    for (const std::string& l : lines) content += l + "\n";
    WriteRaw(content);
}

void ScopedSettings::WriteRaw(const std::string& content) {
    std::ofstream out(dir_.File("settings.ini"), std::ios::binary | std::ios::trunc);
    out << content;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
    return fs::exists(path);
}

}  // namespace tarvers::test
