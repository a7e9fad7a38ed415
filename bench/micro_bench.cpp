// Micro-benchmarks of the plug-in's inner steps, timed by Google Benchmark: the
// carry of counted strings (the texts of formats 3 to 5) under code pages of
// single bytes, of lead bytes and UTF-8; the number texts of version 2; the read
// of one version-4 record and its carry-over into the current record.  After the
// figures come the ratios that say what each costs against its floor.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/stored.h"
#include "formats/old_records.h"
#include "formats/v2/number_text.h"
#include "host/text.h"
#include "layout/circuit.h"
#include "platform/platform.h"
#include "tarvers/layout.h"
#include "tarvers/posix_binding.h"

namespace {

using namespace tarvers;

// Makes `page` the system ANSI code page of the plug-in, as an open does.
void UseCodePage(int page) {
    setenv(TARVERS_CODEPAGE_ENV, std::to_string(page).c_str(), 1);
    platform::ReadCodePageSetting();
}

// Up to fifteen bytes of text in a code page: a part name with characters beyond ASCII.
std::string SampleText(int page) {
    switch (page) {
        case 65001:
            return "R\xC3\xA9sist\xC3\xA0 47k\xC3\xA9";  // UTF-8: é and à of two bytes
        case 932:
            return "\x92\xEF\x8D\x52 47k \x83\x60\x83\x62";  // Shift-JIS: characters of two bytes
        case 1251:
            return "\xD0\xE5\xE7\xE8\xF1\xF2\xEE\xF0 47k \xCE\xEC";  // Cyrillic
        default:
            return "R\xE9sistor 47k\xE9";  // 1252: é
    }
}

// The twenty counted texts of one old record, each of capacity 15, in a code page.
std::vector<uint8_t> CountedRecordTexts(int page) {
    const std::string text = SampleText(page).substr(0, 15);
    std::vector<uint8_t> counted(TARVERS_TEXT_COUNT * 16, 0);
    for (size_t k = 0; k < TARVERS_TEXT_COUNT; ++k) {
        counted[16 * k] = static_cast<uint8_t>(text.size());
        std::memcpy(&counted[16 * k + 1], text.data(), text.size());
    }
    return counted;
}

void CountedTexts(benchmark::State& state) {
    const int page = static_cast<int>(state.range(0));
    UseCodePage(page);
    const std::vector<uint8_t> counted = CountedRecordTexts(page);
    TCompoRec rec{};
    for (auto _ : state) {
        for (size_t k = 0; k < TARVERS_TEXT_COUNT; ++k)
            CarryCounted(rec.Texts[k], TARVERS_TEXT_UNITS, &counted[16 * k], 15);
        benchmark::DoNotOptimize(rec.Texts);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * TARVERS_TEXT_COUNT);
}
BENCHMARK(CountedTexts)->ArgName("codepage")->Arg(1252)->Arg(1251)->Arg(932)->Arg(65001);

// The floor of the carry: each byte widened to a unit, as if every code page
// were Latin-1, and the text closed with a NUL.
void CountedTextsWidened(benchmark::State& state) {
    const std::vector<uint8_t> counted = CountedRecordTexts(1252);
    TCompoRec rec{};
    for (auto _ : state) {
        for (size_t k = 0; k < TARVERS_TEXT_COUNT; ++k) {
            const uint8_t* c = &counted[16 * k];
            const size_t n = std::min<size_t>(c[0], TARVERS_TEXT_UNITS - 1);
            for (size_t i = 0; i < n; ++i) rec.Texts[k][i] = c[1 + i];
            rec.Texts[k][n] = u'\0';
        }
        benchmark::DoNotOptimize(rec.Texts);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * TARVERS_TEXT_COUNT);
}
BENCHMARK(CountedTextsWidened);

// Values of every magnitude and sign, as part files and curve sources hold them.
const std::vector<double>& NumberValues() {
    static const std::vector<double> values = [] {
        std::vector<double> v;
        double x = 1.234567890123e-30;
        for (int k = 0; k < 32; ++k, x *= 91.0) {
            v.push_back(x);
            v.push_back(-x / 3.0);
        }
        return v;
    }();
    return values;
}

void NumberTextGeneral(benchmark::State& state) {
    for (auto _ : state)
        for (double v : NumberValues()) benchmark::DoNotOptimize(v2::TextGeneral(v, u','));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * NumberValues().size()));
}
BENCHMARK(NumberTextGeneral);

void NumberTextExponent(benchmark::State& state) {
    for (auto _ : state)
        for (double v : NumberValues()) benchmark::DoNotOptimize(v2::TextExponent(v, u','));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * NumberValues().size()));
}
BENCHMARK(NumberTextExponent);

