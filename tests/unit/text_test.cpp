// Wide texts and counted strings: cutting to the field, stopping at a NUL,
// leaving the units behind the NUL alone, and decoding the ANSI code page.
#include "host/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "platform/platform.h"
#include "scratch.h"
#include "tarvers/layout.h"
#include "tarvers/posix_binding.h"

namespace tarvers {
namespace {

constexpr char16_t kOld = u'#';

template <size_t N>
std::u16string Field(const char16_t (&f)[N]) {
    return std::u16string(f, N);
}

// Sets the code-page setting for a scope and has it read, as an open does; at the
// end of the scope the setting as it was is read again.
class UseCodePage {
public:
    explicit UseCodePage(const std::optional<std::string>& codePage) : env_(TARVERS_CODEPAGE_ENV, codePage) {
        platform::ReadCodePageSetting();
    }

private:
    struct ReadAgain {
        ~ReadAgain() { platform::ReadCodePageSetting(); }
    } readAgain_;  // destroyed last, after env_ has put the old value back
    test::ScopedEnv env_;
};

std::vector<uint8_t> Counted(uint8_t length, const std::string& text, size_t capacity) {
    std::vector<uint8_t> c(capacity + 1, 0);
    c[0] = length;
    for (size_t i = 0; i < text.size() && i < capacity; ++i) c[1 + i] = static_cast<uint8_t>(text[i]);
    return c;
}

struct CountedCase {
    const char* what;
    uint8_t length;
    std::string stored;  // the bytes of the field behind the length byte
    std::u16string expected;
};

class CountedPrefix : public ::testing::TestWithParam<CountedCase> {};

TEST_P(CountedPrefix, CarriesTheCountedBytesUpToTheFirstNul) {
    UseCodePage use(std::nullopt);
    const CountedCase& c = GetParam();
    char16_t field[TARVERS_PREFIX_UNITS];
    std::fill(std::begin(field), std::end(field), kOld);
    std::vector<uint8_t> counted = Counted(c.length, c.stored, 9);
    CarryCounted(field, TARVERS_PREFIX_UNITS, counted.data(), 9);

    std::u16string want = c.expected + u'\0';
    want.resize(TARVERS_PREFIX_UNITS, kOld);  // units behind the NUL keep their content
    EXPECT_EQ(Field(field), want) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, CountedPrefix,
                         ::testing::Values(CountedCase{"length within the field", 3, "ABCDEFGHI", u"ABC"},
                                           CountedCase{"length equal to the capacity", 9, "ABCDEFGHI", u"ABCDEFGHI"},
                                           CountedCase{"length above the capacity", 12, "ABCDEFGHI", u"ABCDEFGHI"},
                                           CountedCase{"length 255", 255, "ABCDEFGHI", u"ABCDEFGHI"},
                                           CountedCase{"length 0", 0, "ABCDEFGHI", u""},
                                           CountedCase{"NUL inside the counted bytes", 6, std::string("AB\0DEFGHI", 9),
                                                       u"AB"},
                                           CountedCase{"NUL first", 4, std::string("\0BCD", 4), u""},
                                           CountedCase{"bytes above 0x7F in code page 1252", 4, "\xC0\xE9\x80\x9F",
                                                       u"\u00C0\u00E9\u20AC\u0178"}));

TEST(CountedText, TextOfCapacity15IntoSixteenUnits) {
    char16_t field[TARVERS_TEXT_UNITS];
    std::fill(std::begin(field), std::end(field), kOld);
    std::vector<uint8_t> counted = Counted(16, "0123456789ABCDE", 15);
    CarryCounted(field, TARVERS_TEXT_UNITS, counted.data(), 15);
    EXPECT_EQ(Field(field), std::u16string(u"0123456789ABCDE") + u'\0');
}

TEST(CountedText, TitleOfCapacity20IntoTwentyTwoUnits) {
    char16_t field[TARVERS_TITLE_UNITS];
    std::fill(std::begin(field), std::end(field), kOld);
    std::vector<uint8_t> counted = Counted(200, "A twenty-char title!", 20);
    CarryCounted(field, TARVERS_TITLE_UNITS, counted.data(), 20);
    EXPECT_EQ(Field(field), std::u16string(u"A twenty-char title!") + u'\0' + kOld);
}

struct CodePageCase {
    const char* codePage;  // TARVERS_ANSI_CODEPAGE, or null for the default
    std::string bytes;
    std::u16string expected;
};

class CodePage : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePage, CountedBytesAreDecodedFromTheConfiguredCodePage) {
    const CodePageCase& c = GetParam();
    UseCodePage use(c.codePage != nullptr ? std::optional<std::string>(c.codePage) : std::nullopt);
    char16_t field[TARVERS_TEXT_UNITS] = {};
    std::vector<uint8_t> counted = Counted(static_cast<uint8_t>(c.bytes.size()), c.bytes, 15);
    CarryCounted(field, TARVERS_TEXT_UNITS, counted.data(), 15);
    EXPECT_EQ(std::u16string(field), c.expected) << (c.codePage ? c.codePage : "default");
}

INSTANTIATE_TEST_SUITE_P(Cases, CodePage,
                         ::testing::Values(
                             // "Привет" in code page 1251
                             CodePageCase{"1251", "\xCF\xF0\xE8\xE2\xE5\xF2", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
                             CodePageCase{"1251", "\x80\xA8\xB8", u"\u0402\u0401\u0451"},
                             // The same bytes in the default code page, 1252
                             CodePageCase{nullptr, "\xCF\xF0\xE8\xE2\xE5\xF2", u"\u00CF\u00F0\u00E8\u00E2\u00E5\u00F2"},
                             CodePageCase{"1252", "\x80\xA8\xB8", u"\u20AC\u00A8\u00B8"},
                             // Greek
                             CodePageCase{"1253", "\xC1\xE2", u"\u0391\u03B2"},
                             // A byte that the code page leaves undefined becomes the unit of its value
                             CodePageCase{"1252", "a\x81z", u"a\u0081z"},
                             // Code pages that iconv knows by other names than "CP" and the number
                             CodePageCase{"28591", "\x80\xE9", u"\u0080\u00E9"},
                             CodePageCase{"20866", "\xF0\xD2", u"\u041F\u0440"},
                             CodePageCase{"866", "\x8F\xE0", u"\u041F\u0440"}, CodePageCase{"037", "\xC1\x81", u"Aa"},
                             // iconv holds these back until it knows what follows: each byte is still
                             // its own character
                             CodePageCase{"1258",
                                          "\xC3"
                                          "a",
                                          u"\u0102a"},
                             CodePageCase{"1255", "\xF9\xE0", u"\u05E9\u05D0"},
                             // Lead bytes
                             CodePageCase{"932", "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
                             CodePageCase{"936", "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
                             // UTF-8, up to four bytes a character
                             CodePageCase{"65001", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
                                          u"\u041F\u0440\u0438\u0432\u0435\u0442"},
                             CodePageCase{"65001", "\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
                             CodePageCase{"65001",
                                          "R\xC3\xA9"
                                          "f \xF0\x9F\x94\x8C",
                                          u"R\u00E9f \U0001F50C"},
                             // What is not UTF-8 becomes U+FFFD, a character cut by the field once
                             CodePageCase{"65001", "a\xE6\x97", u"a\uFFFD"},
                             CodePageCase{"65001", "a\xE6\x97z", u"a\uFFFDz"},
                             CodePageCase{"65001", "\xC3(\xFF", u"\uFFFD(\uFFFD"}));

// Whatever the bytes, a code page of any kind (single bytes, lead bytes, shift
// states, UTF-7 and UTF-8) decodes a counted string into at most as many units as
// it has bytes, within the field.
class AnyBytes : public ::testing::TestWithParam<const char*> {};

TEST_P(AnyBytes, DecodeWithinTheField) {
    UseCodePage use{std::string(GetParam())};
    for (unsigned first = 0; first < 256; first += 15) {
        std::string bytes;
        for (unsigned b = first; b < first + 15; ++b) bytes += static_cast<char>(1 + b % 255);  // 1 to 255
        char16_t field[TARVERS_TEXT_UNITS + 1];
        std::fill(std::begin(field), std::end(field), kOld);
        std::vector<uint8_t> counted = Counted(15, bytes, 15);
        CarryCounted(field, TARVERS_TEXT_UNITS, counted.data(), 15);
        EXPECT_EQ(field[TARVERS_TEXT_UNITS], kOld) << GetParam() << ", bytes from " << first;
        EXPECT_LE(WideLength(field, TARVERS_TEXT_UNITS), TARVERS_TEXT_UNITS - 1u) << GetParam();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnyBytes,
                         ::testing::Values("1252", "1258", "037", "20127", "932", "949", "950", "54936", "50220",
                                           "50225", "50930", "65000", "65001"));

// The setting names a code page that cannot be used: reading it fails with a
// reason that names the setting, and decoding does not go on with a guess.
class UnknownCodePage : public ::testing::TestWithParam<const char*> {};

TEST_P(UnknownCodePage, IsRefusedWithAReasonNamingTheSetting) {
    {
        test::ScopedEnv env(TARVERS_CODEPAGE_ENV, std::string(GetParam()));
        try {
            platform::ReadCodePageSetting();
            ADD_FAILURE() << GetParam() << " was taken";
        } catch (const Failure& f) {
            EXPECT_NE(std::string(f.what()).find(TARVERS_CODEPAGE_ENV), std::string::npos) << f.what();
            EXPECT_NE(std::string(f.what()).find(GetParam()), std::string::npos) << f.what();
        }
        std::vector<uint8_t> counted = Counted(1, "\xC0", 15);
        char16_t field[TARVERS_TEXT_UNITS] = {};
        EXPECT_THROW(CarryCounted(field, TARVERS_TEXT_UNITS, counted.data(), 15), Failure);
    }
    platform::ReadCodePageSetting();  // the setting as it was
}

INSTANTIATE_TEST_SUITE_P(Cases, UnknownCodePage,
                         ::testing::Values("abc", "1252x", "-1252", " 1251", "12.5", "0", "1234", "1200", "12000",
                                           "65002", "123456789012"));

TEST(CodePage, SettingIsTakenWhenItIsReadAgain) {
    std::vector<uint8_t> counted = Counted(1, "\xC0", 15);
    char16_t field[TARVERS_TEXT_UNITS] = {};
    {
        UseCodePage use(std::string("1251"));
        CarryCounted(field, TARVERS_TEXT_UNITS, counted.data(), 15);
        EXPECT_EQ(field[0], u'\u0410');
    }
    {
        UseCodePage use(std::string("1252"));
        CarryCounted(field, TARVERS_TEXT_UNITS, counted.data(), 15);
        EXPECT_EQ(field[0], u'\u00C0');
    }
}

struct WideCase {
    std::u16string stored;  // exactly the stored units
    size_t capacity;
    std::u16string expected;
};

class WideCarry : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideCarry, StoredUnitsUpToTheirNulAreCutToCapacityLessOne) {
    const WideCase& c = GetParam();
    std::u16string field(c.capacity, kOld);
    CarryWide(field.data(), c.capacity, c.stored.data(), c.stored.size());
    std::u16string want = c.expected + u'\0';
    want.resize(c.capacity, kOld);
    EXPECT_EQ(field, want);
}

INSTANTIATE_TEST_SUITE_P(Cases, WideCarry,
                         ::testing::Values(WideCase{u"ABCDEFGHIJ", 10, u"ABCDEFGHI"},  // 10 units, no NUL
                                           WideCase{std::u16string(u"ABC\0EFGHIJ", 10), 10, u"ABC"},  // NUL at unit 3
                                           WideCase{std::u16string(u"\0BCDEFGHIJ", 10), 10, u""},     // NUL first
                                           WideCase{u"0123456789ABCDEF", 16, u"0123456789ABCDE"},  // 16 units, no NUL
                                           WideCase{std::u16string(u"0123456789ABCDE\0", 16), 16, u"0123456789ABCDE"}));

TEST(WideText, Utf8PathsSurviveTheRoundTrip) {
    const std::string path = "dir/\xC3\xA9t\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x94\x8C.trvc";
    std::u16string wide = Utf16FromUtf8(path);
    EXPECT_EQ(wide, u"dir/\u00E9t\u00E9/\u65E5\u672C/\U0001F50C.trvc");
    EXPECT_EQ(Utf8FromUtf16(wide), path);
}

// Only strict UTF-8 decodes: an overlong "/" must not become a separator, and an
// encoded surrogate must not reach a UTF-16 name as half of a pair.
TEST(WideText, WhatIsNotStrictUtf8BecomesReplacements) {
    struct Case {
        std::string utf8;
        std::u16string wide;
    };
    for (const Case& c : {Case{"a\xC0\xAF/", u"a\uFFFD\uFFFD/"},                  // overlong "/"
                          Case{"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong "/" in three
                          Case{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // U+D800 encoded
                          Case{"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
                          Case{"\xE6\x97", u"\uFFFD\uFFFD"},                      // cut short
                          Case{"\xC3(", u"\uFFFD("}}) {
        EXPECT_EQ(Utf16FromUtf8(c.utf8), c.wide) << c.utf8;
    }
    EXPECT_EQ(Utf8FromUtf16(std::u16string(1, char16_t{0xDC00}) + u"x"), "\xEF\xBF\xBDx");  // lone low half
}

}  // namespace
}  // namespace tarvers
