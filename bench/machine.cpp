// Speed of the simulated calculator with the trace on (the value tracking is
// always compiled in): Z80 instructions a second on a loop-heavy program and
// on a shipped example under random keys. The bar is 100 million a second,
// more than 100 times the real calculator.
//
//   bench_machine [REPO]      (bench/run-machine builds and runs it)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "machine/run.h"

namespace {

using namespace tolvane::machine;

// A ZShell program "Loop": sums 1024 bytes of memory over and over.
std::vector<std::uint8_t> loopImage() {
    const std::vector<std::uint8_t> code = {0x21, 0x00, 0x00, 0x01, 0x00, 0x04, 0x7E, 0x23,
                                            0x0B, 0x78, 0xB1, 0x20, 0xF9, 0x18, 0xF1};
    std::vector<std::uint8_t> content = {0x00, 0xFD, 4, 'L', 'o', 'o', 'p', 0};
    content.insert(content.end(), code.begin(), code.end());
    content.push_back(0);
    // Low byte first: 26 goes out as 1A 00.
    auto w16 = [](std::vector<std::uint8_t>& b, std::size_t v) {
        b.push_back(std::uint8_t(v));
        b.push_back(std::uint8_t(v >> 8));
    };
    std::vector<std::uint8_t> var;
    w16(var, 8);
    // Counts the content and the two-byte length word in front of it, so 24 bytes of content give
    // 26 here and in the repeat after the name, but 24 in that inner word.
    w16(var, content.size() + 2);
    var.push_back(0x0C);
    var.push_back(4);
    for (char c : std::string("LOOP")) var.push_back(std::uint8_t(c));
    w16(var, content.size() + 2);
    w16(var, content.size());
    var.insert(var.end(), content.begin(), content.end());
    std::vector<std::uint8_t> file = {'*', '*', 'T', 'I', '8', '5', '*', '*', 0x1A, 0x0C, 0x00};
    // Zero fill up to byte 53 puts the length word at 53 and the variable at 55, whatever the
    // signature's size.
    file.resize(53, 0);
    w16(file, var.size());
    file.insert(file.end(), var.begin(), var.end());
    // The checksum covers the variable alone, not the header or its length word, and keeps the low
    // 16 bits.
    unsigned sum = 0;
    for (std::uint8_t b : var) sum += b;
    w16(file, sum & 0xFFFF);
    return file;
}

// The zero defaults matter: main adds runs onto them, and takes zero seconds as no run yet.
struct figure {
    std::uint64_t steps = 0;
    double seconds = 0;
};

figure timeRun(runSetup& s) {
    std::ostringstream log;
    auto t0 = std::chrono::steady_clock::now();
    // The clock spans the whole call, so any work besides executing instructions lowers the rate,
    // most visibly in short runs.
    runOutcome o = runProgram(s, log);
    auto t1 = std::chrono::steady_clock::now();
    return {o.steps, std::chrono::duration<double>(t1 - t0).count()};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string root = argc > 1 ? argv[1] : ".";
    bool ok = true;

    runSetup loop;
    loop.image = loopImage();
    loop.steps = 300000000;
    loop.quiet = true;
    figure best{};
    // Keeps the fastest of three runs, since other load on the host can only add time.
    for (int k = 0; k < 3; ++k) {
        figure f = timeRun(loop);
        if (best.seconds == 0 || f.seconds < best.seconds) best = f;
    }
    double rate = best.steps / best.seconds / 1e6;
    std::printf("loop-heavy program: %llu instructions in %.3f s: %.1f M/s\n",
                static_cast<unsigned long long>(best.steps), best.seconds, rate);
    ok = ok && rate >= 100;

    std::ifstream f(root + "/examples/usgame.85s", std::ios::binary);
    if (!f) {
        std::printf("examples/usgame.85s not found under %s\n", root.c_str());
        return 2;
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> game((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    figure total{};
    unsigned runs = 0;
    // Adds up runs until 50 million instructions; the seed limit ends the loop after 99,999 runs
    // if they average 500 instructions or fewer.
    for (unsigned seed = 1; total.steps < 50000000 && seed < 100000; ++seed) {
        runSetup s;
        s.image = game;
        s.quiet = true;
        s.skipUnknown = true;
        std::string err;
        parseKeyScript("random:" + std::to_string(seed), s.keys, err);
        figure g = timeRun(s);
        ++runs;
        total.steps += g.steps;
        total.seconds += g.seconds;
    }
    // Pooled rate, not a mean of rates: 30M in 0.2 s and 20M in 0.4 s give 83.3 M/s, not 100.
    double grate = total.steps / total.seconds / 1e6;
    std::printf("examples/usgame.85s under random keys (%u runs): %llu instructions in %.3f s: %.1f M/s\n", runs,
                static_cast<unsigned long long>(total.steps), total.seconds, grate);
    ok = ok && grate >= 100;
    std::printf("bar (100 M/s with the trace on): %s\n", ok ? "met" : "MISSED");
    // Status 1 means either rate fell short; a missing example has already returned 2, even if the
    // first rate missed.
    return ok ? 0 : 1;
}