// Integers of every length up to 19 digits, of both signs.
const std::vector<int64_t>& NumberIntegers() {
    static const std::vector<int64_t> values = [] {
        std::vector<int64_t> v;
        int64_t x = 1;  // 3^39 is the last power of 3 below 2^63
        for (int k = 0; k < 40; ++k) {
            v.push_back(k % 2 == 0 ? x : -x);
            if (k < 39) x *= 3;
        }
        return v;
    }();
    return values;
}

void NumberTextInteger(benchmark::State& state) {
    for (auto _ : state)
        for (int64_t v : NumberIntegers()) benchmark::DoNotOptimize(v2::TextInteger(v));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * NumberIntegers().size()));
}
BENCHMARK(NumberTextInteger);

// The stored bytes of a version-4 record with its texts, prefix, links and side
// blocks set.
StoredBytes<layout::V4CompoRec> V4RecordBytes() {
    layout::V4CompoRec r{};
    const std::string text = SampleText(1252);
    auto counted = [&](auto& field) {
        field.Length = static_cast<uint8_t>(std::min(text.size(), sizeof field.Text));
        std::memcpy(field.Text, text.data(), field.Length);
    };
    r.Head.TypeId = 0x0A100001;
    counted(r.Head.Prefix);
    r.Head.LinkCount = 2;
    for (size_t k = 0; k < TARVERS_LINK_COUNT; ++k) r.Head.Links[k].TypeId = static_cast<uint32_t>(k);
    for (auto& t : r.Tail.Texts) counted(t);
    for (size_t k = 0; k < TARVERS_SIDE_BLOCKS; ++k) r.Tail.SideTable[k].Size = static_cast<uint16_t>(k);
    return Encode(r);
}

// The read of one record from its stored bytes and its carry-over into the
// current record, and their floor: a copy of the record's bytes.
void RecordReadV4(benchmark::State& state) {
    UseCodePage(1252);
    const StoredBytes<layout::V4CompoRec> bytes = V4RecordBytes();
    TCompoRec rec{};
    using R = layout::V4CompoRec;
    for (auto _ : state) {
        // As format 5 reads it: the head and the tail decoded, the points straight into place.
        const std::span<const uint8_t, kStoredSize<R>> stored(bytes);
        const StoredPoints points = MemberBytes<&R::Points>(stored);
        CarryV4Record(DecodeMember<&R::Head>(stored), &points, DecodeMember<&R::Tail>(stored), rec);
        benchmark::DoNotOptimize(&rec);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(RecordReadV4);

void RecordCopy(benchmark::State& state) {
    const StoredBytes<layout::V4CompoRec> bytes = V4RecordBytes();
    TCompoRec rec{};
    for (auto _ : state) {
        std::memcpy(&rec, bytes.data(), std::min(sizeof rec, bytes.size()));
        benchmark::DoNotOptimize(&rec);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(RecordCopy);

// The console figures, and for the ratios the time of each benchmark for one
// item (a text, a number) or one byte: the median of the repetitions where there
// are several.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            for (const char* rate : {"items_per_second", "bytes_per_second"}) {
                auto c = r.counters.find(rate);
                if (c != r.counters.end() && c->second.value > 0) times_[r.run_name.str()] = 1 / c->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const char* what, const std::string& a, const std::string& b) const {
        auto ta = times_.find(a), tb = times_.find(b);
        if (ta == times_.end() || tb == times_.end() || tb->second <= 0) return;
        std::printf("  %-58s %6.2fx\n", what, ta->second / tb->second);
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // Five repetitions and their median unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5", aggregates = "--benchmark_report_aggregates_only=true";
    bool given = false;
    for (int i = 1; i < argc; ++i) given = given || std::strstr(argv[i], "--benchmark_repetitions") == argv[i];
    if (!given) {
        args.push_back(repetitions.data());
        args.push_back(aggregates.data());
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios (time of an item or a byte against that of the other):\n");
    reporter.PrintRatio("counted texts, code page 1252 / bytes widened", "CountedTexts/codepage:1252",
                        "CountedTextsWidened");
    reporter.PrintRatio("counted texts, code page 1251 / 1252", "CountedTexts/codepage:1251",
                        "CountedTexts/codepage:1252");
    reporter.PrintRatio("counted texts, code page 932 / 1252", "CountedTexts/codepage:932",
                        "CountedTexts/codepage:1252");
    reporter.PrintRatio("counted texts, UTF-8 / 1252", "CountedTexts/codepage:65001", "CountedTexts/codepage:1252");
    reporter.PrintRatio("number text, exponent form / general form", "NumberTextExponent", "NumberTextGeneral");
    reporter.PrintRatio("number text, integer / general form", "NumberTextInteger", "NumberTextGeneral");
    reporter.PrintRatio("read and carry of a version-4 record / copy of its bytes", "RecordReadV4", "RecordCopy");
    benchmark::Shutdown();
    return 0;
}
