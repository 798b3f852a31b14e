// Engine benchmarks. Those named ...Vs... time the engine and a plain baseline on the same data inside
// one run and report their quotient as the counter "ratio".
#include "EngineReference.h"
#include "ScriptEngine.h"
#include "Timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <string>
#include <vector>

namespace {

// 1 MB, 100,000 occurrences of "abc" in mixed case.
std::string megabyteLine()
{
    static const char* const cases[] = {"abc", "ABC", "aBc", "Abc"};
    std::string line;
    line.reserve(1'000'000);
    for (int i = 0; i < 100'000; ++i) {
        line += cases[i % 4];
        line += "-x/y_z.";
    }
    return line;
}

std::string plainReplaceAll(const std::string& line, const std::string& search, const std::string& by)
{
    std::string out;
    out.reserve(line.size());
    std::size_t from = 0;
    for (std::size_t p; (p = line.find(search, from)) != std::string::npos; from = p + search.size()) {
        out.append(line, from, p - from);
        out += by;
    }
    out.append(line, from);
    return out;
}

std::vector<std::string> millionFiles()
{
    std::vector<std::string> files;
    files.reserve(1'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        files.push_back("/srv/gis/region" + std::to_string(i % 97) + "/sheet_" + std::to_string(i) + ".tab");
    return files;
}

const std::vector<std::string> Body{
    R"(Open Table "%$!" Interactive)", R"(Export "$" Into "%$.MIF" Type "MIF")"};

void BM_SostStrExtMegabyteVsBaseline(benchmark::State& state)
{
    const std::string line = megabyteLine();
    const std::string lower = "abc"; // the baseline's line is all one case, so it finds as many
    std::string sameCase = line;
    for (std::size_t p = 0; (p = sameCase.find_first_of("ABC", p)) != std::string::npos; ++p)
        sameCase[p] = static_cast<char>(sameCase[p] - 'A' + 'a');
    double engineSeconds = 0, baselineSeconds = 0;
    for (auto _ : state) {
        std::string a, b;
        const double engineTime = secondsOf([&] { a = engine::SostStrExt(line, "abc", "xyz"); });
        engineSeconds += engineTime;
        baselineSeconds += secondsOf([&] { b = plainReplaceAll(sameCase, lower, "xyz"); });
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        state.SetIterationTime(engineTime);
    }
    state.counters["engine_ms"] = engineSeconds * 1e3 / double(state.iterations());
    state.counters["baseline_ms"] = baselineSeconds * 1e3 / double(state.iterations());
    state.counters["ratio"] = engineSeconds / baselineSeconds;
}
BENCHMARK(BM_SostStrExtMegabyteVsBaseline)->Unit(benchmark::kMillisecond)->Iterations(20);

// A replacement that could bring about new occurrences ("B" ends the key "AB"), so every replacement is
// followed by a look back; none forms here, so the result equals a plain replace-all.
void BM_SostStrExtMegabyteLookingBack(benchmark::State& state)
{
    const std::string line = megabyteLine();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::SostStrExt(line, "ab", "B"));
}
BENCHMARK(BM_SostStrExtMegabyteLookingBack)->Unit(benchmark::kMillisecond);

void BM_SostStrExtWildcardPerLine(benchmark::State& state)
{
    const std::string line = R"(Export "$" Into "/srv/gis/region7/$.MIF" Type "MIF")";
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::SostStrExt(line, "$", "sheet_123456"));
}
BENCHMARK(BM_SostStrExtWildcardPerLine);

// The shortest of the times given to it: with a few runs in one process this is the figure least
// disturbed by other work on the machine.
class BestTime {
public:
    void add(double seconds) { seconds_ = std::min(seconds_, seconds); }
    double seconds() const { return seconds_; }
    double ms() const { return seconds_ * 1e3; }

private:
    double seconds_ = std::numeric_limits<double>::infinity();
};

