// Timing, figures and plain file access that the benchmarks share.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarvers::bench {

inline constexpr size_t kChunk = 64 * 1024;
// The blocks of the floor that an open is held to: the file read in 1 MiB blocks.
inline constexpr size_t kFloorBlock = 1024 * 1024;
// Verdict spells this number out in its texts, so the two have to change together.
inline constexpr double kGoal = 1.5;

using Clock = std::chrono::steady_clock;

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. With an
// even count the middle two are averaged: 1, 2, 3 and 10 give 2.5.
inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double Seconds(const std::function<void()>& body) {
    auto t0 = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs the two bodies alternately, `runs` times each, after one untimed run of
// each; returns their medians.
inline std::pair<double, double> Compare(int runs, const std::function<void()>& setupA, const std::function<void()>& a,
                                         const std::function<void()>& setupB, const std::function<void()>& b) {
    std::vector<double> ta, tb;
    setupA();
    a();
    setupB();
    b();
    for (int r = 0; r < runs; ++r) {
        setupA();
        ta.push_back(Seconds(a));
        setupB();
        tb.push_back(Seconds(b));
    }
    return {Median(ta), Median(tb)};
}

// The times of bodies run in turn, `runs` times each, after one untimed run of
// each: in turn, so that a change of the machine's load touches them all alike.
struct Timings {
    std::vector<std::vector<double>> times;  // of each body, run by run
    double median(size_t b) const { return Median(times[b]); }
    // The median of the ratios of body a to body b run by run: on a shared
    // machine steadier than the ratio of the medians.
    double ratio(size_t a, size_t b) const {
        std::vector<double> r;
        for (size_t i = 0; i < times[a].size(); ++i) r.push_back(times[a][i] / times[b][i]);
        return Median(r);
    }
};

inline Timings TimeInTurn(int runs, const std::vector<std::function<void()>>& bodies) {
    Timings t;
    t.times.resize(bodies.size());
    for (const auto& body : bodies) body();
    for (int r = 0; r < runs; ++r)
        for (size_t b = 0; b < bodies.size(); ++b) t.times[b].push_back(Seconds(bodies[b]));
    return t;
}

inline void Nothing() {}

inline std::string Ms(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f ms", s * 1e3);
    return buf;
}

inline std::string MB(double bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1e6);
    return buf;
}

// A ratio of exactly 1.5 still meets the goal.
inline const char* Verdict(double ratio) {
    return ratio <= kGoal ? "within the goal of 1.5x" : "ABOVE the goal of 1.5x";
}

// A save against the durable write of its bytes.
inline constexpr double kSaveGoal = 1.05;
inline const char* SaveVerdict(double ratio) {
    return ratio <= kSaveGoal ? "within the goal of 1.05x" : "ABOVE the goal of 1.05x";
}

// The larger pieces of a second floor, as the plug-in writes.
inline constexpr size_t kLargePiece = 1024 * 1024;

// std::exit does not unwind the stack, so destructors of local objects do not run and their memory
// is left to the system.
[[noreturn]] inline void Die(const std::string& what) {
    std::fprintf(stderr, "tarvers_bench: %s\n", what.c_str());
    std::exit(1);
}

// Reads a whole file in pieces of `block` bytes into one reused buffer; returns
// its size.
inline uint64_t PlainRead(const std::string& path, size_t block = kChunk) {
    static std::vector<uint8_t> buffer;
    if (buffer.size() < block) buffer.resize(block);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Die("cannot open " + path);
    uint64_t total = 0;
    ssize_t r;
    while ((r = ::read(fd, buffer.data(), block)) > 0) total += static_cast<uint64_t>(r);
    ::close(fd);
    return total;
}

}  // namespace tarvers::bench
