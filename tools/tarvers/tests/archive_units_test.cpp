// The small parts of the archive commands: XML escaping and SVG numbers, the
// head that tells a circuit from another file, the names that reach the
// plug-in, the progress display, the shares of --shard, the summary's counts
// and the labels of --select.
#include <gtest/gtest.h>
#include <signal.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "circuit_head.h"
#include "progress.h"
#include "save_selection.h"
#include "svg_writer.h"
#include "text_layout.h"
#include "upgrade.h"
#include "upgrade_summary.h"
#include "upgrade_walk.h"

namespace tarvers::host {
namespace {

TEST(XmlEscaped, AnyTextBecomesWellFormedCharacterData) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // Some literals are split because a hex escape takes every hex digit after it: "\x01b" would
    // be one character, not a control character and a b. Ill-formed input gives one U+FFFD for
    // each bad byte, so the three-byte surrogate gives three, while the noncharacter, whose
    // encoding is well formed, gives one.
    const Case cases[] = {
        {"R1", "R1"},
        {"a<b>&c", "a&lt;b&gt;&amp;c"},
        {"x]]>y", "x]]&gt;y"},
        {"\"quoted\" 'single'", "&quot;quoted&quot; &apos;single&apos;"},
        // Control characters, which XML 1.0 forbids or folds, become visible.
        {std::string("a\x01") + "b\tc\nd\re\x7f", "a\\u0001b\\u0009c\\u000Ad\\u000De\\u007F"},
        {"\xc2\x85", "\\u0085"},
        // What is not UTF-8, a surrogate and a noncharacter become U+FFFD.
        {"\xff", "\xef\xbf\xbd"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},  // an overlong '/'
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xef\xbf\xbe", "\xef\xbf\xbd"},
        {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},  // cut short
        // Everything else stays as it is.
        {"R\xc3\xa9"
         "f. \xe6\x8a\x97 \xf0\x9f\x94\x8c",
         "R\xc3\xa9"
         "f. \xe6\x8a\x97 \xf0\x9f\x94\x8c"},
    };
    for (const Case& c : cases) {
        const std::string escaped = XmlEscaped(c.text);
        EXPECT_EQ(escaped, c.escaped) << c.text;
        // In an element and in an attribute, an XML parser takes it.
        const std::string doc = "<t a=\"" + escaped + "\">" + escaped + "</t>";
        pugi::xml_document xml;
        EXPECT_TRUE(xml.load_string(doc.c_str())) << doc;
    }
}

TEST(SvgNumber, ShortAndPlain) {
    struct Case {
        double value;
        const char* text;
    };
    // At most two decimals, without trailing zeros or an exponent. A small negative value must not
    // round to "-0", and infinity and NaN, which SVG cannot hold, become 0.
    const Case cases[] = {{0, "0"},
                          {12, "12"},
                          {-3.5, "-3.5"},
                          {0.126, "0.13"},
                          {-0.001, "0"},
                          {1e9, "1000000000"},
                          {2.0 / 3.0, "0.67"},
                          {1.0 / 0.0, "0"},
                          {0.0 / 0.0, "0"},
                          {-2147483648.0, "-2147483648"}};
    for (const Case& c : cases) EXPECT_EQ(SvgNumber(c.value), c.text) << c.value;
}

TEST(SvgWriter, ClosesWhatIsOpenAndEscapesValues) {
    SvgWriter svg(-10, -20, 100, 50);
    // The group is left open on purpose: Finish has to close it, and the text written next must
    // land inside it. The checks below compare with the unescaped strings because the parser
    // undoes the escaping.
    svg.Open("g", {{"data-label", "a\"b<"}});
    svg.Text("text", {}, "x & y");
    const std::string doc = svg.Finish();
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_string(doc.c_str())) << doc;
    const pugi::xml_node root = xml.child("svg");
    EXPECT_STREQ(root.attribute("viewBox").value(), "-10 -20 100 50");
    EXPECT_STREQ(root.child("g").attribute("data-label").value(), "a\"b<");
    EXPECT_STREQ(root.child("g").child("text").text().get(), "x & y");
}

