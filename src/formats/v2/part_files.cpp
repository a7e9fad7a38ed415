/*
 * Walks the files embedded in a circuit, which the stream stores back to back as a length and its
 * bytes, without names. CheckLetters belongs before TakeEmbeddedFiles, which consumes the stream
 * in table order, components first and then equations. ReadPartFile later works from the copies in
 * v.partFiles alone. Storing and finding both build the key with EmbeddedFileName, so the two
 * sides agree.
 */
#include "formats/v2/part_files.h"

#include <cstring>
#include <vector>

#include "base/failure.h"
#include "io/stored_io.h"

namespace tarvers::v2 {

namespace {

constexpr const char* kPartExtension = ".cpt";
constexpr const char* kEquationExtension = ".equ";

std::string LetterText(uint8_t letter) {
    // A printable byte is shown as a character too, so 47 reads as Letter 47 ("/"); any other byte
    // appears as its number only.
    return "Letter " + std::to_string(letter) +
           (letter >= 0x21 && letter < 0x7F ? std::string(" (\"") + static_cast<char>(letter) + "\")" : "");
}

// Reads the length of the next embedded file of the circuit (an i32 length L,
// then L bytes) and checks that the circuit holds all of it.
uint32_t EmbeddedLength(FileReader& file, const std::string& name, const std::string& owner) {
    // Taken before the read, so that the message names the bytes of the length field itself.
    const uint64_t at = file.Position();
    const auto length = ReadStored<int32_t>(file, "the length of an embedded file");
    if (length < 0)
        Fail(owner + ": the embedded file " + name + " has the negative length " + std::to_string(length) + " (at " +
             ByteRange(at, sizeof length) + ")");
    // The cast keeps the value because negative lengths have already failed. Remaining is counted
    // from behind the length field.
    if (static_cast<uint64_t>(length) > file.Remaining())
        Fail(owner + ": " +
             BeyondTheEnd(file.Size(), "the embedded file " + name + " of " + CountOf(length, "byte", "bytes"),
                          file.Position(), static_cast<uint64_t>(length)));
    return static_cast<uint32_t>(length);
}

// Holds the next embedded file under `name`: as much of it as a translation
// reads, the rest passed over.
void HoldPartFile(V2Open& v, const std::string& name, const std::string& owner) {
    FileReader& file = v.session.file();
    const uint32_t length = EmbeddedLength(file, name, owner);
    const size_t kept = std::min<size_t>(length, kPartFileBytesRead);
    // A name met before yields the existing buffer; resizing it and reading all of it leaves no
    // tail of the earlier file.
    std::vector<uint8_t>& held = v.partFiles[name];
    held.resize(kept);
    file.ReadExact(held.data(), kept, "an embedded file");
    // Leaves the reader on the next length field; without this skip, file content would be taken
    // for a length.
    file.SkipExact(length - kept, "an embedded file");
}

}  // namespace

bool IsPlainLetter(uint8_t letter) {
    if ((letter >= '0' && letter <= '9') || (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))
        return true;
    // strchr also finds the terminating NUL of the set, so letter 0 needs its own test.
    return std::strchr("!#$%&'()+,-;=@[]^_`{}~", letter) != nullptr && letter != 0;
}

std::string EmbeddedFileName(uint8_t letter, uint8_t serial, const char* extension) {
    char first = static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
    return std::string(1, first) + std::to_string(serial) + extension;
}

void CheckLetters(const V2Open& v) {
    for (size_t i = 1; i <= v.compoCount; ++i) {
        uint8_t letter = v.entry(i).Letter;
        if (letter != kNoPartFile && !IsPlainLetter(letter))
            Fail("component " + EntryName(v, i) + ": " + LetterText(letter) + " cannot begin the name of a part file");
    }
    for (size_t j = 1; j <= v.equationCount; ++j) {
        uint8_t letter = v.tables.Equations[j - 1].Letter;
        if (letter != kNoPartFile && !IsPlainLetter(letter))
            Fail("equation entry " + std::to_string(j) + ": " + LetterText(letter) +
                 " cannot begin the name of an equation file");
    }
}

void TakeEmbeddedFiles(V2Open& v) {
    for (size_t i = 1; i <= v.compoCount; ++i) {
        const V2CompoEntry& e = v.entry(i);
        if (e.Letter == kNoPartFile) continue;
        HoldPartFile(v, EmbeddedFileName(e.Letter, e.Serial, kPartExtension), "component " + EntryName(v, i));
    }
    FileReader& file = v.session.file();
    for (size_t j = 1; j <= v.equationCount; ++j) {
        const V2EquationEntry& e = v.tables.Equations[j - 1];
        // Such an entry has no bytes in the stream; reading a length for it would consume that of
        // the next file.
        if (e.Letter == kNoPartFile) continue;
        const std::string name = EmbeddedFileName(e.Letter, e.Serial, kEquationExtension);
        file.SkipExact(EmbeddedLength(file, name, "equation entry " + std::to_string(j)), "an embedded file");
    }
}

void ReadPartFile(const V2Open& v, size_t i, uint8_t* out, size_t size) {
    const V2CompoEntry& e = v.entry(i);
    std::string name = EmbeddedFileName(e.Letter, e.Serial, kPartExtension);
    // An entry without an embedded file has no part file, even where another
    // entry's file has the name that its Letter and Serial would give.
    auto held = e.Letter == kNoPartFile ? v.partFiles.end() : v.partFiles.find(name);
    if (held == v.partFiles.end()) Fail("its part file " + name + " is not in the circuit");
    const size_t got = std::min(size, held->second.size());
    // An empty file may have a null data pointer, which memcpy must not get even for zero bytes.
    if (got > 0) std::memcpy(out, held->second.data(), got);
    // With size 40 and 30 bytes held, 30 are copied and the last 10 zeroed.
    std::memset(out + got, 0, size - got);
}

}  // namespace tarvers::v2
