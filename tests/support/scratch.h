// Scratch files and process environment for tests: a temporary folder removed
// with its contents, an environment variable set for a scope, and the circuit
// settings file that stands for the registry key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvers::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries of the folder, sorted.
    std::vector<std::string> Entries() const;

private:
    std::string path_;
};

// Sets (or, with nullopt, unsets) an environment variable and restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Points TARVERS_SETTINGS at a file of its own for a scope.  Without content the
// file does not exist (the key does not open); with content it holds the section
// [SoftWare\Tarvel\Circuit] followed by the given lines.
class ScopedSettings {
public:
    ScopedSettings();
    explicit ScopedSettings(const std::vector<std::string>& lines);
    void Write(const std::vector<std::string>& lines);
    // Writes the file exactly as given (no section line added).
    void WriteRaw(const std::string& content);
    // The settings file's path.
    std::string Path() const { return dir_.File("settings.ini"); }

private:
    TempDir dir_;
    ScopedEnv env_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);

}  // namespace tarvers::test