// Takes single byte values so that zero bytes are kept; a plain string literal would end at the
// first one.
std::string Head(std::initializer_list<unsigned char> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The size needed depends on the version: 8 bytes for format 7, but 6 are enough for format 4. The
// version is reported even for a refused file, as long as four bytes are there to read,
// little-endian: "hell" reads as 0x6c6c6568.
TEST(CircuitHead, AVersionWordOfTwoToSevenAndRoomForItsHead) {
    struct Case {
        std::string head;
        uint64_t size;
        bool circuit;
        std::optional<int32_t> version;
    };
    const Case cases[] = {
        {"", 0, false, std::nullopt},
        {Head({7, 0}), 2, false, std::nullopt},
        {Head({7, 0, 0, 0, 0, 0, 0, 0}), 8, true, 7},
        {Head({7, 0, 0, 0, 0, 0, 0}), 7, false, 7},  // formats 5 to 7 hold DocMode too
        {Head({5, 0, 0, 0, 0, 0, 0, 0}), 51, true, 5},
        {Head({4, 0, 0, 0, 1, 0}), 6, true, 4},
        {Head({3, 0, 0, 0, 1}), 5, false, 3},
        {Head({2, 0, 0, 0, 0, 0, 0, 0}), 60000, true, 2},
        {Head({1, 0, 0, 0, 0, 0, 0, 0}), 100, false, 1},
        {Head({8, 0, 0, 0, 0, 0, 0, 0}), 100, false, 8},
        {Head({0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}), 100, false, -1},
        {Head({7, 0, 0, 1, 0, 0, 0, 0}), 100, false, 0x01000007},
        {"hello, world", 12, false, 0x6c6c6568},
        {Head({0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}), 800, false, 0x474e5089},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Only the first 8 bytes are handed over, with the file's full size beside them, so the
        // verdict must take the length from the size and not from the buffer.
        const HeadVerdict v = JudgeHead(reinterpret_cast<const unsigned char*>(c.head.data()),
                                        std::min<size_t>(c.head.size(), 8), c.size);
        EXPECT_EQ(v.circuit, c.circuit) << "case " << i;
        EXPECT_EQ(v.version, c.version) << "case " << i;
        // A reason is given exactly when the file is refused.
        EXPECT_EQ(v.why.empty(), c.circuit) << "case " << i << ": " << v.why;
    }
}

TEST(CircuitHead, NamesReachThePluginOnlyAsWellFormedUtf8) {
    struct Case {
        const char* name;
        bool reaches;
    };
    const Case cases[] = {
        {"amp.cir", true},
        {"sub/R\xc3\xa9"
         "f.cir",
         true},
        {"\xf0\x9f\x94\x8c.cir", true},
        {"caf\xe9.cir", false},  // Latin-1
        {"\xc0\xaf"
         "etc",
         false},                      // an overlong '/'
        {"\xed\xa0\x80.cir", false},  // an encoded surrogate
        {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xe2\x82", false},
        {"\xef\xbf\xbd.cir", true},  // U+FFFD itself is a character like any other
    };
    for (const Case& c : cases) EXPECT_EQ(NameReachesPlugin(c.name), c.reaches) << c.name;
    EXPECT_EQ(ShownPath("sub/caf\xe9\x01.cir"), "sub/caf\\xE9\\u0001.cir");
    // A real U+FFFD stays as it is while a bad byte is shown in hex, so the two can be told apart
    // in a message.
    EXPECT_EQ(ShownPath("\xef\xbf\xbd\xff"), "\xef\xbf\xbd\\xFF");
    EXPECT_EQ(ShownPath("R\xc3\xa9"
                        "f"),
              "R\xc3\xa9"
              "f");
}

TEST(Progress, DurationsRatesAndTimeLeft) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are rounded before they are split into units, so 59.6 becomes 1 min 00 s and never
    // "60 s". From an hour on the seconds are dropped: 3780 s is 63 minutes, shown as 1 h 03 min.
    const Case cases[] = {{0, "0 s"},          {7.4, "7 s"},         {59.6, "1 min 00 s"},
                          {125, "2 min 05 s"}, {3780, "1 h 03 min"}, {-1, "0 s"}};
    for (const Case& c : cases) EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;

    const Progress starting{0, 1000, 0, 0.5};
    EXPECT_EQ(RateText(starting), "-");
    EXPECT_EQ(TimeLeftText(starting), "-");
    EXPECT_EQ(ProgressLine(starting), "upgrade: 0 of 1000 files, 0 failed");
    // 400 files in 5 s make 80.0 a second, failed ones included, and the 600 left need 7.5 s,
    // shown as 8 s.
    const Progress midway{400, 1000, 3, 5};
    EXPECT_EQ(RateText(midway), "80.0");
    EXPECT_EQ(TimeLeftText(midway), "8 s");
    EXPECT_EQ(ProgressLine(midway), "upgrade: 400 of 1000 files, 3 failed, 80.0 files/s, about 8 s left");
    const Progress finished{1000, 1000, 3, 12.5};
    EXPECT_EQ(ProgressLine(finished), "upgrade: 1000 of 1000 files, 3 failed, 80.0 files/s");
    EXPECT_EQ(ProgressLine(Progress{0, 1, 0, 0}), "upgrade: 0 of 1 file, 0 failed");
    // While the count goes on, "1+" files.
    EXPECT_EQ(ProgressLine(Progress{0, 1, 0, 0, false}), "upgrade: 0 of 1+ files, 0 failed");
}

TEST(Progress, TheBarFitsAnyTerminalAndKeepsTheCountsLongest) {
    // 412 / 4.84 gives 85.1 files a second, and the remaining 588 take about 6.9 s.
    const Progress p{412, 1000, 3, 4.84};
    const std::string wide = ProgressBar(p, 100);
    EXPECT_EQ(wide.rfind("[====================>", 0), 0u) << wide;
    EXPECT_NE(wide.find("] 412/1000  3 failed  85.1 files/s  7 s left"), std::string::npos) << wide;
    for (size_t columns = 0; columns <= 120; ++columns) {
        const std::string bar = ProgressBar(p, columns);
        EXPECT_LE(Columns(bar), columns) << bar;
        // "412/1000" is 8 characters long; from 9 columns on it must be there whatever else is
        // dropped. Below that only the width limit holds.
        if (columns >= 9) {
            EXPECT_NE(bar.find("412/1000"), std::string::npos) << columns << ": " << bar;
        }
    }
    // A bar's length follows the share done.
    const std::string none = ProgressBar({0, 10, 0, 0}, 80);
    const std::string all = ProgressBar({10, 10, 0, 1}, 80);
    EXPECT_EQ(none.rfind("[>", 0), 0u) << none;
    EXPECT_EQ(all.find('>'), std::string::npos) << all;
    // The first space comes right after the bracket, so a finished bar has no blank cell inside.
    EXPECT_EQ(all.find(' '), all.find(']') + 1) << all;
    // While the files are still counted the total is a lower bound, and no time is promised.
    const Progress counting{40, 100, 0, 2, false};
    EXPECT_EQ(ProgressLine(counting), "upgrade: 40 of 100+ files, 0 failed, 20.0 files/s");
    EXPECT_NE(ProgressBar(counting, 100).find("] 40/100+  0 failed  20.0 files/s  - left"), std::string::npos);
    // With a total of 0 there is no share to compute, yet the bar must still start empty.
    EXPECT_EQ(ProgressBar({0, 0, 0, 0, false}, 80).rfind("[>", 0), 0u);
}

TEST(Shard, KOfNByAStableHashOfThePath) {
    // FNV-1a, 64 bits: the same share on every machine.
    EXPECT_EQ(PathHash(""), 0xcbf29ce484222325ULL);
    // The value itself is pinned: another hash would still split the paths, but machines running
    // different builds would disagree on who takes which.
    EXPECT_EQ(PathHash("a"), 0xaf63dc4c8601ec8cULL);
    struct Case {
        const char* text;
        bool valid;
        unsigned index, count;
    };
    // The index counts from 1 up to the count, and the whole text must match, without sign or
    // space. The zeros in invalid rows are never compared.
    const Case cases[] = {{"1/1", true, 1, 1},  {"2/5", true, 2, 5},    {"5/5", true, 5, 5},   {"0/5", false, 0, 0},
                          {"6/5", false, 0, 0}, {"1/0", false, 0, 0},   {"/5", false, 0, 0},   {"1/", false, 0, 0},
                          {"a/b", false, 0, 0}, {"1/2/3", false, 0, 0}, {"-1/2", false, 0, 0}, {" 1/2", false, 0, 0}};
    for (const Case& c : cases) {
        const std::optional<Shard> shard = ParseShard(c.text);
        EXPECT_EQ(shard.has_value(), c.valid) << c.text;
        if (shard) {
            EXPECT_EQ(shard->index, c.index) << c.text;
            EXPECT_EQ(shard->count, c.count) << c.text;
        }
    }
    // Every path in exactly one of the shards.
    for (const char* path : {"a.cir", "sub/b.cir", "x/y/z.cir", "caf\xe9.cir", "sub/"}) {
        int owners = 0;
        // Asking all seven shards and adding up shows both faults at once: 0 would be a path
        // nobody takes, 2 one done twice.
        for (unsigned k = 1; k <= 7; ++k) owners += Shard{k, 7}.Takes(path) ? 1 : 0;
        EXPECT_EQ(owners, 1) << path;
    }
}

TEST(Summary, TheCountsLineOfAFinishedAndOfAnInterruptedRun) {
    Counts c;
    c.converted = 1260;
    c.notStarted = 4760;
    // A signal number other than 0 selects the interrupted wording, whose total is the sum of the
    // counts: 1260 + 4760 = 6020.
    EXPECT_EQ(Summary::CountsLine(c, {12, 8, SIGINT, false}),
              "upgrade: interrupted after 1260 of 6020 files: 1260 converted, 0 failed, 4760 not started");
    c.notStarted = 0;
    c.failed = 2;
    c.skipped = 3;
    c.notACircuit = 1;
    // The rate covers converted and failed files only: 1262 / 4.5 = 280.4. Counting the skipped
    // ones and the one that is no circuit would give 281.3.
    EXPECT_EQ(Summary::CountsLine(c, {4.5, 1, 0, false}),
              "upgrade: 1260 converted, 2 failed, 3 skipped, 1 not a circuit in 4.50 s, 280.4 files/s with 1 job");
    EXPECT_EQ(Summary::CountsLine(Counts{}, {0, 4, SIGTERM, false}),
              "upgrade: interrupted after 0 of 0 files: 0 converted, 0 failed, 0 not started");
}

TEST(SelectLabels, ListsApartByCommasGivenOnceOrMore) {
    // Empty pieces are dropped and the order is kept across arguments. The parentheses around the
    // vector are needed because the macro would split its braces at the commas.
    EXPECT_EQ(SplitLabels({"R1,C2", "SC1", ",,V1,"}), (std::vector<std::string>{"R1", "C2", "SC1", "V1"}));
    EXPECT_TRUE(SplitLabels({}).empty());
    // Blanks and tabs around a label are trimmed before the test for emptiness, so " , " below
    // yields no label.
    EXPECT_EQ(SplitLabels({"R1, C2 ", "\tV1"}), (std::vector<std::string>{"R1", "C2", "V1"}));
    EXPECT_TRUE(SplitLabels({" , "}).empty());
}

}  // namespace
}  // namespace tarvers::host
