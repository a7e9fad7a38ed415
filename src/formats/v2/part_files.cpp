/*
 * Copies the length-prefixed files embedded in a circuit into a private folder and reads them back
 * by name. The stream carries no names, so only the table order pairs each block of bytes with its
 * entry; each name is derived again from Letter and Serial whenever it is needed. CheckLetters
 * must therefore run after the tables are read and before extraction, which uses the letters
 * unchecked. Part files have to stay in the folder until the last entry is translated.
 */
#include "formats/v2/part_files.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarvers::v2 {

namespace {

constexpr const char* kPartExtension = ".cpt";
constexpr const char* kEquationExtension = ".equ";
constexpr size_t kCopyChunk = 64 * 1024;

// Only visible ASCII is quoted beside the number: 47 gives Letter 47 ("/"), while 7 gives just
// Letter 7.
std::string LetterText(uint8_t letter) {
    return "Letter " + std::to_string(letter) +
           (letter >= 0x21 && letter < 0x7F ? std::string(" (\"") + static_cast<char>(letter) + "\")" : "");
}

// Copies the next embedded file of the circuit (an i32 length L, then L bytes)
// into the folder under `name`.
void ExtractOne(V2Open& v, const std::string& name, const std::string& owner) {
    FileReader& file = v.session.file();
    // Taken before the length is read, so the offset in both failure texts points at the length
    // field.
    const uint64_t at = file.Position();
    int32_t length = file.ReadValue<int32_t>("the length of an embedded file");
    if (length < 0)
        Fail(owner + ": the embedded file " + name + " has the negative length " + std::to_string(length) +
             " (offset " + std::to_string(at) + ")");
    // Tested before the file is created, so a length that overruns the circuit leaves no partial
    // file and sizes no buffer.
    if (static_cast<uint64_t>(length) > file.Remaining())
        Fail(owner + ": the circuit file ends inside the embedded file " + name + " of " + std::to_string(length) +
             " bytes (offset " + std::to_string(at) + ")");
    auto out = v.folder->Create(name);
    if (!out) Fail(owner + ": the part file " + name + " cannot be created");
    // A length of 150000 goes through in pieces of 65536, 65536 and 18928 bytes. Length 0 gives an
    // empty buffer, but the loop then never runs and an empty file results.
    std::vector<uint8_t> chunk(std::min<size_t>(kCopyChunk, static_cast<size_t>(length)));
    for (uint32_t left = static_cast<uint32_t>(length); left > 0;) {
        size_t take = std::min<size_t>(left, chunk.size());
        file.ReadExact(chunk.data(), take, "an embedded file");
        platform::FileStatus written = out->Write(chunk.data(), take);
        if (!written.ok()) Fail(owner + ": the part file " + name + " cannot be written: " + written.reason());
        left -= static_cast<uint32_t>(take);
    }
    // Closing has its own status, so a write error that surfaces only here still stops the
    // extraction.
    platform::FileStatus closed = out->Close();
    if (!closed.ok()) Fail(owner + ": the part file " + name + " cannot be written: " + closed.reason());
}

}  // namespace

bool IsPlainLetter(uint8_t letter) {
    if ((letter >= '0' && letter <= '9') || (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))
        return true;
    // strchr also finds the terminating zero of its string, so letter 0 has to be excluded
    // separately.
    return std::strchr("!#$%&'()+,-;=@[]^_`{}~", letter) != nullptr && letter != 0;
}

std::string EmbeddedFileName(uint8_t letter, uint8_t serial, const char* extension) {
    char first = static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
    return std::string(1, first) + std::to_string(serial) + extension;
}

void CheckLetters(const V2Open& v) {
    for (size_t i = 1; i <= v.n; ++i) {
        uint8_t letter = v.entry(i).Letter;
        if (letter != kNoPartFile && !IsPlainLetter(letter))
            Fail("component " + EntryName(v, i) + ": " + LetterText(letter) + " cannot begin the name of a part file");
    }
    for (size_t j = 1; j <= v.m; ++j) {
        uint8_t letter = v.equations[j - 1].Letter;
        if (letter != kNoPartFile && !IsPlainLetter(letter))
            Fail("equation entry " + std::to_string(j) + ": " + LetterText(letter) +
                 " cannot begin the name of an equation file");
    }
}

void ExtractEmbeddedFiles(V2Open& v) {
    v.folder = platform::MakePrivateFolder();
    if (!v.folder) Fail("no private folder for the part files can be made in the temporary folder");
    for (size_t i = 1; i <= v.n; ++i) {
        const V2CompoEntry& e = v.entry(i);
        if (e.Letter == kNoPartFile) continue;
        ExtractOne(v, EmbeddedFileName(e.Letter, e.Serial, kPartExtension), "component " + EntryName(v, i));
    }
    for (size_t j = 1; j <= v.m; ++j) {
        const V2EquationEntry& e = v.equations[j - 1];
        if (e.Letter == kNoPartFile) continue;
        std::string name = EmbeddedFileName(e.Letter, e.Serial, kEquationExtension);
        ExtractOne(v, name, "equation entry " + std::to_string(j));
        // The bytes had to be consumed even though the file is dropped: in a fresh open the dates
        // are read from right behind them.
        if (!v.folder->Remove(name)) Fail("equation entry " + std::to_string(j) + ": " + name + " cannot be deleted");
    }
}

void ReadPartFile(V2Open& v, size_t i, uint8_t* out, size_t size) {
    const V2CompoEntry& e = v.entry(i);
    std::string name = EmbeddedFileName(e.Letter, e.Serial, kPartExtension);
    // An entry without an embedded file has no part file: the folder holds only
    // what this circuit brought.
    std::unique_ptr<platform::InputFile> file = e.Letter == kNoPartFile ? nullptr : v.folder->Open(name);
    // The text says "its" because the component loop in Read puts the entry's name in front.
    if (!file) Fail("its part file " + name + " is not in the circuit");
    size_t got = file->Read(out, size);
    if (file->Failed()) Fail("its part file " + name + " cannot be read");
    // Reached only after the Failed test, so a read error is never passed off as a short file.
    // With size 48 and 40 bytes read, bytes 40 to 47 become zero.
    std::memset(out + got, 0, size - got);
}

void DeletePartFiles(V2Open& v) {
    for (size_t i = 1; i <= v.n; ++i) {
        const V2CompoEntry& e = v.entry(i);
        if (e.Letter == kNoPartFile) continue;
        // Two entries may share a name: the second finds it gone.
        v.folder->Remove(EmbeddedFileName(e.Letter, e.Serial, kPartExtension));
    }
}

}  // namespace tarvers::v2