// The baseline for BuildScript is copying the vector it returns (one allocation and one copy per line);
// `ratio_flat` compares with copying the same bytes into one buffer instead.
void BM_BuildScriptMillionFilesVsCopy(benchmark::State& state)
{
    const std::vector<std::string> files = millionFiles();
    BestTime build, vectorCopy, flatCopy;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::string> lines;
        build.add(secondsOf([&] { lines = engine::BuildScript("out.txt", files, {}, Body, {}); }));
        {
            std::vector<std::string> copy;
            vectorCopy.add(secondsOf([&] { copy = lines; }));
            benchmark::DoNotOptimize(copy.data());
        }
        bytes = 0;
        for (const std::string& line : lines)
            bytes += line.size();
        std::string flat;
        flatCopy.add(secondsOf([&] {
            flat.resize(bytes);
            char* to = flat.data();
            for (const std::string& line : lines) {
                std::memcpy(to, line.data(), line.size());
                to += line.size();
            }
        }));
        benchmark::DoNotOptimize(flat.data());
    }
    state.counters["build_ms"] = build.ms();
    state.counters["copy_ms"] = vectorCopy.ms();
    state.counters["flat_copy_ms"] = flatCopy.ms();
    state.counters["ratio"] = build.seconds() / vectorCopy.seconds();
    state.counters["ratio_flat"] = build.seconds() / flatCopy.seconds();
    state.counters["output_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_BuildScriptMillionFilesVsCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

// The baseline is a copy of the text it returns: one allocation and one memcpy of its bytes.
void buildScriptTextVsCopy(benchmark::State& state, engine::NameQuoting quoting)
{
    const std::vector<std::string> files = millionFiles();
    BestTime build, copy;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text, copied;
        build.add(secondsOf([&] {
            text = engine::BuildScriptText(
                "out.txt", files, {}, Body, {}, "\r\n", engine::NativePathStyle, quoting);
        }));
        copy.add(secondsOf([&] { copied = text; }));
        benchmark::DoNotOptimize(copied.data());
        bytes = text.size();
    }
    state.counters["build_ms"] = build.ms();
    state.counters["copy_ms"] = copy.ms();
    state.counters["ratio"] = build.seconds() / copy.seconds();
    state.counters["output_MB"] = double(bytes) / 1e6;
}

void BM_BuildScriptTextMillionFilesVsCopy(benchmark::State& state)
{
    buildScriptTextVsCopy(state, engine::NameQuoting::AsTheyAre);
}
BENCHMARK(BM_BuildScriptTextMillionFilesVsCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same names quoted for sh: two more bytes for each run of wildcards.
void BM_BuildScriptTextMillionFilesQuotedForShVsCopy(benchmark::State& state)
{
    buildScriptTextVsCopy(state, engine::NameQuoting::ForSh);
}
BENCHMARK(BM_BuildScriptTextMillionFilesQuotedForShVsCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

// Create File's work for 1,000,000 files in the braces style, as the window does it: the body's size over
// the names first, then the text in pieces. Quoted for sh by where each placeholder stands, against the
// same with the names as they are ("ratio"). One name in a hundred holds a quote or a "$".
void BM_CreateMillionFilesBracesForShVsAsTheyAre(benchmark::State& state)
{
    std::vector<std::string> files = millionFiles();
    for (std::size_t i = 0; i < files.size(); i += 100)
        files[i].insert(files[i].size() - 4, i % 200 ? "it's" : "$(x)");
    const std::vector<std::string_view> views(files.begin(), files.end());
    const std::vector<std::string> head{"#!/bin/sh", "set -eu"};
    const std::vector<std::string> body{
        R"(cp -- {} "{//}/{/.}.bak")", R"-(echo '{#}: {/}' "$(basename {.})".{+.})-"};
    const auto create = [&](engine::NameQuoting quoting) {
        const engine::BodyOptions options{engine::WildcardStyle::Braces, quoting, engine::PathStyle::Posix};
        std::size_t size = engine::ScriptFrameSize("out.sh", head, {}, "\n", engine::PathStyle::Posix)
            + engine::ScriptBodySize(views, head, body, "\n", options);
        std::size_t written = 0;
        engine::BuildScriptPieces("out.sh", views, head, body, {}, "\n", std::size_t{1} << 20,
            [&](std::string&& piece) { written += piece.size(); }, options);
        if (written != size)
            std::abort();
        return size;
    };
    BestTime quoted, plain;
    std::size_t bytes = 0;
    for (auto _ : state) {
        quoted.add(secondsOf([&] { bytes = create(engine::NameQuoting::ForSh); }));
        plain.add(secondsOf([&] { benchmark::DoNotOptimize(create(engine::NameQuoting::AsTheyAre)); }));
    }
    state.counters["forSh_ms"] = quoted.ms();
    state.counters["asTheyAre_ms"] = plain.ms();
    state.counters["ratio"] = quoted.seconds() / plain.seconds();
    state.counters["output_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_CreateMillionFilesBracesForShVsAsTheyAre)->Unit(benchmark::kMillisecond)->Iterations(5);

std::vector<std::string> millionExportLines()
{
    std::vector<std::string> lines;
    lines.reserve(1'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        lines.push_back("Export \"sheet_" + std::to_string(i) + "\" Into \"/srv/gis/Abc/out.MIF\" Type");
    return lines;
}

std::string joined(const std::vector<std::string>& lines, std::string_view lineBreak)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += lineBreak;
    }
    return text;
}

void BM_ReplaceInLinesMillion(benchmark::State& state)
{
    const std::vector<std::string> lines = millionExportLines();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> work = lines;
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine::ReplaceInLines(work, "abc", "xyz"));
    }
}
BENCHMARK(BM_ReplaceInLinesMillion)->Unit(benchmark::kMillisecond)->Iterations(5);

// ReplaceInText over 1,000,000 lines (CR LF) against ReplaceInLines over the same lines, best of three.
// Argument 1: every line changes ("abc" -> "xyz"); 0: the search text is in no line.
void BM_ReplaceInTextMillionVsLines(benchmark::State& state)
{
    const std::string search = state.range(0) ? "abc" : "qqq";
    const std::vector<std::string> lines = millionExportLines();
    const std::string text = joined(lines, "\r\n");
    BestTime inText, inLines;
    std::size_t changed = 0;
    for (auto _ : state) {
        std::vector<std::string> work = lines;
        inLines.add(secondsOf([&] { changed = engine::ReplaceInLines(work, search, "xyz"); }));
        std::size_t newBytes = 0;
        inText.add(secondsOf([&] {
            engine::CascadeBudget budget = engine::CascadeBudget::forText(text.size());
            const auto result = engine::ReplaceInText(text, search, "xyz", budget,
                [&](std::size_t, std::size_t, std::size_t, std::string&& newText) {
                    newBytes += newText.size();
                });
            if (result.changedLines != changed)
                state.SkipWithError("ReplaceInText and ReplaceInLines disagree");
        }));
        benchmark::DoNotOptimize(newBytes);
    }
    state.counters["text_ms"] = inText.ms();
    state.counters["lines_ms"] = inLines.ms();
    state.counters["ratio"] = inText.seconds() / inLines.seconds();
    state.counters["changed"] = double(changed);
}
BENCHMARK(BM_ReplaceInTextMillionVsLines)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// 10,000 lines that each could cascade for 2^21 - 1 replacements: the budget that all lines share ends
// the work after about two lines' worth.
void BM_ReplaceCascadingLines(benchmark::State& state)
{
    const std::vector<std::string> lines(10'000, std::string(21, 'A') + "B");
    const std::string text = joined(lines, "\r\n");
    BestTime inText, inLines;
    for (auto _ : state) {
        std::vector<std::string> work = lines;
        inLines.add(secondsOf([&] { benchmark::DoNotOptimize(engine::ReplaceInLines(work, "ab", "BBA")); }));
        inText.add(secondsOf([&] {
            engine::CascadeBudget budget = engine::CascadeBudget::forText(text.size());
            benchmark::DoNotOptimize(engine::ReplaceInText(
                text, "ab", "BBA", budget, [](std::size_t, std::size_t, std::size_t, std::string&&) {}));
        }));
    }
    state.counters["text_ms"] = inText.ms();
    state.counters["lines_ms"] = inLines.ms();
}
BENCHMARK(BM_ReplaceCascadingLines)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// Freed memory stays with the process, so that the runs after the first reuse pages already mapped. On
// a virtual machine a page's first touch can cost far more than the work it serves (136 MB took 0.4 to
// 0.6 s to fault in on the development machine, against 10 ms to copy), which would hide the engine's
// own cost behind the host's; best-of-three figures then come from runs on mapped memory.
int main(int argc, char** argv)
{
#ifdef __GLIBC__
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
